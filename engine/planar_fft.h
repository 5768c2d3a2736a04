#pragma once
// The transform of fftInPlace on split planes: real parts in one array,
// imaginary parts in another, so that four butterflies share each 256-bit
// operation where the CPU has AVX. Numeric contract: every butterfly does
// exactly fftInPlacePlain's operations, t = (wr br - wi bi, wr bi + wi br),
// b = a - t, a = a + t, with wi = sign * twiddle.im, each a plain IEEE
// multiply, add or subtract per lane and never fused (the target has no
// multiply-add); so every value is bit for bit the plain form's. The caller
// places the input in bit-reversed order and scales an inverse itself.
#include <cstddef>

#include "complex.h"

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32) && !defined(ORVANE_NO_SIMD)
#include <immintrin.h>
#define ORVANE_PLANAR_AVX 1
#endif

namespace OrvaneVocliss {

// Twiddles laid out stage by stage: the stage with half-length h reads entries
// h .. 2h - 1, entry h + j holding twiddles[j * N / (2h)]. Filled once.
template <std::size_t N>
struct PlanarTwiddles {
    alignas(64) double re[N];
    alignas(64) double im[N];

    void fill(const Complex (&twiddles)[N / 2]) {
        re[0] = 0.0;
        im[0] = 0.0;
        for (std::size_t half = 1; half < N; half <<= 1) {
            const std::size_t stride = N / (2 * half);
            for (std::size_t j = 0; j < half; ++j) {
                re[half + j] = twiddles[j * stride].re;
                im[half + j] = twiddles[j * stride].im;
            }
        }
    }
};

namespace PlanarFftDetail {

// Stages of half-length firstHalf up to (not including) endHalf, one
// butterfly at a time.
template <std::size_t N>
inline void plainStages(double* re, double* im, const PlanarTwiddles<N>& w, double sign,
                        std::size_t firstHalf, std::size_t endHalf) {
    for (std::size_t half = firstHalf; half < endHalf; half <<= 1) {
        for (std::size_t s = 0; s < N; s += 2 * half) {
            for (std::size_t j = 0; j < half; ++j) {
                const double wr = w.re[half + j];
                const double wi = sign * w.im[half + j];
                const std::size_t a = s + j;
                const std::size_t b = a + half;
                const double tr = wr * re[b] - wi * im[b];
                const double ti = wr * im[b] + wi * re[b];
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] = re[a] + tr;
                im[a] = im[a] + ti;
            }
        }
    }
}

#ifdef ORVANE_PLANAR_AVX
// Stages of half-length 4 and more, four butterflies j .. j + 3 per step; the
// blocks run in address order.
template <std::size_t N>
__attribute__((target("avx"))) inline void wideStages(double* re, double* im,
                                                      const PlanarTwiddles<N>& w, double sign) {
    const __m256d signs = _mm256_set1_pd(sign);
    for (std::size_t half = 4; half < N; half <<= 1) {
        for (std::size_t s = 0; s < N; s += 2 * half) {
            for (std::size_t j = 0; j < half; j += 4) {
                const __m256d wr = _mm256_load_pd(w.re + half + j);
                const __m256d wi = _mm256_mul_pd(signs, _mm256_load_pd(w.im + half + j));
                double* ra = re + s + j;
                double* ia = im + s + j;
                const __m256d ar = _mm256_loadu_pd(ra);
                const __m256d ai = _mm256_loadu_pd(ia);
                const __m256d br = _mm256_loadu_pd(ra + half);
                const __m256d bi = _mm256_loadu_pd(ia + half);
                const __m256d tr = _mm256_sub_pd(_mm256_mul_pd(wr, br), _mm256_mul_pd(wi, bi));
                const __m256d ti = _mm256_add_pd(_mm256_mul_pd(wr, bi), _mm256_mul_pd(wi, br));
                _mm256_storeu_pd(ra + half, _mm256_sub_pd(ar, tr));
                _mm256_storeu_pd(ia + half, _mm256_sub_pd(ai, ti));
                _mm256_storeu_pd(ra, _mm256_add_pd(ar, tr));
                _mm256_storeu_pd(ia, _mm256_add_pd(ai, ti));
            }
        }
    }
}

inline const bool kPlanarHasAvx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();
#endif

} // namespace PlanarFftDetail

// All stages on planes holding the input in bit-reversed order; the output
// ends in natural order, unscaled.
template <std::size_t N>
void planarFft(double* re, double* im, const PlanarTwiddles<N>& w, bool inverse) {
    static_assert(N >= 8 && (N & (N - 1)) == 0, "power of two, at least 8");
    const double sign = inverse ? -1.0 : 1.0;
#ifdef ORVANE_PLANAR_AVX
    if (PlanarFftDetail::kPlanarHasAvx) {
        PlanarFftDetail::plainStages<N>(re, im, w, sign, 1, 4);
        PlanarFftDetail::wideStages<N>(re, im, w, sign);
        return;
    }
#endif
    PlanarFftDetail::plainStages<N>(re, im, w, sign, 1, N);
}

} // namespace OrvaneVocliss
