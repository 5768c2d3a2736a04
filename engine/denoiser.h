#pragma once
// The engine's only door to the RNNoise noise suppressor (built-in model).
//
// The RNNoise copy we build delays its output by one frame (480 samples);
// the frame stage is timed for two. The adapter holds each denoised frame back
// by one more frame, so its output lags its input by exactly 960 samples.
#include <memory>

#include "rnnoise_scratch.h"

struct DenoiseState;

namespace OrvaneVocliss {

class Denoiser {
public:
    static constexpr int kFrameSamples = 480;
    static constexpr int kDelaySamples = 2 * kFrameSamples;

    // A new state with the built-in model; null when anything could not be allocated.
    static std::unique_ptr<Denoiser> create();

    ~Denoiser();
    Denoiser(const Denoiser&) = delete;
    Denoiser& operator=(const Denoiser&) = delete;

    // Samples per frame; the library we build has no query for it.
    static int frameSize() { return kFrameSamples; }

    // Clears every bit of signal state in place: no allocation, no release.
    // 0 on success.
    int reset();

    // One frame at 16-bit full scale; out may equal in. Returns the voice
    // probability of the frame now written to out (0 for the held-back
    // frame after a reset).
    float processFrame(float* out, const float* in);

private:
    Denoiser() = default;

    DenoiseState* state = nullptr;
    float pending[kFrameSamples] = {};
    float current[kFrameSamples] = {};
    float pendingVoiceProbability = 0.0f;
    RnnoiseScratch scratch;
};

} // namespace OrvaneVocliss
