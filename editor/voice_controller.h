#pragma once
// The module's edit controller: defines the five parameters, mirrors the
// processor's saved state and keeps what the processor's meter replies carry
// for the editor's views.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "contract/parameter_table.h"
#include "editor/meter_snapshot.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "vstgui/plugin-bindings/vst3editor.h"

namespace OrvaneVocliss {

class VoiceController : public Steinberg::Vst::EditControllerEx1,
                        public VSTGUI::VST3EditorDelegate {
public:
    VoiceController();
    ~VoiceController() override;

    // Factory entry: a new controller, handed out as its IEditController.
    static Steinberg::FUnknown* createInstance(void* context);

    // Message thread. initialize builds the parameters from kParameterTable
    // (allocates; kOutOfMemory when that fails). notify takes "VoiceMeter"
    // replies (kInvalidArgument for a malformed one, nothing stored in part).
    // setComponentState applies a valid state record whole, else kResultFalse.
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    // The editor window and the own views and sub-controllers it asks for
    // by name (editor/view_factory.cpp); unknown or null names get null.
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;
    VSTGUI::CView* createCustomView(VSTGUI::UTF8StringPtr name,
                                    const VSTGUI::UIAttributes& attributes,
                                    const VSTGUI::IUIDescription* description,
                                    VSTGUI::VST3Editor* editor) override;
    VSTGUI::IController* createSubController(VSTGUI::UTF8StringPtr name,
                                             const VSTGUI::IUIDescription* description,
                                             VSTGUI::VST3Editor* editor) override;

    // Asks the connected processor for a "VoiceMeter" reply; with a direct
    // connection the reply has been taken in when this returns.
    Steinberg::tresult requestMeter();
    MeterSnapshot meterSnapshot() const;
    WaveformSnapshot& copyWaveform(WaveformSnapshot& out) const;

    // Display settings of the waveform view; live as long as the controller, not saved.
    void setDisplayZoom(std::uint32_t step);
    void setDisplayOverlay(std::uint32_t flag);
    std::int32_t displayZoom() const;
    std::int32_t displayOverlay() const;

    // Presets (editor/presets.cpp): one grouped edit through the host, and the
    // name of the row the parameters match, or "カスタム".
    void applyPreset(std::uint32_t presetIndex);
    const char* currentPresetName() const;

    OBJ_METHODS(VoiceController, EditControllerEx1)

private:
    // Message thread, during initialize; allocates; throws on allocation failure.
    void addParameterFrom(const ParameterSpec& spec);
    Steinberg::tresult takeMeterReply(Steinberg::Vst::IAttributeList& attributes);

    std::atomic<double> inputPeak{0.0};
    std::atomic<double> outputPeak{0.0};
    std::atomic<double> sampleRate{0.0};
    std::atomic<std::int64_t> latencySamples{0};
    std::atomic<std::uint64_t> meterSerial{0};
    mutable std::mutex waveformMutex;
    WaveformSnapshot waveformSnapshot;
    std::atomic<std::int32_t> zoomIndex{0};
    std::atomic<std::int32_t> overlayEnabled{0};

    static_assert(std::atomic<double>::is_always_lock_free, "meter values must be lock-free");
    static_assert(std::atomic<std::int64_t>::is_always_lock_free, "meter values must be lock-free");
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
                  "meter values must be lock-free");
};

} // namespace OrvaneVocliss
