#pragma once
// In-place iterative radix-2 decimation-in-time FFT on float64 data. Stateless:
// the buffer and both tables belong to the object that owns the transform.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "complex.h"

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(ORVANE_NO_SIMD)
#include <emmintrin.h>
#define ORVANE_FFT_SSE2 1
#endif

namespace OrvaneVocliss {

constexpr double kTwoPi = 2.0 * 3.141592653589793;
static_assert(kTwoPi == 6.283185307179586, "2 pi rounded once");

template <std::size_t N>
struct FftSize {
    static_assert(N >= 2 && (N & (N - 1)) == 0, "power of two");
    static constexpr unsigned bits() {
        unsigned b = 0;
        for (std::size_t n = N; n > 1; n >>= 1) ++b;
        return b;
    }
};

// Fills the owner's tables once; they are never written again.
template <std::size_t N>
void fillFftTables(std::uint64_t (&bitReverse)[N], Complex (&twiddles)[N / 2]) {
    constexpr unsigned bits = FftSize<N>::bits();
    for (std::size_t i = 0; i < N; ++i) {
        std::uint64_t r = 0;
        for (unsigned b = 0; b < bits; ++b)
            if (i & (std::size_t{1} << b)) r |= std::uint64_t{1} << (bits - 1 - b);
        bitReverse[i] = r;
    }
    const double scale = std::ldexp(1.0, -static_cast<int>(bits));
    for (std::size_t k = 0; k < N / 2; ++k) {
        const double theta = static_cast<double>(k) * -kTwoPi * scale;
        twiddles[k] = {std::cos(theta), std::sin(theta)};
    }
}

// Puts the points into bit-reversed order, the start of every form below.
template <std::size_t N>
void bitReversePermute(Complex (&buf)[N], const std::uint64_t (&bitReverse)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t j = static_cast<std::size_t>(bitReverse[i]);
        if (i < j) {
            const Complex t = buf[i];
            buf[i] = buf[j];
            buf[j] = t;
        }
    }
}

// Forward: unscaled. Inverse: conjugate twiddles, then scaled by 1/N. The
// plain form: one butterfly at a time, on scalars.
template <std::size_t N>
void fftInPlacePlain(Complex (&buf)[N], const std::uint64_t (&bitReverse)[N],
                     const Complex (&twiddles)[N / 2], bool inverse) {
    bitReversePermute(buf, bitReverse);
    const double sign = inverse ? -1.0 : 1.0;
    for (std::size_t len = 2; len <= N; len <<= 1) {
        const std::size_t half = len / 2;
        const std::size_t stride = N / len;
        for (std::size_t s = 0; s < N; s += len) {
            for (std::size_t j = 0; j < half; ++j) {
                const double wr = twiddles[j * stride].re;
                const double wi = sign * twiddles[j * stride].im;
                Complex& a = buf[s + j];
                Complex& b = buf[s + j + half];
                const double tr = wr * b.re - wi * b.im;
                const double ti = wr * b.im + wi * b.re;
                b.re = a.re - tr;
                b.im = a.im - ti;
                a.re += tr;
                a.im += ti;
            }
        }
    }
    if (inverse) {
        const double scale = std::ldexp(1.0, -static_cast<int>(FftSize<N>::bits()));
        for (std::size_t i = 0; i < N; ++i) {
            buf[i].re *= scale;
            buf[i].im *= scale;
        }
    }
}

#ifdef ORVANE_FFT_SSE2
// The same transform with one complex value per 128-bit register. Each
// butterfly does exactly the plain form's operations: wr * b.re and wi * b.im
// are formed and the second is subtracted as an addition with its sign bit
// flipped (IEEE defines a - b as a + (-b): the same result, zeros included);
// likewise wr * b.im + wi * b.re, then a + t and a - t. Nothing is fused.
template <std::size_t N>
void fftInPlace(Complex (&buf)[N], const std::uint64_t (&bitReverse)[N],
                const Complex (&twiddles)[N / 2], bool inverse) {
    static_assert(sizeof(Complex) == 2 * sizeof(double), "Complex is two packed doubles");
    bitReversePermute(buf, bitReverse);
    double* data = &buf[0].re;
    const __m128d negateLow = _mm_set_pd(0.0, -0.0);
    const __m128d sign = _mm_set1_pd(inverse ? -1.0 : 1.0);
    const auto butterfly = [negateLow](double* pa, double* pb, __m128d wr, __m128d wi) {
        const __m128d a = _mm_loadu_pd(pa);
        const __m128d b = _mm_loadu_pd(pb);
        const __m128d crossed = _mm_shuffle_pd(b, b, 1);
        const __m128d t =
            _mm_add_pd(_mm_mul_pd(wr, b), _mm_xor_pd(_mm_mul_pd(wi, crossed), negateLow));
        _mm_storeu_pd(pb, _mm_sub_pd(a, t));
        _mm_storeu_pd(pa, _mm_add_pd(a, t));
    };
    for (std::size_t len = 2; len <= N; len <<= 1) {
        const std::size_t half = len / 2;
        const std::size_t stride = N / len;
        if (half < 16) {
            // Few twiddles: each is loaded once for all blocks.
            for (std::size_t j = 0; j < half; ++j) {
                const __m128d w = _mm_loadu_pd(&twiddles[j * stride].re);
                const __m128d wr = _mm_unpacklo_pd(w, w);
                const __m128d wi = _mm_mul_pd(sign, _mm_unpackhi_pd(w, w));
                for (std::size_t s = 0; s < N; s += len)
                    butterfly(data + 2 * (s + j), data + 2 * (s + j + half), wr, wi);
            }
            continue;
        }
        // Long blocks in address order: stepping whole blocks would put loads
        // 4 KiB after earlier stores, which the CPU takes for a dependency.
        for (std::size_t s = 0; s < N; s += len) {
            for (std::size_t j = 0; j < half; ++j) {
                const __m128d w = _mm_loadu_pd(&twiddles[j * stride].re);
                butterfly(data + 2 * (s + j), data + 2 * (s + j + half), _mm_unpacklo_pd(w, w),
                          _mm_mul_pd(sign, _mm_unpackhi_pd(w, w)));
            }
        }
    }
    if (inverse) {
        const __m128d scale = _mm_set1_pd(std::ldexp(1.0, -static_cast<int>(FftSize<N>::bits())));
        for (std::size_t i = 0; i < N; ++i)
            _mm_storeu_pd(data + 2 * i, _mm_mul_pd(_mm_loadu_pd(data + 2 * i), scale));
    }
}
#else
template <std::size_t N>
void fftInPlace(Complex (&buf)[N], const std::uint64_t (&bitReverse)[N],
                const Complex (&twiddles)[N / 2], bool inverse) {
    fftInPlacePlain<N>(buf, bitReverse, twiddles, inverse);
}
#endif

} // namespace OrvaneVocliss
