#include "phase_equalizer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "../../scripts/phase_equalizer_design.h"

namespace OrvaneVocliss {
namespace {

constexpr int kLen = kPhaseEqualizerLength;
constexpr double kPi = 3.14159265358979323846;

// Response of the stored table, as seen relative to a pure delay of 256 samples.
std::complex<double> equalizerResponse(double hz) {
    const double w = 2.0 * kPi * hz / 48000.0;
    std::complex<double> sum = 0.0;
    for (int m = 0; m < kLen; ++m) {
        const int delay = kLen - 1 - m;
        sum += static_cast<double>(kPhaseEqualizerTaps[m]) * std::polar(1.0, -w * (delay - 256));
    }
    return sum;
}

double degrees(double radians) { return radians * 180.0 / kPi; }

PhaseEqualizer freshEqualizer() {
    PhaseEqualizer eq;
    std::memset(static_cast<void*>(&eq), 0xff, sizeof eq); // garbage, so reset has to clear it
    eq.reset();
    return eq;
}

TEST(PhaseEqualizerTaps, TellingRowsAndSigns) {
    struct Row {
        int entry;
        double value;
    };
    const Row rows[] = {
        {0, 3.2140852e-05},    {1, 3.3832246e-05},    {2, 3.5566103e-05},    {128, 6.6285382e-04},
        {192, 1.1458463e-03},  {255, 1.3968741e-03},  {256, 0.99939311},     {257, -2.6013392e-03},
        {320, -1.7871435e-03}, {384, -8.5779425e-04}, {510, -2.9834402e-05}, {511, -2.8263466e-05},
        {512, -2.6739815e-05},
    };
    // The design reproduces the reference rows to within 3e-7 per coefficient.
    for (const Row& r : rows)
        EXPECT_NEAR(kPhaseEqualizerTaps[r.entry], r.value, 3e-7) << "entry " << r.entry;

    for (int m = 0; m <= 256; ++m) EXPECT_GT(kPhaseEqualizerTaps[m], 0.0f) << "entry " << m;
    for (int m = 257; m < kLen; ++m) EXPECT_LT(kPhaseEqualizerTaps[m], 0.0f) << "entry " << m;

    double dc = 0.0, nyquist = 0.0;
    for (int m = 0; m < kLen; ++m) {
        dc += kPhaseEqualizerTaps[m];
        nyquist += ((kLen - 1 - m) % 2 == 0 ? 1.0 : -1.0) * kPhaseEqualizerTaps[m];
    }
    EXPECT_NEAR(dc, 0.90984373, 3e-6);
    EXPECT_NEAR(nyquist, 1.0, 1e-7);
}

TEST(PhaseEqualizerTaps, TableIsTheRoundedDesign) {
    const std::vector<double> design = PhaseEqualizerDesign::designTaps();
    ASSERT_EQ(design.size(), static_cast<std::size_t>(kLen));
    for (int m = 0; m < kLen; ++m) {
        EXPECT_NEAR(kPhaseEqualizerTaps[m], design[m], 3e-7) << "entry " << m;
        // Closer than that: a stale table after a design change shows up here.
        EXPECT_NEAR(kPhaseEqualizerTaps[m], design[m], std::fabs(design[m]) * 1.2e-7)
            << "entry " << m;
    }
}

// Reference response, to one unit of its last digit: the design and the reference
// table differ by up to 3e-7 per coefficient, which moves the last digit at 150 Hz
// (gain -0.0664 dB) and 50 Hz (H then equalizer 26.885 degrees).
TEST(PhaseEqualizerTaps, ResponseTable) {
    struct Point {
        double hz, gainDb, phase, highPassPhase, combinedPhase;
    };
    const Point points[] = {
        {20, -0.771, -5.27, 106.79, 101.52}, {50, -0.560, -11.75, 38.64, 26.89},
        {100, -0.200, -16.22, 18.01, 1.80},  {150, -0.067, -14.12, 11.84, -2.29},
        {300, -0.001, -6.21, 5.86, -0.35},   {1000, 0.000, -1.76, 1.75, -0.01},
        {24000, 0.000, 0.0, 0.0, 0.0},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(p.hz);
        const double w = 2.0 * kPi * p.hz / 48000.0;
        const std::complex<double> e = equalizerResponse(p.hz);
        const std::complex<double> h = PhaseEqualizerDesign::highPassResponse(w);
        EXPECT_NEAR(20.0 * std::log10(std::abs(e)), p.gainDb, 0.001);
        EXPECT_NEAR(degrees(std::arg(e)), p.phase, 0.01);
        EXPECT_NEAR(degrees(std::arg(h)), p.highPassPhase, 0.005);
        EXPECT_NEAR(degrees(std::arg(h * e)), p.combinedPhase, 0.01);
    }
    const std::complex<double> dc = equalizerResponse(0.0);
    EXPECT_NEAR(20.0 * std::log10(std::abs(dc)), -0.821, 0.0005);
    EXPECT_EQ(dc.imag(), 0.0);
    EXPECT_GT(dc.real(), 0.0);

    // Above 300 Hz: H then equalizer within 0.35 degrees of the pure delay, and the
    // gain near unity (the window's ripple peaks at about 3.1e-4 near 360 Hz).
    for (double hz = 300.0; hz <= 24000.0; hz += 7.0) {
        const std::complex<double> e = equalizerResponse(hz);
        const std::complex<double> h =
            PhaseEqualizerDesign::highPassResponse(2.0 * kPi * hz / 48000.0);
        EXPECT_NEAR(std::abs(e), 1.0, 4e-4) << hz;
        EXPECT_LE(std::fabs(degrees(std::arg(h * e))), 0.35) << hz;
    }
}

// The impulse response is the table reversed in time, wherever the ring stands.
TEST(PhaseEqualizer, ImpulseResponseIsTapsReversed) {
    for (int lead : {0, 1, 511, 512, 513, 1000}) {
        SCOPED_TRACE(lead);
        PhaseEqualizer eq = freshEqualizer();
        for (int i = 0; i < lead; ++i) ASSERT_EQ(eq.process(0.0f), 0.0f);
        for (int delay = 0; delay < kLen; ++delay)
            ASSERT_EQ(eq.process(delay == 0 ? 1.0f : 0.0f), kPhaseEqualizerTaps[kLen - 1 - delay])
                << "delay " << delay;
        for (int i = 0; i < 600; ++i) ASSERT_EQ(eq.process(0.0f), 0.0f);
    }
}

// Bit-exact against the summation order the engine's numbers depend on, and close
// to an exact convolution (so the reference shares no indexing fault).
TEST(PhaseEqualizer, MatchesReferenceSummation) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> input(3000);
    for (float& v : input) v = dist(rng);

