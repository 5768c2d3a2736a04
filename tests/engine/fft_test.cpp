/*
 * Checks the 1024-point transform that RoomReducer carries (its fftBuffer, bitReverse and twiddles
 * tables), then the vector and split-plane forms against the plain one. The fixture gives each
 * test its own RoomReducer on the heap; fft1024 transforms that owner's buffer in place, forward
 * or inverse, and the tests read the result back from the same buffer. Accuracy is judged against
 * a long double DFT, exact sums and round trips, while the template checks compare bytes with
 * memcmp so that even the sign of a zero must match.
 */
#include "fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>

#include "planar_fft.h"
#include "room_reducer.h"

namespace OrvaneVocliss {
namespace {

constexpr std::size_t kPoints = 1024;

struct Fft1024Fixture : ::testing::Test {
    std::unique_ptr<RoomReducer> owner = std::make_unique<RoomReducer>();
    Complex* buf() { return owner->fftBuffer; }

    void fillRandom(std::uint64_t seed) {
        std::mt19937_64 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        // Braced initialisation evaluates the two u(rng) calls left to right, so the real part
        // always takes the first draw and a given seed always yields the same buffer.
        for (std::size_t i = 0; i < kPoints; ++i) buf()[i] = {u(rng), u(rng)};
    }
};

TEST_F(Fft1024Fixture, TablesHoldReversedIndicesAndUnitRoots) {
    EXPECT_EQ(owner->bitReverse[0], 0u);
    // These are 10-bit reversals: 1 is 0000000001, which reversed is 1000000000 = 512; 3 becomes
    // 768, and 1023 is all ones and stays put.
    EXPECT_EQ(owner->bitReverse[1], 512u);
    EXPECT_EQ(owner->bitReverse[2], 256u);
    EXPECT_EQ(owner->bitReverse[3], 768u);
    EXPECT_EQ(owner->bitReverse[kPoints - 1], kPoints - 1);
    // Reversing twice must give the index back, which also makes the table a permutation of
    // 0..1023.
    for (std::size_t i = 0; i < kPoints; ++i) EXPECT_EQ(owner->bitReverse[owner->bitReverse[i]], i);
    EXPECT_EQ(owner->twiddles[0].re, 1.0);
    EXPECT_EQ(owner->twiddles[0].im, 0.0);
    // cos(-pi/2) in float64 is not exactly 0.
    // Taken at run time like the table: a compile-time cos is correctly rounded,
    // a C library's need not be (mingw-w64's uses the x87 fcos).
    volatile double quarterTurn = 256 * -6.283185307179586 * 0.0009765625;
    EXPECT_EQ(owner->twiddles[256].re, std::cos(quarterTurn));
    EXPECT_NE(owner->twiddles[256].re, 0.0);
    EXPECT_LT(std::fabs(owner->twiddles[256].re), 1e-15);
    EXPECT_EQ(owner->twiddles[256].im, -1.0);
}

TEST_F(Fft1024Fixture, ForwardMatchesTheDefinition) {
    fillRandom(3);
    Complex input[kPoints];
    for (std::size_t i = 0; i < kPoints; ++i) input[i] = buf()[i];
    fft1024(*owner, false);
    double worst = 0.0;
    // Every 7th bin (0, 7, ..., 1022, 147 bins) keeps the O(N^2) reference sum affordable.
    for (std::size_t k = 0; k < kPoints; k += 7) {
        long double re = 0, im = 0;
        for (std::size_t n = 0; n < kPoints; ++n) {
            // Taking k*n modulo 1024 keeps the angle within one turn, where long double cos and
            // sin stay accurate; the root of unity is the same either way.
            const long double a = -2.0L * 3.14159265358979323846264338327950288L *
                                  static_cast<long double>((k * n) % kPoints) / kPoints;
            re += input[n].re * std::cos(a) - input[n].im * std::sin(a);
            im += input[n].re * std::sin(a) + input[n].im * std::cos(a);
        }
        worst = std::max({worst, std::fabs(static_cast<double>(re) - buf()[k].re),
                          std::fabs(static_cast<double>(im) - buf()[k].im)});
    }
    EXPECT_LT(worst, 1e-11);
}

TEST_F(Fft1024Fixture, ImpulseAndConstantGiveFlatSpectrumAndPlainSum) {
    for (std::size_t i = 0; i < kPoints; ++i) buf()[i] = {i == 0 ? 1.0 : 0.0, 0.0};
    fft1024(*owner, false);
    for (std::size_t k = 0; k < kPoints; ++k) {
        EXPECT_EQ(buf()[k].re, 1.0) << k;
        EXPECT_EQ(buf()[k].im, 0.0) << k;
    }
    // The values cycle 0, 0.25, 0.5, 0.75, 1.0; all partial sums are exact (204 cycles of 2.5 plus
    // 1.5 gives 511.5), so bin 0 must equal the plain sum in any order of addition.
    for (std::size_t i = 0; i < kPoints; ++i) buf()[i] = {0.25 * static_cast<double>(i % 5), 0.0};
    double sum = 0.0;
    for (std::size_t i = 0; i < kPoints; ++i) sum += buf()[i].re;
    fft1024(*owner, false);
    EXPECT_EQ(buf()[0].re, sum);
    EXPECT_EQ(buf()[0].im, 0.0);
}

TEST_F(Fft1024Fixture, InverseScalesByExactlyOneOver1024) {
    // A flat spectrum of ones sums to exactly 1024 at index 0.
    for (std::size_t k = 0; k < kPoints; ++k) buf()[k] = {1.0, 0.0};
    // Index 0 sums 1024 ones, and the 1/1024 scale must turn that into exactly 1.0.
    fft1024(*owner, true);
    EXPECT_EQ(buf()[0].re, 1.0);
    for (std::size_t i = 1; i < kPoints; ++i)
        EXPECT_LT(std::fabs(buf()[i].re) + std::fabs(buf()[i].im), 1e-15) << i;
}

TEST_F(Fft1024Fixture, ForwardThenInverseGivesTheInputBack) {
    fillRandom(11);
    Complex input[kPoints];
    for (std::size_t i = 0; i < kPoints; ++i) input[i] = buf()[i];
    fft1024(*owner, false);
    fft1024(*owner, true);
    for (std::size_t i = 0; i < kPoints; ++i) {
        EXPECT_NEAR(buf()[i].re, input[i].re, 1e-14) << i;
        EXPECT_NEAR(buf()[i].im, input[i].im, 1e-14) << i;
    }
}

TEST_F(Fft1024Fixture, InverseOfSymmetricRealSpectrumIsReal) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(0.0, 2.0);
    buf()[0] = {u(rng), 0.0};
    buf()[kPoints / 2] = {u(rng), 0.0};
    for (std::size_t k = 1; k < kPoints / 2; ++k) {
        buf()[k] = {u(rng), 0.0};
        buf()[kPoints - k] = buf()[k];
    }
    fft1024(*owner, true);
    // A spectrum with X[N-k] = X[k] and real values is Hermitian, so the inverse is real and only
    // rounding may leave imaginary parts.
    for (std::size_t i = 0; i < kPoints; ++i) EXPECT_LT(std::fabs(buf()[i].im), 1e-15) << i;
}

// The vector form of the transform against the plain one, bit for bit, in both
// sizes and directions, with zeros of both signs among the values.
template <std::size_t N>
void checkVectorFormAgainstPlain(std::uint64_t seed) {
    // Kept on the heap: for N = 8192 the struct holds 8192 eight-byte indices plus 20480 complex
    // values.
    struct Tables {
        std::uint64_t bitReverse[N];
        Complex twiddles[N / 2];
        Complex a[N];
        Complex b[N];
    };
    auto t = std::make_unique<Tables>();
    fillFftTables<N>(t->bitReverse, t->twiddles);
    for (bool inverse : {false, true}) {
        std::mt19937_64 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (auto& z : t->a) z = {u(rng), u(rng)};
        // Zeros of both signs are planted because == treats -0.0 and 0.0 as equal; only memcmp
        // sees a sign that differs.
        t->a[3] = {0.0, -0.0};
        t->a[N / 2] = {-0.0, 0.0};
        std::copy(std::begin(t->a), std::end(t->a), std::begin(t->b));
        fftInPlace<N>(t->a, t->bitReverse, t->twiddles, inverse);
        fftInPlacePlain<N>(t->b, t->bitReverse, t->twiddles, inverse);
        ASSERT_EQ(std::memcmp(t->a, t->b, sizeof t->a), 0)
            << N << (inverse ? " inverse" : " forward");
    }
}

TEST(Fft, VectorFormGivesThePlainFormsBits) {
    checkVectorFormAgainstPlain<1024>(11);
    checkVectorFormAgainstPlain<8192>(12);
    checkVectorFormAgainstPlain<64>(14);
}

// The split-plane transform (as dispatched, and the fallback a CPU without AVX
// runs) against the plain form, signed zeros included; the plain inverse is
// scaled, so the planes are scaled the same way before comparing.
template <std::size_t N>
void checkPlanarFormAgainstPlain(std::uint64_t seed) {
    struct Tables {
        std::uint64_t bitReverse[N];
        Complex twiddles[N / 2];
        PlanarTwiddles<N> planar;
        Complex plain[N];
        double re[N];
        double im[N];
    };
    auto t = std::make_unique<Tables>();
    fillFftTables<N>(t->bitReverse, t->twiddles);
    t->planar.fill(t->twiddles);
    // The plain inverse divides by N and the planar one does not; scaling by 2^-bits (2^-10 for N
    // = 1024) is exact, so the bits can still match.
    const double scale = std::ldexp(1.0, -static_cast<int>(FftSize<N>::bits()));
    for (bool dispatched : {true, false}) {
        for (bool inverse : {false, true}) {
            std::mt19937_64 rng(seed);
            std::uniform_real_distribution<double> u(-1.0, 1.0);
            for (auto& z : t->plain) z = {u(rng), u(rng)};
            t->plain[3] = {0.0, -0.0};
            t->plain[N / 2] = {-0.0, 0.0};
            t->plain[N - 1].im = 0.0;
            for (std::size_t i = 0; i < N; ++i) {
                // The planar forms take their input already in bit-reversed order, so the planes
                // are gathered through the table while the plain form gets natural order.
                t->re[i] = t->plain[t->bitReverse[i]].re;
                t->im[i] = t->plain[t->bitReverse[i]].im;
            }
            fftInPlacePlain<N>(t->plain, t->bitReverse, t->twiddles, inverse);
            if (dispatched)
                planarFft<N>(t->re, t->im, t->planar, inverse);
            else
                PlanarFftDetail::plainTransform<N>(t->re, t->im, t->planar, inverse ? -1.0 : 1.0);
            for (std::size_t i = 0; i < N; ++i) {
                const Complex got = inverse ? Complex{t->re[i] * scale, t->im[i] * scale}
                                            : Complex{t->re[i], t->im[i]};
                ASSERT_EQ(std::memcmp(&got, &t->plain[i], sizeof got), 0)
                    << N << (dispatched ? " dispatched" : " fallback")
                    << (inverse ? " inverse" : " forward") << " output " << i;
            }
        }
    }
}

TEST(Fft, PlanarFormGivesThePlainFormsBits) {
    checkPlanarFormAgainstPlain<1024>(21);
    checkPlanarFormAgainstPlain<8>(22);
    checkPlanarFormAgainstPlain<64>(23);
}

} // namespace
} // namespace OrvaneVocliss
