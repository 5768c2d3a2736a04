#include "phase_equalizer.h"

#include <cmath>
#include <cstring>

#if (defined(__SSE__) || defined(_M_X64)) && !defined(ORVANE_NO_SIMD)
#include <xmmintrin.h>
#define ORVANE_PEQ_SSE 1
#endif
// A 256-bit path where the CPU has it (ELF only: 64-bit Windows GCC does not
// align the stack for 256-bit spills).
#if defined(ORVANE_PEQ_SSE) && defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define ORVANE_PEQ_AVX 1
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

#ifdef ORVANE_PEQ_SSE
namespace {

// The taps on the 512 earlier samples; the newest sample's tap is applied last.
constexpr int kEarlierTaps = kPhaseEqualizerLength - 1;

// Lane j of an accumulator holds the sum over the taps m with m mod 4 == j, in
// increasing m; the lanes are combined and the newest tap applied exactly as
// in the one-sample path.
inline float finishOutput(const float* lanes, float newest) {
    float y = (lanes[3] + lanes[2]) + (lanes[1] + lanes[0]);
    y -= newest * -kPhaseEqualizerTaps[kEarlierTaps];
    return std::isfinite(y) ? y : 0.0f;
}

inline float finishOutput(__m128 acc, float newest) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, acc);
    return finishOutput(lanes, newest);
}

// `line`: the 512 samples before the block, oldest first, then the block.
// Four outputs at once only hide the latency of the adds.
void filterLineSse(const float* line, float* out, int count) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(),
               a3 = _mm_setzero_ps();
        const float* w = line + i;
        for (int m = 0; m < kEarlierTaps; m += 4) {
            const __m128 t = _mm_loadu_ps(kPhaseEqualizerTaps + m);
            a0 = _mm_add_ps(a0, _mm_mul_ps(t, _mm_loadu_ps(w + m)));
            a1 = _mm_add_ps(a1, _mm_mul_ps(t, _mm_loadu_ps(w + m + 1)));
            a2 = _mm_add_ps(a2, _mm_mul_ps(t, _mm_loadu_ps(w + m + 2)));
            a3 = _mm_add_ps(a3, _mm_mul_ps(t, _mm_loadu_ps(w + m + 3)));
        }
        out[i] = finishOutput(a0, line[kEarlierTaps + i]);
        out[i + 1] = finishOutput(a1, line[kEarlierTaps + i + 1]);
        out[i + 2] = finishOutput(a2, line[kEarlierTaps + i + 2]);
        out[i + 3] = finishOutput(a3, line[kEarlierTaps + i + 3]);
    }
    for (; i < count; ++i) {
        __m128 a = _mm_setzero_ps();
        for (int m = 0; m < kEarlierTaps; m += 4)
            a = _mm_add_ps(
                a, _mm_mul_ps(_mm_loadu_ps(kPhaseEqualizerTaps + m), _mm_loadu_ps(line + i + m)));
        out[i] = finishOutput(a, line[kEarlierTaps + i]);
    }
}

#ifdef ORVANE_PEQ_AVX
const bool hasAvx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();

// Eight outputs per 256-bit register, one register per lane sum j (taps with
// m mod 4 == j, added in increasing m): every output gets exactly the adds of
// the one-sample path, and multiplies and adds stay separate (no FMA).
__attribute__((target("avx"))) void filterLineAvx(const float* line, float* out, int count) {
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256 a[2][4];
        for (auto& group : a)
            for (auto& acc : group) acc = _mm256_setzero_ps();
        const float* w = line + i;
        for (int m = 0; m < kEarlierTaps; m += 4) {
            for (int j = 0; j < 4; ++j) {
                const __m256 t = _mm256_broadcast_ss(kPhaseEqualizerTaps + m + j);
                a[0][j] = _mm256_add_ps(a[0][j], _mm256_mul_ps(t, _mm256_loadu_ps(w + m + j)));
                a[1][j] = _mm256_add_ps(a[1][j], _mm256_mul_ps(t, _mm256_loadu_ps(w + m + j + 8)));
            }
        }
        const __m256 newestTap = _mm256_set1_ps(-kPhaseEqualizerTaps[kEarlierTaps]);
        for (int g = 0; g < 2; ++g) {
            __m256 y =
                _mm256_add_ps(_mm256_add_ps(a[g][3], a[g][2]), _mm256_add_ps(a[g][1], a[g][0]));
            y = _mm256_sub_ps(y,
                              _mm256_mul_ps(_mm256_loadu_ps(w + kEarlierTaps + 8 * g), newestTap));
            alignas(32) float lanes[8];
            _mm256_store_ps(lanes, y);
            for (int k = 0; k < 8; ++k)
                out[i + 8 * g + k] = std::isfinite(lanes[k]) ? lanes[k] : 0.0f;
        }
    }
    // Leave the upper halves clean: the callers are SSE code, which stalls on
    // dirty 256-bit state.
    _mm256_zeroupper();
    filterLineSse(line + i, out + i, count - i);
}
#endif

} // namespace
#endif

void PhaseEqualizer::processBlock(float* samples, int count) {
    for (int done = 0; done < count; done += kMaxBlock)
        processPiece(samples + done, count - done < kMaxBlock ? count - done : kMaxBlock);
}

void PhaseEqualizer::processPiece(float* samples, int count) {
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
#ifdef ORVANE_PEQ_AVX
    if (hasAvx) {
        filterLineAvx(line, samples, count);
        return;
    }
#endif
    filterLineSse(line, samples, count);
#else
    for (int i = 0; i < count; ++i) samples[i] = process(samples[i]);
#endif
}

} // namespace OrvaneVocliss
