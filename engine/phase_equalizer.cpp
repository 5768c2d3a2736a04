#include "phase_equalizer.h"

#include <cmath>

namespace OrvaneVocliss {

void PhaseEqualizer::reset() {
    for (float& v : history) v = 0.0f;
    position = 0;
}

float PhaseEqualizer::process(float x) {
    if (!std::isfinite(x)) x = 0.0f;
    constexpr std::uint64_t n = kPhaseEqualizerLength;
    history[position] = x;
    history[position + n] = x;

    // Oldest sample first: slot position + 1 has delay 512. Four independent sums
    // keep the loop free of a serial dependency; the newest tap is applied last.
    const float* window = history + position + 1;
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    for (std::uint64_t m = 0; m < n - 1; m += 4) {
        s0 += kPhaseEqualizerTaps[m] * window[m];
        s1 += kPhaseEqualizerTaps[m + 1] * window[m + 1];
        s2 += kPhaseEqualizerTaps[m + 2] * window[m + 2];
        s3 += kPhaseEqualizerTaps[m + 3] * window[m + 3];
    }
    float y = (s3 + s2) + (s1 + s0);
    y -= x * -kPhaseEqualizerTaps[n - 1];

    position = position + 1 == n ? 0 : position + 1;
    return std::isfinite(y) ? y : 0.0f;
}

} // namespace OrvaneVocliss
