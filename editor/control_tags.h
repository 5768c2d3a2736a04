#pragma once
// Control tags and names the UI description uses for the editor's own controls and views.
// No parameter stands behind these tags; the parameter controls use the ParameterId values.
#include <cstdint>

namespace OrvaneVocliss {

enum ControlTag : std::int32_t {
    kPresetNaturalTag = 20001,
    kPresetStandardTag = 20002,
    kPresetStrongTag = 20003,
    kDisplayZoomTag = 20010,    // three positions: x1, x8, x64
    kDisplayOverlayTag = 20011, // off: stacked lanes, on: input and output overlaid
};

// Custom-view-names the editor delegate answers, in the order it tests them.
constexpr const char* kVoiceMeterViewName = "VoiceMeter";
constexpr const char* kWorkflowStatusViewName = "WorkflowStatus";
constexpr const char* kPauseButtonViewName = "PauseButton";
constexpr const char* kWaveformViewName = "WaveformView";
constexpr const char* kStudioKnobViewName = "StudioKnob";
constexpr const char* kPresetNaturalButtonName = "PresetNaturalButton";
constexpr const char* kPresetStandardButtonName = "PresetStandardButton";
constexpr const char* kPresetStrongButtonName = "PresetStrongButton";

// Sub-controller names.
constexpr const char* kPresetsSubControllerName = "Presets";
constexpr const char* kDisplaySubControllerName = "Display";

} // namespace OrvaneVocliss
