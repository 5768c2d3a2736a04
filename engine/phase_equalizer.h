#pragma once
// 513-tap FIR that undoes the phase of the denoiser's own input high-pass, so
// that dry minus denoised cancels where nothing is removed.
#include <cstdint>

namespace OrvaneVocliss {

constexpr int kPhaseEqualizerLength = 513;
extern const float kPhaseEqualizerTaps[kPhaseEqualizerLength];

struct PhaseEqualizer {
    float history[2 * kPhaseEqualizerLength];
    std::uint64_t position;

    float process(float x);
    // Filters `count` samples in place (at most kMaxBlock); the same values as
    // `count` calls of process, computed several outputs at a time.
    void processBlock(float* samples, int count);
    void reset();

    static constexpr int kMaxBlock = 480;
};

} // namespace OrvaneVocliss
