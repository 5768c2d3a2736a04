#pragma once
// 513-tap FIR that undoes the phase of the denoiser's own input high-pass, so
// that dry minus denoised cancels where nothing is removed.
#include <cstdint>

namespace OrvaneVocliss {

constexpr int kPhaseEqualizerLength = 513;
extern const float kPhaseEqualizerTaps[kPhaseEqualizerLength];

struct PhaseEqualizer {
    // The last 513 inputs, twice over, so that a window of them is contiguous.
    float history[2 * kPhaseEqualizerLength] = {};
    std::uint64_t position = 0;

    // One sample in, one out; a non-finite input counts as 0. No allocation.
    float process(float x);
    // Filters `count` samples in place: the same values as `count` calls of
    // process, computed several outputs at a time on the stack, in pieces of at
    // most kMaxBlock. A count of 0 or less does nothing. No allocation.
    void processBlock(float* samples, int count);
    void reset();

    static constexpr int kMaxBlock = 480; // one engine frame

private:
    void processPiece(float* samples, int count);
};

} // namespace OrvaneVocliss