    PhaseEqualizer eq = freshEqualizer();
    for (std::size_t n = 0; n < input.size(); ++n) {
        auto at = [&](int delay) { return delay <= static_cast<int>(n) ? input[n - delay] : 0.0f; };
        float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        double exact = 0.0;
        for (int m = 0; m < kLen - 1; ++m) s[m % 4] += kPhaseEqualizerTaps[m] * at(kLen - 1 - m);
        for (int m = 0; m < kLen; ++m)
            exact += static_cast<double>(kPhaseEqualizerTaps[m]) * at(kLen - 1 - m);
        const float expected =
            ((s[3] + s[2]) + (s[1] + s[0])) - input[n] * -kPhaseEqualizerTaps[kLen - 1];

        const float y = eq.process(input[n]);
        ASSERT_EQ(y, expected) << "sample " << n;
        ASSERT_NEAR(y, exact, 1e-5) << "sample " << n;
    }
}

TEST(PhaseEqualizer, NonFiniteInputCountsAsZero) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float b : bad) {
        PhaseEqualizer withBad = freshEqualizer();
        PhaseEqualizer withZero = freshEqualizer();
        for (int i = 0; i < 1200; ++i) {
            const float x = std::sin(0.01f * static_cast<float>(i));
            const bool replace = i == 100 || i == 700;
            const float a = withBad.process(replace ? b : x);
            ASSERT_TRUE(std::isfinite(a));
            ASSERT_EQ(a, withZero.process(replace ? 0.0f : x)) << "sample " << i;
        }
    }
}

TEST(PhaseEqualizer, OverflowingResultIsReturnedAsZeroAndClears) {
    PhaseEqualizer eq = freshEqualizer();
    // A run of maximal samples drives the sums past the float range: the output is
    // 0 there, never inf or NaN.
    int zeros = 0;
    for (int i = 0; i < kLen; ++i) {
        const float y = eq.process(FLT_MAX);
        ASSERT_TRUE(std::isfinite(y)) << i;
        if (y == 0.0f) ++zeros;
    }
    EXPECT_GT(zeros, 0);
    // Once the run has left the window, silence comes out as exact silence.
    for (int i = 0; i < kLen; ++i) eq.process(0.0f);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(eq.process(0.0f), 0.0f);
}

TEST(PhaseEqualizer, ResetClearsHistoryAndPosition) {
    PhaseEqualizer eq = freshEqualizer();
    for (int i = 0; i < 777; ++i) eq.process(0.5f + 0.001f * static_cast<float>(i));
    ASSERT_NE(eq.position, 0u);
    eq.reset();
    EXPECT_EQ(eq.position, 0u);
    for (float v : eq.history) ASSERT_EQ(v, 0.0f);
    for (int delay = 0; delay < kLen; ++delay)
        ASSERT_EQ(eq.process(delay == 0 ? 1.0f : 0.0f), kPhaseEqualizerTaps[kLen - 1 - delay]);
}

TEST(PhaseEqualizer, BlockPathGivesTheSameValuesAsTheSamplePath) {
    std::mt19937 rng(7);
    std::normal_distribution<float> dist(0.0f, 0.3f);
    PhaseEqualizer one = freshEqualizer();
    PhaseEqualizer block = freshEqualizer();
    // Block lengths that cross the history's wrap at different places, with
    // non-finite samples mixed in; longer blocks than the stack line holds go
    // in pieces, and an empty block does nothing.
    for (int count : {480, 7, 480, 1, 333, 480, 480, 0, 1000, 961}) {
        std::vector<float> in(count);
        for (float& v : in) v = dist(rng);
        if (count > 0) in[count / 2] = std::numeric_limits<float>::quiet_NaN();
        std::vector<float> out = in;
        block.processBlock(out.data(), count);
        for (int i = 0; i < count; ++i) ASSERT_EQ(out[i], one.process(in[i])) << count << ", " << i;
        ASSERT_EQ(block.position, one.position);
    }
    EXPECT_EQ(std::memcmp(block.history, one.history, sizeof one.history), 0);
}

} // namespace
} // namespace OrvaneVocliss
