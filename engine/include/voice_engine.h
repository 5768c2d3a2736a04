#pragma once
// The engine facade: the one object through which the processor reaches the
// voice-cleaning engine. Empty until a preparation succeeds.
#include <cstdint>
#include <memory>

#include "engine_settings.h"

namespace OrvaneVocliss {

class VoiceEngine {
public:
    VoiceEngine();
    ~VoiceEngine();
    VoiceEngine(const VoiceEngine&) = delete;
    VoiceEngine& operator=(const VoiceEngine&) = delete;

    bool prepare(double sampleRate, std::int32_t numChannels);
    bool reset();
    void resetAll();
    std::int32_t latencySamples() const;
    std::int32_t tailSamples() const;

    void process(const float* const* inputs, float* const* outputs, std::int32_t numSamples,
                 const EngineSettings& settings, float* const* processedVoice,
                 float* const* nonVoiceEstimate);
    void process(const float* const* inputs, float* const* outputs, std::int32_t numSamples,
                 const EngineSettings& settings) {
        process(inputs, outputs, numSamples, settings, nullptr, nullptr);
    }

    bool isPrepared() const { return impl != nullptr; }

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

// Process-wide one-time warm-up of the denoiser's shared tables.
void warmUpDenoiserOnce();

} // namespace OrvaneVocliss
