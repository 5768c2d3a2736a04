#include "editor/presets.h"

#include <cmath>

#include "contract/parameter_table.h"
#include "editor/voice_controller.h"

namespace OrvaneVocliss {

using namespace Steinberg;
using namespace Steinberg::Vst;

const PresetDefinition kPresets[kNumPresets] = {
    {"自然な声", 0.35, 0.0},
    {"標準", 0.6, 0.0},
    {"強め", 0.85, 0.0},
};

const char kCustomPresetName[] = "カスタム";

void VoiceController::applyPreset(std::uint32_t presetIndex) {
    if (presetIndex >= kNumPresets) return;
    const PresetDefinition& preset = kPresets[presetIndex];
    const double targets[kParameterCount] = {preset.noise, preset.room, kPresetOutputTarget,
                                             kPresetMonitorTarget, kPresetBypassTarget};

    // One group, so the host records the preset as one undo step; it is closed
    // even when every parameter is already in place.
    startGroupEdit();
    for (int i = 0; i < kParameterCount; ++i) {
        const ParamID id = kFirstParameterId + static_cast<ParamID>(i);
        if (std::fabs(getParamNormalized(id) - targets[i]) < kPresetEditTolerance) continue;
        beginEdit(id);
        // Our own parameters (and the editor's bound controls) first, then the host.
        setParamNormalized(id, targets[i]);
        performEdit(id, targets[i]);
        endEdit(id);
    }
    finishGroupEdit();
}

const char* VoiceController::currentPresetName() const {
    // The SDK's getter is not const, though it only reads.
    auto* self = const_cast<VoiceController*>(this);
    const double noise = self->getParamNormalized(kNoiseReductionId);
    const double room = self->getParamNormalized(kRoomReductionId);
    const double output = self->getParamNormalized(kOutputId);
    // Monitor and Bypass take no part: a preset stays current while the user
    // listens to another signal or pauses.
    for (const PresetDefinition& preset : kPresets) {
        if (std::fabs(noise - preset.noise) < kPresetMatchTolerance &&
            std::fabs(room - preset.room) < kPresetMatchTolerance &&
            std::fabs(output - kPresetOutputTarget) < kPresetMatchTolerance)
            return preset.name;
    }
    return kCustomPresetName;
}

} // namespace OrvaneVocliss
