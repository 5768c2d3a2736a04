#pragma once
// Signal makers and a bit comparison shared by the engine tests and benchmarks.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace OrvaneVocliss {

// Deterministic white noise: a 32-bit linear congruential generator whose top
// 24 bits give values in -amplitude .. amplitude. With amplitude 1 every value
// is exact as a float, so float and double users see the same sequence.
class WhiteNoise {
public:
    explicit WhiteNoise(std::uint32_t seed, double amplitude = 1.0)
        : state(seed), amplitude(amplitude) {}

    double next() {
        state = state * 1664525u + 1013904223u;
        return (static_cast<double>(state >> 8) / 8388608.0 - 1.0) * amplitude;
    }
    float nextFloat() { return static_cast<float>(next()); }

private:
    std::uint32_t state;
    double amplitude;
};

// n samples of WhiteNoise(seed) scaled by level (one float product each).
inline std::vector<float> whiteNoise(std::size_t n, float level, std::uint32_t seed) {
    WhiteNoise noise(seed);
    std::vector<float> v(n);
    for (float& x : v) x = level * noise.nextFloat();
    return v;
}

// Sample t of a sine of the given frequency at the given rate, starting at phase 0.
inline float tone(double frequency, double rate, std::size_t t, float level) {
    return level *
           static_cast<float>(std::sin(2.0 * M_PI * frequency * static_cast<double>(t) / rate));
}

// A voice-like sound: a harmonic tone whose pitch glides around a base note
// (0.7 Hz vibrato), in syllables (a raised-sine envelope), without level.
struct GlidingVoice {
    double rate;
    double baseHz;
    double glideHz;
    int harmonics;
    double syllableHz;
    double phase = 0.0;

    double next(std::size_t i) {
        const double t = static_cast<double>(i) / rate;
        phase += 2.0 * M_PI * (baseHz + glideHz * std::sin(2.0 * M_PI * 0.7 * t)) / rate;
        double v = 0.0;
        for (int h = 1; h <= harmonics; ++h) v += std::sin(h * phase) / h;
        return (0.5 + 0.5 * std::sin(2.0 * M_PI * syllableHz * t)) * v;
    }
};

// Equal down to the sign of zero and the payload of NaN.
template <typename T>
bool sameBits(T a, T b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace OrvaneVocliss
