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

// One butterfly between points a and b with twiddle (wr, wi), as the plain form does it.
inline void butterfly(double* re, double* im, std::size_t a, std::size_t b, double wr, double wi) {
    const double tr = wr * re[b] - wi * im[b];
    const double ti = wr * im[b] + wi * re[b];
    re[b] = re[a] - tr;
    im[b] = im[a] - ti;
    re[a] = re[a] + tr;
    im[a] = im[a] + ti;
}

// Stages of half-length firstHalf up to (not including) endHalf, one
// butterfly at a time.
template <std::size_t N>
inline void plainStages(double* re, double* im, const PlanarTwiddles<N>& w, double sign,
                        std::size_t firstHalf, std::size_t endHalf) {
    for (std::size_t half = firstHalf; half < endHalf; half <<= 1) {
        for (std::size_t s = 0; s < N; s += 2 * half) {
            for (std::size_t j = 0; j < half; ++j)
                butterfly(re, im, s + j, s + j + half, w.re[half + j], sign * w.im[half + j]);
        }
    }
}

// The stages of half-length 1 and 2 meet only within groups of four points;
// their three twiddles are the same for every group.
template <std::size_t N>
inline void firstTwoStages(double* re, double* im, const PlanarTwiddles<N>& w, double sign) {
    const double w1r = w.re[1];
    const double w1i = sign * w.im[1];
    const double w2r = w.re[2];
    const double w2i = sign * w.im[2];
    const double w3r = w.re[3];
    const double w3i = sign * w.im[3];
    for (std::size_t g = 0; g < N; g += 4) {
        butterfly(re, im, g, g + 1, w1r, w1i);
        butterfly(re, im, g + 2, g + 3, w1r, w1i);
        butterfly(re, im, g, g + 2, w2r, w2i);
        butterfly(re, im, g + 1, g + 3, w3r, w3i);
    }
}

// The whole transform one butterfly at a time: what runs without AVX.
template <std::size_t N>
inline void plainTransform(double* re, double* im, const PlanarTwiddles<N>& w, double sign) {
    firstTwoStages<N>(re, im, w, sign);
    plainStages<N>(re, im, w, sign, 4, N);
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

// The first two stages for four groups at once: a 4 x 4 transpose puts point
// p of groups g .. g + 3 into one register, the butterflies run on whole
// registers with the twiddles of firstTwoStages, and the transpose is undone.
// Shuffles move values without changing them.
__attribute__((target("avx"))) inline void transpose(__m256d& a, __m256d& b, __m256d& c,
                                                     __m256d& d) {
    const __m256d ab0 = _mm256_unpacklo_pd(a, b); // a0 b0 a2 b2
    const __m256d ab1 = _mm256_unpackhi_pd(a, b); // a1 b1 a3 b3
    const __m256d cd0 = _mm256_unpacklo_pd(c, d);
    const __m256d cd1 = _mm256_unpackhi_pd(c, d);
    a = _mm256_permute2f128_pd(ab0, cd0, 0x20); // a0 b0 c0 d0
    b = _mm256_permute2f128_pd(ab1, cd1, 0x20); // a1 b1 c1 d1
    c = _mm256_permute2f128_pd(ab0, cd0, 0x31); // a2 b2 c2 d2
    d = _mm256_permute2f128_pd(ab1, cd1, 0x31); // a3 b3 c3 d3
}

template <std::size_t N>
__attribute__((target("avx"))) inline void
wideFirstTwoStages(double* re, double* im, const PlanarTwiddles<N>& w, double sign) {
    const __m256d w1r = _mm256_set1_pd(w.re[1]);
    const __m256d w1i = _mm256_set1_pd(sign * w.im[1]);
    const __m256d w2r = _mm256_set1_pd(w.re[2]);
    const __m256d w2i = _mm256_set1_pd(sign * w.im[2]);
    const __m256d w3r = _mm256_set1_pd(w.re[3]);
    const __m256d w3i = _mm256_set1_pd(sign * w.im[3]);
    const auto butterfly = [](__m256d & ar, __m256d & ai, __m256d & br, __m256d & bi, __m256d wr,
                              __m256d wi) __attribute__((target("avx"))) {
        const __m256d tr = _mm256_sub_pd(_mm256_mul_pd(wr, br), _mm256_mul_pd(wi, bi));
        const __m256d ti = _mm256_add_pd(_mm256_mul_pd(wr, bi), _mm256_mul_pd(wi, br));
        br = _mm256_sub_pd(ar, tr);
        bi = _mm256_sub_pd(ai, ti);
        ar = _mm256_add_pd(ar, tr);
        ai = _mm256_add_pd(ai, ti);
    };
    for (std::size_t g = 0; g < N; g += 16) {
        __m256d r0 = _mm256_loadu_pd(re + g), r1 = _mm256_loadu_pd(re + g + 4);
        __m256d r2 = _mm256_loadu_pd(re + g + 8), r3 = _mm256_loadu_pd(re + g + 12);
        __m256d i0 = _mm256_loadu_pd(im + g), i1 = _mm256_loadu_pd(im + g + 4);
        __m256d i2 = _mm256_loadu_pd(im + g + 8), i3 = _mm256_loadu_pd(im + g + 12);
        transpose(r0, r1, r2, r3);
        transpose(i0, i1, i2, i3);
        butterfly(r0, i0, r1, i1, w1r, w1i);
        butterfly(r2, i2, r3, i3, w1r, w1i);
        butterfly(r0, i0, r2, i2, w2r, w2i);
        butterfly(r1, i1, r3, i3, w3r, w3i);
        transpose(r0, r1, r2, r3);
        transpose(i0, i1, i2, i3);
        _mm256_storeu_pd(re + g, r0);
        _mm256_storeu_pd(re + g + 4, r1);
        _mm256_storeu_pd(re + g + 8, r2);
        _mm256_storeu_pd(re + g + 12, r3);
        _mm256_storeu_pd(im + g, i0);
        _mm256_storeu_pd(im + g + 4, i1);
        _mm256_storeu_pd(im + g + 8, i2);
        _mm256_storeu_pd(im + g + 12, i3);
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
        if constexpr (N >= 16)
            PlanarFftDetail::wideFirstTwoStages<N>(re, im, w, sign);
        else
            PlanarFftDetail::firstTwoStages<N>(re, im, w, sign);
        PlanarFftDetail::wideStages<N>(re, im, w, sign);
        return;
    }
#endif
    PlanarFftDetail::plainTransform<N>(re, im, w, sign);
}

} // namespace OrvaneVocliss
