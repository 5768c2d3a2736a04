#pragma once
// Small sample helpers shared by the channel path and the engine facade.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace OrvaneVocliss {

// Tested on the bits so that it holds whatever floating-point flags the build uses.
inline bool isFiniteSample(float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7f800000u) != 0x7f800000u;
}

// Non-finite -> 0, everything else unchanged.
inline float sanitize(float x) { return isFiniteSample(x) ? x : 0.0f; }

// Non-finite -> 0, then limited to 0..1.
inline float clamp01(float x) {
    if (!isFiniteSample(x) || x < 0.0f) return 0.0f;
    return x > 1.0f ? 1.0f : x;
}

// Non-finite -> 0; beyond the float range -> the largest float of that sign.
inline float clampToFloat(double v) {
    if (!std::isfinite(v)) return 0.0f;
    constexpr double kLargest = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(v, -kLargest, kLargest));
}

// Distance from 0 at which a glide toward 0 counts as arrived: -120 dB of a mix amount.
constexpr float kGlideLanding = 1e-6f;

// One step of a one-pole glide of an amount that gates work: an amount of
// exactly 0 lets a stage idle. With denormals flushed, a float glide toward 0
// would stop at the smallest normal float and never get there, so it lands on
// 0 once within kGlideLanding. Glides toward other targets gate nothing and run
// unchanged.
inline float glideStep(float current, float target, float coef) {
    const float next = (target - current) * coef + current;
    return target == 0.0f && std::fabs(next) < kGlideLanding ? 0.0f : next;
}

// Noise-reduction amount to denoised mix: rises steeply so that the upper half
// of the knob fine-tunes the last few percent.
inline float noiseMixCurve(float amount) {
    const float v = (1.0f - std::pow(0.001f, amount)) / 0.999f;
    if (!(v > 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

} // namespace OrvaneVocliss
