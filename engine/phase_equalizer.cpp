#include "phase_equalizer.h"

#include <cmath>
#include <cstring>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#define ORVANE_PEQ_SSE 1
#endif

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

void PhaseEqualizer::processBlock(float* samples, int count) {
#ifdef ORVANE_PEQ_SSE
    constexpr int n = kPhaseEqualizerLength;
    constexpr int taps = n - 1;
    // The 512 samples before the block, oldest first, then the block itself.
    float line[taps + kMaxBlock];
    std::memcpy(line, history + position + 1, sizeof(float) * taps);
    for (int i = 0; i < count; ++i) {
        const float x = std::isfinite(samples[i]) ? samples[i] : 0.0f;
        line[taps + i] = x;
        history[position] = x;
        history[position + n] = x;
        position = position + 1 == static_cast<std::uint64_t>(n) ? 0 : position + 1;
    }
    const float newestTap = -kPhaseEqualizerTaps[n - 1];
    auto finish = [newestTap](__m128 acc, float x) {
        alignas(16) float s[4];
        _mm_store_ps(s, acc);
        float y = (s[3] + s[2]) + (s[1] + s[0]);
        y -= x * newestTap;
        return std::isfinite(y) ? y : 0.0f;
    };
    // Each output keeps its own four lane sums (lane j: taps m with m mod 4 == j,
    // in increasing m), exactly as the one-sample path; four outputs at once
    // only hide the latency of the adds.
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();
        const float* w = line + i;
        for (int m = 0; m < taps; m += 4) {
            const __m128 t = _mm_loadu_ps(kPhaseEqualizerTaps + m);
            a0 = _mm_add_ps(a0, _mm_mul_ps(t, _mm_loadu_ps(w + m)));
            a1 = _mm_add_ps(a1, _mm_mul_ps(t, _mm_loadu_ps(w + m + 1)));
            a2 = _mm_add_ps(a2, _mm_mul_ps(t, _mm_loadu_ps(w + m + 2)));
            a3 = _mm_add_ps(a3, _mm_mul_ps(t, _mm_loadu_ps(w + m + 3)));
        }
        samples[i] = finish(a0, line[taps + i]);
        samples[i + 1] = finish(a1, line[taps + i + 1]);
        samples[i + 2] = finish(a2, line[taps + i + 2]);
        samples[i + 3] = finish(a3, line[taps + i + 3]);
    }
    for (; i < count; ++i) {
        __m128 a = _mm_setzero_ps();
        for (int m = 0; m < taps; m += 4)
            a = _mm_add_ps(a, _mm_mul_ps(_mm_loadu_ps(kPhaseEqualizerTaps + m), _mm_loadu_ps(line + i + m)));
        samples[i] = finish(a, line[taps + i]);
    }
#else
    for (int i = 0; i < count; ++i) samples[i] = process(samples[i]);
#endif
}

} // namespace OrvaneVocliss
