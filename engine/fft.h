#pragma once
// In-place iterative radix-2 decimation-in-time FFT on float64 data. Stateless:
// the buffer and both tables belong to the object that owns the transform.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "complex.h"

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

// Forward: unscaled. Inverse: conjugate twiddles, then scaled by 1/N.
template <std::size_t N>
void fftInPlace(Complex (&buf)[N], const std::uint64_t (&bitReverse)[N],
                const Complex (&twiddles)[N / 2], bool inverse) {
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t j = static_cast<std::size_t>(bitReverse[i]);
        if (i < j) {
            const Complex t = buf[i];
            buf[i] = buf[j];
            buf[j] = t;
        }
    }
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

} // namespace OrvaneVocliss
