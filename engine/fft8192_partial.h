#pragma once
// The 8192-point transforms of the reflection analysis, computed with exactly
// the butterflies of the full transform (fftInPlace) but only as far as their
// results are read: a forward transform whose last stage yields bins
// 0 .. 4096 only, and an inverse of a real, mirrored spectrum whose last stage
// yields the real parts of a chosen range of outputs.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "complex.h"

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(ORVANE_NO_SIMD)
#include <emmintrin.h>
#define ORVANE_REFLECTION_SSE2 1
#endif
// Four lanes where the CPU has them, picked at run time (ELF only, as the phase
// equalizer's wide path).
#if defined(ORVANE_REFLECTION_SSE2) && defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define ORVANE_REFLECTION_AVX 1
#define ORVANE_AVX_FUNCTION __attribute__((target("avx"))) inline
#endif
// The steps below are templates over the lane type and are inlined into each
// entry point, so that the four-lane entry compiles them for its target.
#if defined(__GNUC__)
#define ORVANE_STEP __attribute__((always_inline)) inline
#else
#define ORVANE_STEP inline
#endif

namespace OrvaneVocliss {
namespace Fft8192Partial {

constexpr std::size_t kPoints = 8192;
constexpr std::size_t kHalfPoints = kPoints / 2;
// Two float64 lanes; every operation is the plain IEEE one on each lane, so the
// vector and the scalar build give the same values.
#ifdef ORVANE_REFLECTION_SSE2
struct Pair {
    static constexpr std::size_t kLanes = 2;
    static Pair load(const double* p) { return {_mm_loadu_pd(p)}; }
    __m128d v;
};
inline void store(double* p, Pair a) { _mm_storeu_pd(p, a.v); }
inline Pair make(double lo, double hi) { return {_mm_set_pd(hi, lo)}; }
inline Pair operator+(Pair a, Pair b) { return {_mm_add_pd(a.v, b.v)}; }
inline Pair operator-(Pair a, Pair b) { return {_mm_sub_pd(a.v, b.v)}; }
inline Pair operator*(Pair a, Pair b) { return {_mm_mul_pd(a.v, b.v)}; }
inline Pair lows(Pair a, Pair b) { return {_mm_unpacklo_pd(a.v, b.v)}; }
inline Pair highs(Pair a, Pair b) { return {_mm_unpackhi_pd(a.v, b.v)}; }
#else
struct Pair {
    static constexpr std::size_t kLanes = 2;
    static Pair load(const double* p) { return {p[0], p[1]}; }
    double lo;
    double hi;
};
inline void store(double* p, Pair a) {
    p[0] = a.lo;
    p[1] = a.hi;
}
inline Pair make(double lo, double hi) { return {lo, hi}; }
inline Pair operator+(Pair a, Pair b) { return {a.lo + b.lo, a.hi + b.hi}; }
inline Pair operator-(Pair a, Pair b) { return {a.lo - b.lo, a.hi - b.hi}; }
inline Pair operator*(Pair a, Pair b) { return {a.lo * b.lo, a.hi * b.hi}; }
inline Pair lows(Pair a, Pair b) { return {a.lo, b.lo}; }
inline Pair highs(Pair a, Pair b) { return {a.hi, b.hi}; }
#endif

// Twiddles of butterflies j, j + 1, ... (one per lane) of a stage, with the
// inverse sign on the imaginary parts applied as the full transform applies it.
template <class V>
struct Twiddles {
    V re;
    V im;
};

template <bool Inverse>
inline void twiddleLanes(const Complex* twiddles, std::size_t j, std::size_t stride,
                         Twiddles<Pair>& w) {
    constexpr double sign = Inverse ? -1.0 : 1.0;
    const Complex& w0 = twiddles[j * stride];
    const Complex& w1 = twiddles[(j + 1) * stride];
    w = {make(w0.re, w1.re), make(sign * w0.im, sign * w1.im)};
}

#ifdef ORVANE_REFLECTION_AVX
// Four float64 lanes under the same contract: only plain IEEE multiplies, adds
// and subtracts per lane, never fused (the target has no multiply-add), so
// every lane gives the very value of the two-lane and the scalar path.
struct Quad {
    static constexpr std::size_t kLanes = 4;
    ORVANE_AVX_FUNCTION static Quad load(const double* p) { return {_mm256_loadu_pd(p)}; }
    __m256d v;
};
ORVANE_AVX_FUNCTION void store(double* p, Quad a) { _mm256_storeu_pd(p, a.v); }
ORVANE_AVX_FUNCTION Quad operator+(Quad a, Quad b) { return {_mm256_add_pd(a.v, b.v)}; }
ORVANE_AVX_FUNCTION Quad operator-(Quad a, Quad b) { return {_mm256_sub_pd(a.v, b.v)}; }
ORVANE_AVX_FUNCTION Quad operator*(Quad a, Quad b) { return {_mm256_mul_pd(a.v, b.v)}; }

template <bool Inverse>
ORVANE_AVX_FUNCTION void twiddleLanes(const Complex* twiddles, std::size_t j, std::size_t stride,
                                      Twiddles<Quad>& w) {
    constexpr double sign = Inverse ? -1.0 : 1.0;
    const Complex& w0 = twiddles[j * stride];
    const Complex& w1 = twiddles[(j + 1) * stride];
    const Complex& w2 = twiddles[(j + 2) * stride];
    const Complex& w3 = twiddles[(j + 3) * stride];
    w = {{_mm256_set_pd(w3.re, w2.re, w1.re, w0.re)},
         {_mm256_set_pd(sign * w3.im, sign * w2.im, sign * w1.im, sign * w0.im)}};
}

inline const bool kHasAvx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();
#endif

template <bool Inverse, class V>
ORVANE_STEP Twiddles<V> twiddlesAt(const Complex* twiddles, std::size_t j, std::size_t stride) {
    Twiddles<V> w;
    twiddleLanes<Inverse>(twiddles, j, stride, w);
    return w;
}

// The transforms of the analysis keep the work buffer as two planes, real parts
// in the first 8192 doubles and imaginary parts in the next 8192, so that two
// (or four) butterflies share each vector operation.
struct Planes {
    double* re;
    double* im;
};

inline Planes planesOf(Complex (&buffer)[kPoints]) {
    static_assert(sizeof(Complex) == 2 * sizeof(double), "Complex is two packed doubles");
    double* base = &buffer[0].re;
    return {base, base + kPoints};
}

// Butterflies exactly as the full transform computes each: t = w * b, then
// b = a - t and a = a + t.
template <class V>
ORVANE_STEP void butterfly(V& ar, V& ai, V& br, V& bi, const Twiddles<V>& w) {
    const V tr = w.re * br - w.im * bi;
    const V ti = w.re * bi + w.im * br;
    br = ar - tr;
    bi = ai - ti;
    ar = ar + tr;
    ai = ai + ti;
}

// Stages of length 2 and 4 straight from the source values in bit-reversed order
// (imaginary parts 0): positions 4g .. 4g + 3 form one group of both stages.
template <bool Inverse, typename Source>
ORVANE_STEP void firstStages(Planes p, std::size_t from, std::size_t to,
                             const std::uint64_t* bitReverse, const Complex* twiddles,
                             Source source) {
    constexpr double sign = Inverse ? -1.0 : 1.0;
    const Twiddles<Pair> w0 = twiddlesAt<Inverse, Pair>(twiddles, 0, 0);
    const Twiddles<Pair> w02 = {make(twiddles[0].re, twiddles[2048].re),
                                make(sign * twiddles[0].im, sign * twiddles[2048].im)};
    const Pair zero = make(0.0, 0.0);
    for (std::size_t g = from; g < to; g += 4) {
        // Length 2: (g, g + 1) and (g + 2, g + 3), both with twiddle 0.
        Pair ar = make(source(bitReverse[g]), source(bitReverse[g + 2]));
        Pair br = make(source(bitReverse[g + 1]), source(bitReverse[g + 3]));
        Pair ai = zero;
        Pair bi = zero;
        butterfly(ar, ai, br, bi, w0);
        // Length 4: (g, g + 2) with twiddle 0, (g + 1, g + 3) with twiddle 2048.
        Pair cr = lows(ar, br);
        Pair ci = lows(ai, bi);
        Pair dr = highs(ar, br);
        Pair di = highs(ai, bi);
        butterfly(cr, ci, dr, di, w02);
        store(p.re + g, cr);
        store(p.im + g, ci);
        store(p.re + g + 2, dr);
        store(p.im + g + 2, di);
    }
}

// Stages of length len and 2 len in one pass: the four points s + j, + len/2,
// + len, + 3 len/2 only meet each other in these two stages.
template <class V>
ORVANE_STEP void stagePairAt(Planes p, std::size_t s, std::size_t j, std::size_t len,
                             const Twiddles<V>& w1, const Twiddles<V>& w2a,
                             const Twiddles<V>& w2b) {
    const std::size_t quarter = len / 2;
    double* r = p.re + s + j;
    double* i = p.im + s + j;
    V r0 = V::load(r), i0 = V::load(i);
    V r1 = V::load(r + quarter), i1 = V::load(i + quarter);
    V r2 = V::load(r + len), i2 = V::load(i + len);
    V r3 = V::load(r + len + quarter), i3 = V::load(i + len + quarter);
    butterfly(r0, i0, r1, i1, w1);
    butterfly(r2, i2, r3, i3, w1);
    butterfly(r0, i0, r2, i2, w2a);
    butterfly(r1, i1, r3, i3, w2b);
    store(r, r0);
    store(i, i0);
    store(r + quarter, r1);
    store(i + quarter, i1);
    store(r + len, r2);
    store(i + len, i2);
    store(r + len + quarter, r3);
    store(i + len + quarter, i3);
}

// Over the blocks of 2 len points that start in from .. to; each set of
// twiddles is loaded once for all blocks.
template <bool Inverse, class V>
ORVANE_STEP void stagePair(Planes p, std::size_t from, std::size_t to, const Complex* twiddles,
                           std::size_t len) {
    const std::size_t quarter = len / 2;
    const std::size_t stride1 = kPoints / len;
    const std::size_t stride2 = stride1 / 2;
    for (std::size_t j = 0; j < quarter; j += V::kLanes) {
        const Twiddles<V> w1 = twiddlesAt<Inverse, V>(twiddles, j, stride1);
        const Twiddles<V> w2a = twiddlesAt<Inverse, V>(twiddles, j, stride2);
        const Twiddles<V> w2b = twiddlesAt<Inverse, V>(twiddles, j + quarter, stride2);
        for (std::size_t s = from; s < to; s += 2 * len) stagePairAt(p, s, j, len, w1, w2a, w2b);
    }
}

// One stage of length len over the whole buffer.
template <bool Inverse, class V>
ORVANE_STEP void stage(Planes p, const Complex* twiddles, std::size_t len) {
    const std::size_t half = len / 2;
    const std::size_t stride = kPoints / len;
    for (std::size_t s = 0; s < kPoints; s += len) {
        for (std::size_t j = 0; j < half; j += V::kLanes) {
            const Twiddles<V> w = twiddlesAt<Inverse, V>(twiddles, j, stride);
            double* r = p.re + s + j;
            double* i = p.im + s + j;
            V ar = V::load(r), ai = V::load(i);
            V br = V::load(r + half), bi = V::load(i + half);
            butterfly(ar, ai, br, bi, w);
            store(r, ar);
            store(i, ai);
            store(r + half, br);
            store(i + half, bi);
        }
    }
}

// All stages but the last (length 8192), on source values given in natural order.
template <bool Inverse, class V, typename Source>
ORVANE_STEP void stagesBeforeLast(Planes p, const std::uint64_t* bitReverse,
                                  const Complex* twiddles, Source source) {
    // The stages up to length 1024 stay inside blocks of 1024 points (16 KiB),
    // which are finished one after the other while they sit in the cache.
    constexpr std::size_t block = 1024;
    for (std::size_t b = 0; b < kPoints; b += block) {
        firstStages<Inverse>(p, b, b + block, bitReverse, twiddles, source);
        for (std::size_t len = 8; len < block; len *= 4)
            stagePair<Inverse, V>(p, b, b + block, twiddles, len);
    }
    // The stages of length 2048 and 4096 run one at a time: as a pair their
    // eight streams, 16 KiB apart in both planes, share one cache set and keep
    // evicting each other.
    stage<Inverse, V>(p, twiddles, 2048);
    stage<Inverse, V>(p, twiddles, 4096);
}

template <class V, typename Source>
ORVANE_STEP void forwardSteps(Planes p, const std::uint64_t* bitReverse, const Complex* twiddles,
                              Source source) {
    stagesBeforeLast<false, V>(p, bitReverse, twiddles, source);
    // Last stage: bins 0 .. 4095 are the a + t halves, bin 4096 the a - t of the first.
    for (std::size_t j = 0; j < kHalfPoints; j += V::kLanes) {
        const V ar = V::load(p.re + j), ai = V::load(p.im + j);
        const V br = V::load(p.re + j + kHalfPoints), bi = V::load(p.im + j + kHalfPoints);
        const Twiddles<V> w = twiddlesAt<false, V>(twiddles, j, 1);
        const V tr = w.re * br - w.im * bi;
        const V ti = w.re * bi + w.im * br;
        if (j == 0) {
            double lane[V::kLanes];
            store(lane, ar - tr);
            p.re[kHalfPoints] = lane[0];
            store(lane, ai - ti);
            p.im[kHalfPoints] = lane[0];
        }
        store(p.re + j, ar + tr);
        store(p.im + j, ai + ti);
    }
}

template <class V>
ORVANE_STEP void finishInverseSteps(Planes p, const Complex* twiddles, std::size_t first,
                                    std::size_t last) {
    const double scale = std::ldexp(1.0, -13);
    std::size_t n = first;
    for (; n + V::kLanes - 1 <= last; n += V::kLanes) {
        const Twiddles<V> w = twiddlesAt<true, V>(twiddles, n, 1);
        const V br = V::load(p.re + n + kHalfPoints);
        const V bi = V::load(p.im + n + kHalfPoints);
        const V tr = w.re * br - w.im * bi;
        double sum[V::kLanes];
        store(sum, V::load(p.re + n) + tr);
        for (std::size_t k = 0; k < V::kLanes; ++k) p.re[n + k] = sum[k] * scale;
    }
    for (; n <= last; ++n) {
        const double wr = twiddles[n].re;
        const double wi = -1.0 * twiddles[n].im;
        const double tr = wr * p.re[n + kHalfPoints] - wi * p.im[n + kHalfPoints];
        p.re[n] = (p.re[n] + tr) * scale;
    }
}

#ifdef ORVANE_REFLECTION_AVX
template <typename Source>
__attribute__((target("avx"), flatten)) inline void
forwardWide(Planes p, const std::uint64_t* bitReverse, const Complex* twiddles, Source source) {
    forwardSteps<Quad>(p, bitReverse, twiddles, source);
}
template <typename Source>
__attribute__((target("avx"), flatten)) inline void
inverseWide(Planes p, const std::uint64_t* bitReverse, const Complex* twiddles, Source source) {
    stagesBeforeLast<true, Quad>(p, bitReverse, twiddles, source);
}
__attribute__((target("avx"), flatten)) inline void
finishInverseWide(Planes p, const Complex* twiddles, std::size_t first, std::size_t last) {
    finishInverseSteps<Quad>(p, twiddles, first, last);
}
#endif

// Forward transform of the source values (real, natural order) as far as bins
// 0 .. 4096: they end in the first 4097 entries of both planes.
template <typename Source>
void forwardToHalfSpectrum(Planes p, const std::uint64_t* bitReverse, const Complex* twiddles,
                           Source source) {
#ifdef ORVANE_REFLECTION_AVX
    if (kHasAvx) return forwardWide(p, bitReverse, twiddles, source);
#endif
    forwardSteps<Pair>(p, bitReverse, twiddles, source);
}

// Inverse transform of a real source spectrum up to the last stage;
// finishInverseReal completes the outputs that are read.
template <typename Source>
void inverseBeforeLastStage(Planes p, const std::uint64_t* bitReverse, const Complex* twiddles,
                            Source source) {
#ifdef ORVANE_REFLECTION_AVX
    if (kHasAvx) return inverseWide(p, bitReverse, twiddles, source);
#endif
    stagesBeforeLast<true, Pair>(p, bitReverse, twiddles, source);
}

// Real parts of outputs first .. last (all below 4096) of an inverse whose
// spectrum was real and mirrored, scaled by 1/8192, into the real plane.
inline void finishInverseReal(Planes p, const Complex* twiddles, std::size_t first,
                              std::size_t last) {
#ifdef ORVANE_REFLECTION_AVX
    if (kHasAvx) return finishInverseWide(p, twiddles, first, last);
#endif
    finishInverseSteps<Pair>(p, twiddles, first, last);
}

} // namespace Fft8192Partial
} // namespace OrvaneVocliss
