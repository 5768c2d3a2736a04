// The controller's editor side: the editor window for the host, and the own
// views and sub-controllers the UI description asks for by name.
#include <cstring>

#include "editor/control_tags.h"
#include "editor/display_controller.h"
#include "editor/preset_controller.h"
#include "editor/studio_editor.h"
#include "editor/views/meter_view.h"
#include "editor/views/pause_button.h"
#include "editor/views/preset_button.h"
#include "editor/views/status_view.h"
#include "editor/views/studio_knob.h"
#include "editor/views/waveform_view.h"
#include "editor/voice_controller.h"

namespace OrvaneVocliss {

using VSTGUI::CRect;

namespace {

// This is the only view name the host can ask for; any other name gets nullptr.
constexpr const char* kEditorViewName = "editor";

// strcmp needs both pointers to be non-null, so every caller checks `name` for null first.
bool isName(VSTGUI::UTF8StringPtr name, const char* expected) {
    return std::strcmp(name, expected) == 0;
}

// Sizes the own views are made at; the description places them.
const CRect kMeterViewSize(0, 0, 912, 64);
const CRect kStatusViewSize(0, 0, 912, 20);
const CRect kPauseButtonSize(0, 0, 128, 38);
const CRect kWaveformViewSize(0, 0, 912, 244);
const CRect kStudioKnobSize(0, 0, 158, 158);
// PresetController::createView makes the same buttons at 80 x 39.
const CRect kPresetButtonSize(0, 0, 86, 38);

} // namespace

// Each call with "editor" returns a new StudioEditor, built from the "main" template in
// vocliss.uidesc.
Steinberg::IPlugView* PLUGIN_API VoiceController::createView(Steinberg::FIDString name) {
    if (!name || !isName(name, kEditorViewName)) return nullptr;
    auto* editor = new StudioEditor(this, kEditorTemplateName, kEditorDescriptionFile);
    // The factors are set before the editor is returned, so its context menu offers them from the
    // first open.
    editor->setAllowedZoomFactors(editorZoomFactors());
    return editor;
}

// Names are tested in the order listed in control_tags.h and the first match wins; an unknown name
// gets nullptr. Every view except the knob gets `this` as a non-owning pointer.
VSTGUI::CView* VoiceController::createCustomView(VSTGUI::UTF8StringPtr name,
                                                 const VSTGUI::UIAttributes& /*attributes*/,
                                                 const VSTGUI::IUIDescription* /*description*/,
                                                 VSTGUI::VST3Editor* /*editor*/) {
    if (!name) return nullptr;
    if (isName(name, kVoiceMeterViewName)) return new Ui::MeterView(kMeterViewSize, this);
    if (isName(name, kWorkflowStatusViewName)) return new Ui::StatusView(kStatusViewSize, this);
    if (isName(name, kPauseButtonViewName)) return new Ui::PauseButton(kPauseButtonSize, this);
    if (isName(name, kWaveformViewName)) return new Ui::WaveformView(kWaveformViewSize, this);
    // The knob gets only its size and no controller.
    if (isName(name, kStudioKnobViewName)) return new Ui::StudioKnob(kStudioKnobSize);
    // The row numbers 0, 1 and 2 index kPresets, in tag order.
    if (isName(name, kPresetNaturalButtonName))
        return new Ui::PresetButton(kPresetButtonSize, this, 0);
    if (isName(name, kPresetStandardButtonName))
        return new Ui::PresetButton(kPresetButtonSize, this, 1);
    if (isName(name, kPresetStrongButtonName))
        return new Ui::PresetButton(kPresetButtonSize, this, 2);
    return nullptr;
}

// A new sub-controller is made for each request. Both kinds keep `this` without owning it.
VSTGUI::IController*
VoiceController::createSubController(VSTGUI::UTF8StringPtr name,
                                     const VSTGUI::IUIDescription* /*description*/,
                                     VSTGUI::VST3Editor* /*editor*/) {
    if (!name) return nullptr;
    if (isName(name, kPresetsSubControllerName)) return new Ui::PresetController(this);
    if (isName(name, kDisplaySubControllerName)) return new Ui::DisplayController(this);
    return nullptr;
}

} // namespace OrvaneVocliss
