#pragma once
// The engine facade: the one object through which the processor reaches the
// voice-cleaning engine. Empty until a preparation succeeds.
//
// Threads: prepare and resetAll belong to the set-up thread (they allocate);
// reset and process may run on the audio thread (no allocation, lock or system
// call). Calls on one engine must not overlap. Only warmUpDenoiserOnce throws.
#include <cstdint>
#include <memory>

#include "engine_settings.h"

namespace OrvaneVocliss {

class VoiceEngine {
public:
    // Empty; allocates nothing. The destructor frees what prepare allocated.
    VoiceEngine();
    ~VoiceEngine();
    VoiceEngine(const VoiceEngine&) = delete;
    VoiceEngine& operator=(const VoiceEngine&) = delete;

    // Set-up thread; allocates every buffer, converter and denoiser, then
    // measures the latency with an impulse. True when ready; false (and empty)
    // for a rate outside 1 kHz .. 1.536 MHz, a channel count other than 1 or 2,
    // or anything that could not be allocated or set up.
    bool prepare(double sampleRate, std::int32_t numChannels);
    // Audio thread allowed: clears all signal state in place, without
    // allocating; the latency stays. False when empty or when a denoiser or
    // converter could not be cleared.
    bool reset();
    // Set-up thread: allocates a denoiser where a channel lacks one, then
    // resets. Does nothing when empty.
    void resetAll();
    // Any thread, no allocation: the measured delay of the processed output in
    // host samples; 0 when empty.
    std::int32_t latencySamples() const;
    // Any thread, no allocation: the latency plus one room-reducer hop at the
    // host rate; 0 when empty.
    std::int32_t tailSamples() const;

    // Audio thread; no allocation, lock or system call; denormals flushed for
    // the call. Writes numSamples of each prepared channel to outputs (all of
    // them, any length); a null input channel counts as silence, a null output
    // channel is skipped. processedVoice and nonVoiceEstimate, where given per
    // channel, receive the cleaned voice before the monitor mix and gain, and
    // the dry signal minus the denoiser's voice, both aligned with the output.
    // Setting changes glide (20 ms), except on the first call after a reset.
    // Does nothing when empty, when outputs is null or numSamples is not
    // positive.
    void process(const float* const* inputs, float* const* outputs, std::int32_t numSamples,
                 const EngineSettings& settings, float* const* processedVoice,
                 float* const* nonVoiceEstimate);
    void process(const float* const* inputs, float* const* outputs, std::int32_t numSamples,
                 const EngineSettings& settings) {
        process(inputs, outputs, numSamples, settings, nullptr, nullptr);
    }

    // Any thread, no allocation.
    bool isPrepared() const { return impl != nullptr; }

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

// Process-wide one-time warm-up of the denoiser's shared tables; prepare calls
// it. Set-up thread, any number of threads at once; allocates a denoiser for
// the duration and throws std::bad_alloc if it cannot (a later call retries).
void warmUpDenoiserOnce();

} // namespace OrvaneVocliss
