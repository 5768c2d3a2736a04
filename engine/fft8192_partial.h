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

namespace OrvaneVocliss {
namespace Fft8192Partial {

constexpr std::size_t kPoints = 8192;
constexpr std::size_t kHalfPoints = kPoints / 2;
// Two float64 lanes; every operation is the plain IEEE one on each lane, so the
// vector and the scalar build give the same values.
#ifdef ORVANE_REFLECTION_SSE2
struct Pair {
    __m128d v;
};
inline Pair load(const double* p) { return {_mm_loadu_pd(p)}; }
inline void store(double* p, Pair a) { _mm_storeu_pd(p, a.v); }
inline Pair make(double lo, double hi) { return {_mm_set_pd(hi, lo)}; }
inline Pair operator+(Pair a, Pair b) { return {_mm_add_pd(a.v, b.v)}; }
inline Pair operator-(Pair a, Pair b) { return {_mm_sub_pd(a.v, b.v)}; }
inline Pair operator*(Pair a, Pair b) { return {_mm_mul_pd(a.v, b.v)}; }
inline Pair lows(Pair a, Pair b) { return {_mm_unpacklo_pd(a.v, b.v)}; }
inline Pair highs(Pair a, Pair b) { return {_mm_unpackhi_pd(a.v, b.v)}; }
#else
struct Pair {
    double lo;
    double hi;
};
inline Pair load(const double* p) { return {p[0], p[1]}; }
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

// The transforms of the analysis keep the work buffer as two planes, real parts
// in the first 8192 doubles and imaginary parts in the next 8192, so that two
// butterflies share each vector operation.
struct Planes {
    double* re;
    double* im;
};

inline Planes planesOf(Complex (&buffer)[kPoints]) {
    static_assert(sizeof(Complex) == 2 * sizeof(double), "Complex is two packed doubles");
    double* base = &buffer[0].re;
    return {base, base + kPoints};
}

// Twiddles of butterflies j and j + 1 of a stage, with the inverse sign on the
// imaginary parts applied as the full transform applies it.
struct TwiddlePair {
    Pair re;
    Pair im;
};

template <bool Inverse>
inline TwiddlePair twiddlePair(const Complex* twiddles, std::size_t j, std::size_t stride) {
    constexpr double sign = Inverse ? -1.0 : 1.0;
    const Complex& w0 = twiddles[j * stride];
    const Complex& w1 = twiddles[(j + 1) * stride];
    return {make(w0.re, w1.re), make(sign * w0.im, sign * w1.im)};
}

// Two butterflies exactly as the full transform computes each: t = w * b, then
// b = a - t and a = a + t.
inline void butterfly(Pair& ar, Pair& ai, Pair& br, Pair& bi, const TwiddlePair& w) {
    const Pair tr = w.re * br - w.im * bi;
    const Pair ti = w.re * bi + w.im * br;
    br = ar - tr;
    bi = ai - ti;
    ar = ar + tr;
    ai = ai + ti;
}

// Stages of length 2 and 4 straight from the source values in bit-reversed order
// (imaginary parts 0): positions 4g .. 4g + 3 form one group of both stages.
template <bool Inverse, typename Source>
void firstStages(Planes p, std::size_t from, std::size_t to, const std::uint64_t* bitReverse,
                 const Complex* twiddles, Source source) {
    constexpr double sign = Inverse ? -1.0 : 1.0;
    const TwiddlePair w0 = twiddlePair<Inverse>(twiddles, 0, 0);
    const TwiddlePair w02 = {make(twiddles[0].re, twiddles[2048].re),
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
inline void stagePairAt(Planes p, std::size_t s, std::size_t j, std::size_t len,
                        const TwiddlePair& w1, const TwiddlePair& w2a, const TwiddlePair& w2b) {
    const std::size_t quarter = len / 2;
    double* r = p.re + s + j;
    double* i = p.im + s + j;
    Pair r0 = load(r), i0 = load(i);
    Pair r1 = load(r + quarter), i1 = load(i + quarter);
    Pair r2 = load(r + len), i2 = load(i + len);
    Pair r3 = load(r + len + quarter), i3 = load(i + len + quarter);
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

// Over the blocks of 2 len points that start in from .. to.
template <bool Inverse>
void stagePair(Planes p, std::size_t from, std::size_t to, const Complex* twiddles,
               std::size_t len) {
    const std::size_t quarter = len / 2;
    const std::size_t stride1 = kPoints / len;
    const std::size_t stride2 = stride1 / 2;
    if (quarter <= 8) {
        // Few twiddles, many blocks: load each twiddle once.
        for (std::size_t j = 0; j < quarter; j += 2) {
            const TwiddlePair w1 = twiddlePair<Inverse>(twiddles, j, stride1);
            const TwiddlePair w2a = twiddlePair<Inverse>(twiddles, j, stride2);
            const TwiddlePair w2b = twiddlePair<Inverse>(twiddles, j + quarter, stride2);
            for (std::size_t s = from; s < to; s += 2 * len)
                stagePairAt(p, s, j, len, w1, w2a, w2b);
        }
        return;
    }
    for (std::size_t s = from; s < to; s += 2 * len) {
        for (std::size_t j = 0; j < quarter; j += 2) {
            stagePairAt(p, s, j, len, twiddlePair<Inverse>(twiddles, j, stride1),
                        twiddlePair<Inverse>(twiddles, j, stride2),
                        twiddlePair<Inverse>(twiddles, j + quarter, stride2));
        }
    }
}

// All stages but the last (length 8192), on source values given in natural order.
template <bool Inverse, typename Source>
void stagesBeforeLast(Planes p, const std::uint64_t* bitReverse, const Complex* twiddles,
                      Source source) {
    // The stages up to length 1024 stay inside blocks of 1024 points (16 KiB),
    // which are finished one after the other while they sit in the cache.
    constexpr std::size_t block = 1024;
    for (std::size_t b = 0; b < kPoints; b += block) {
        firstStages<Inverse>(p, b, b + block, bitReverse, twiddles, source);
        for (std::size_t len = 8; len < block; len *= 4)
            stagePair<Inverse>(p, b, b + block, twiddles, len);
    }
    stagePair<Inverse>(p, 0, kPoints, twiddles, 2048);
}

// Forward transform of the source values (real, natural order) as far as bins
// 0 .. 4096: they end in the first 4097 entries of both planes.
template <typename Source>
void forwardToHalfSpectrum(Planes p, const std::uint64_t* bitReverse, const Complex* twiddles,
                           Source source) {
    stagesBeforeLast<false>(p, bitReverse, twiddles, source);
    // Last stage: bins 0 .. 4095 are the a + t halves, bin 4096 the a - t of the first.
    for (std::size_t j = 0; j < kHalfPoints; j += 2) {
        Pair ar = load(p.re + j), ai = load(p.im + j);
        Pair br = load(p.re + j + kHalfPoints), bi = load(p.im + j + kHalfPoints);
        butterfly(ar, ai, br, bi, twiddlePair<false>(twiddles, j, 1));
        store(p.re + j, ar);
        store(p.im + j, ai);
        if (j == 0) {
            store(p.re + kHalfPoints, br);
            store(p.im + kHalfPoints, bi);
        }
    }
}

// Inverse transform of a real source spectrum up to the last stage;
// finishInverseReal completes the outputs that are read.
template <typename Source>
void inverseBeforeLastStage(Planes p, const std::uint64_t* bitReverse, const Complex* twiddles,
                            Source source) {
    stagesBeforeLast<true>(p, bitReverse, twiddles, source);
}

// Real parts of outputs first .. last (all below 4096) of an inverse whose
// spectrum was real and mirrored, scaled by 1/8192, into the real plane.
inline void finishInverseReal(Planes p, const Complex* twiddles, std::size_t first,
                              std::size_t last) {
    const double scale = std::ldexp(1.0, -13);
    const Pair scales = make(scale, scale);
    std::size_t n = first;
    for (; n + 1 <= last; n += 2) {
        const TwiddlePair w = twiddlePair<true>(twiddles, n, 1);
        const Pair br = load(p.re + n + kHalfPoints);
        const Pair bi = load(p.im + n + kHalfPoints);
        const Pair tr = w.re * br - w.im * bi;
        store(p.re + n, (load(p.re + n) + tr) * scales);
    }
    if (n == last) {
        const double wr = twiddles[n].re;
        const double wi = -1.0 * twiddles[n].im;
        const double tr = wr * p.re[n + kHalfPoints] - wi * p.im[n + kHalfPoints];
        p.re[n] = (p.re[n] + tr) * scale;
    }
}

} // namespace Fft8192Partial
} // namespace OrvaneVocliss
