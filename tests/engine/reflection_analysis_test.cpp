/*
 * Tests how ReflectionCanceller analyses a block and turns what it finds into taps. The first
 * tests check the 8192-point transform tables and fft8192 on the canceller's fftBuffer. Next come
 * the pruned transforms, the power gate, peak finding, rounding and the two sort orders, each
 * checked alone. The last tests cover pitch masking, the analysis and decision schedule, and tap
 * management. Tests either drive process() with noise or write the public state (inputRing,
 * samplesSeen, clock, lastDecision, candidates, taps) by hand and then call analyze() or process()
 * again.
 */
#include "reflection_canceller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fft8192_partial.h"
#include "tests/common/test_signals.h"

namespace OrvaneVocliss {
namespace {

using Canceller = ReflectionCanceller;
// Transform length, 8192: bitReverse[1] == 4096 below is 1 reversed over 13 bits. kPoints / 2 is
// the highest bin of a real input's half spectrum.
constexpr std::size_t kPoints = Canceller::kFftSize;

// Feeds until the call that runs the next analysis has returned.
void runToNextAnalysis(Canceller& c, WhiteNoise& noise) {
    // A do-while, so a canceller that has just analysed still moves on to the next analysis
    // instead of returning at once. Both inputs of process() get the same sample.
    do {
        const float x = noise.nextFloat();
        c.process(x, x);
    } while (c.sinceAnalysis != 0);
}

TEST(ReflectionFft, TablesAndTransformProperties) {
    auto c = std::make_unique<Canceller>();
    EXPECT_EQ(c->bitReverse[1], 4096u);
    EXPECT_EQ(c->bitReverse[kPoints - 1], kPoints - 1);
    EXPECT_EQ(c->twiddles[0].re, 1.0);
    EXPECT_EQ(c->twiddles[0].im, 0.0);
    // cos(-pi/2) worked out at run time is a tiny nonzero value, not 0. Bin 2048 must hold that
    // same value, which the EXPECT_NE below also pins.
    volatile double quarterTurn = -M_PI / 2; // run-time cos, like the table's
    EXPECT_EQ(c->twiddles[2048].re, std::cos(quarterTurn));
    EXPECT_NE(c->twiddles[2048].re, 0.0);
    EXPECT_EQ(c->twiddles[2048].im, -1.0);

    // Unit impulse: 1 in every bin.
    for (auto& z : c->fftBuffer) z = {0.0, 0.0};
    // A unit impulse transforms to exactly 1 + 0i in every bin, with no rounding.
    c->fftBuffer[0] = {1.0, 0.0};
    fft8192(*c, false);
    for (std::size_t k = 0; k < kPoints; ++k) {
        ASSERT_EQ(c->fftBuffer[k].re, 1.0) << k;
        ASSERT_EQ(c->fftBuffer[k].im, 0.0) << k;
    }

    // Bin 0 is the plain sum; forward then inverse gives the input back.
    WhiteNoise noise(7, 1.0);
    std::vector<Complex> input(kPoints);
    double sum = 0.0;
    for (std::size_t n = 0; n < kPoints; ++n) {
        input[n] = {noise.nextFloat(), noise.nextFloat()};
        sum += input[n].re;
        c->fftBuffer[n] = input[n];
    }
    fft8192(*c, false);
    EXPECT_NEAR(c->fftBuffer[0].re, sum, 1e-11);
    // The inverse includes the 1/8192 scaling, since its output is compared straight with the
    // input.
    fft8192(*c, true);
    for (std::size_t n = 0; n < kPoints; ++n) {
        ASSERT_NEAR(c->fftBuffer[n].re, input[n].re, 1e-14) << n;
        ASSERT_NEAR(c->fftBuffer[n].im, input[n].im, 1e-14) << n;
    }

    // A real symmetric spectrum gives a real result.
    for (std::size_t k = 0; k <= kPoints / 2; ++k) c->fftBuffer[k] = {std::exp(-0.001 * k), 0.0};
    // Mirrors bins 1..4095 into 8191..4097. Bins 0 and 4096 are their own mirrors, so the spectrum
    // is Hermitian and its inverse is real.
    for (std::size_t k = 1; k < kPoints / 2; ++k) c->fftBuffer[kPoints - k] = c->fftBuffer[k];
    fft8192(*c, true);
    for (std::size_t n = 0; n < kPoints; ++n) ASSERT_LT(std::fabs(c->fftBuffer[n].im), 1e-15) << n;
}

// The analysis computes its spectra with pruned transforms; they must give the
// very values of the full transform.
TEST(ReflectionAnalysis, SpectraMatchTheFullTransformExactly) {
    auto c = std::make_unique<Canceller>();
    auto ref = std::make_unique<Canceller>();
    WhiteNoise noise(99, 0.1);
    std::vector<float> history;
    // A few impulses add exact zeros and repeats to the block.
    for (int i = 0; i < 8640; ++i) {
        const float x = (i % 997 == 0) ? 0.5f : (i % 13 == 0 ? 0.0f : noise.nextFloat());
        history.push_back(x);
        c->process(x, x);
    }
    // Exactly one analysis has run. The clock advances by 0.01 per analysis, and the first
    // analysis comes on call 8640.
    ASSERT_EQ(c->clock, 0.01);

    std::vector<double> x(kPoints);
    // The analysed block is the last 8192 samples fed in.
    for (std::size_t n = 0; n < kPoints; ++n) x[n] = history[history.size() - kPoints + n];
    for (std::size_t n = 0; n < kPoints; ++n)
        ref->fftBuffer[n] = {((n == 0 ? x[n] - 0.0 : x[n] - 0.97 * x[n - 1])) * ref->window[n],
                             0.0};
    fft8192(*ref, false);
    std::vector<double> power(kPoints / 2 + 1), logMagnitude(kPoints / 2 + 1);
    double largest = 0.0;
    for (std::size_t k = 0; k <= kPoints / 2; ++k) {
        const Complex z = ref->fftBuffer[k];
        power[k] = z.re * z.re + z.im * z.im;
        logMagnitude[k] = std::hypot(z.re, z.im);
        largest = std::max(largest, logMagnitude[k]);
    }
    // Magnitudes are floored at 1e-6 of the largest one, and never below 1e-15, before the natural
    // log. Without the floor a zero bin would give log(0).
    const double floor = std::max(1e-15, 1e-6 * largest);
    for (auto& m : logMagnitude) m = std::log(std::max(floor, m));
    for (std::size_t k = 0; k <= kPoints / 2; ++k) {
        ASSERT_EQ(c->powerSpectrum[k], power[k]) << k;
        ASSERT_EQ(c->logMagnitude[k], logMagnitude[k]) << k;
    }

    // Inverts a real half spectrum after mirroring it. For the power spectrum this gives the
    // autocorrelation; for the log magnitude it gives the real cepstrum.
    auto inverseOf = [&](const std::vector<double>& half) {
        for (std::size_t k = 0; k <= kPoints / 2; ++k) ref->fftBuffer[k] = {half[k], 0.0};
        for (std::size_t k = 1; k < kPoints / 2; ++k)
            ref->fftBuffer[kPoints - k] = ref->fftBuffer[k];
        fft8192(*ref, true);
    };
    inverseOf(power);
    // Lag 0 normalises the autocorrelation and is clamped to 1e-24 against an all-zero block.
    // Stored lag a is lag a + 95.
    const double r0 = std::max(ref->fftBuffer[0].re, 1e-24);
    for (std::size_t a = 0; a < Canceller::kLags; ++a)
        ASSERT_EQ(c->autocorrelation[a], ref->fftBuffer[a + 95].re / r0) << a;

    inverseOf(logMagnitude);
    // One update from zeroed statistics. The expected values keep the same decay * 0.0 + fresh * v
    // form, so they round exactly as the canceller does. Quefrency slot d is quefrency d + 384.
    const double fresh = 1.0 - c->cepstrumDecay;
    for (std::size_t d = 0; d < Canceller::kQuefrencies; ++d) {
        const double v = ref->fftBuffer[d + 384].re;
        ASSERT_TRUE(c->allowed[d]); // noise: nothing masked
        ASSERT_EQ(c->cepstrumMean[d], c->cepstrumDecay * 0.0 + fresh * v) << d;
        ASSERT_EQ(c->cepstrumSquare[d], c->cepstrumDecay * 0.0 + fresh * (v * v)) << d;
        ASSERT_EQ(c->cepstrumWeight[d], fresh) << d;
    }
}

// Both lane widths of the partial transforms (the wide one only where the CPU
// has it) against the full transform, bit for bit.
template <class V>
void checkPartialTransforms(Canceller& c, Canceller& ref) {
    using namespace Fft8192Partial;
    // Input comes through a callback, source(n), rather than a buffer. Slots 100 and 101 hold +0.0
    // and -0.0. memcmp tells these apart where == would not, so a sign-of-zero difference fails
    // the test.
    std::vector<double> x(kPoints);
    WhiteNoise noise(21);
    for (double& v : x) v = noise.next();
    x[100] = 0.0;
    x[101] = -0.0;
    const auto source = [&x](std::uint64_t n) { return x[n]; };
    for (std::size_t n = 0; n < kPoints; ++n) ref.fftBuffer[n] = {x[n], 0.0};
    fft8192(ref, false);
    const Planes p = planesOf(c.fftBuffer);
    // The four-lane path exists only when built with ORVANE_REFLECTION_AVX. Without it this branch
    // runs nothing, and the test calling it with Quad is skipped instead.
    if constexpr (V::kLanes == 4) {
#ifdef ORVANE_REFLECTION_AVX
        forwardWide(p, c.bitReverse, c.twiddles, source);
#endif
    } else {
        forwardSteps<V>(p, c.bitReverse, c.twiddles, source);
    }
    for (std::size_t k = 0; k <= kHalfPoints; ++k) {
        ASSERT_EQ(std::memcmp(&p.re[k], &ref.fftBuffer[k].re, sizeof(double)), 0) << k;
        ASSERT_EQ(std::memcmp(&p.im[k], &ref.fftBuffer[k].im, sizeof(double)), 0) << k;
    }

    // A real, mirrored spectrum back: the real parts of all outputs below 4096.
    std::vector<double> half(kHalfPoints + 1);
    for (double& v : half) v = noise.next();
    for (std::size_t k = 0; k <= kHalfPoints; ++k) ref.fftBuffer[k] = {half[k], 0.0};
    for (std::size_t k = 1; k < kHalfPoints; ++k) ref.fftBuffer[kPoints - k] = ref.fftBuffer[k];
    fft8192(ref, true);
    // Gives bin n of the mirrored spectrum from its half: for n = 5000 it returns half[3192].
    const auto mirrored = [&half](std::uint64_t n) {
        return half[n <= kHalfPoints ? n : kPoints - n];
    };
    if constexpr (V::kLanes == 4) {
#ifdef ORVANE_REFLECTION_AVX
        inverseWide(p, c.bitReverse, c.twiddles, mirrored);
        finishInverseWide(p, c.twiddles, 0, 0);
        finishInverseWide(p, c.twiddles, 1, kHalfPoints - 1);
#endif
    } else {
        // The inverse runs all stages but the last, then finishes with two calls. Only the real
        // parts of outputs 0..4095 are checked.
        stagesBeforeLast<true, V>(p, c.bitReverse, c.twiddles, mirrored);
        finishInverseSteps<V>(p, c.twiddles, 0, 0);
        finishInverseSteps<V>(p, c.twiddles, 1, kHalfPoints - 1);
    }
    for (std::size_t n = 0; n < kHalfPoints; ++n)
        ASSERT_EQ(std::memcmp(&p.re[n], &ref.fftBuffer[n].re, sizeof(double)), 0) << n;
}

TEST(ReflectionAnalysis, TwoLanePartialTransformsGiveTheFullTransformsBits) {
    auto c = std::make_unique<Canceller>();
    auto ref = std::make_unique<Canceller>();
    checkPartialTransforms<Fft8192Partial::Pair>(*c, *ref);
}

TEST(ReflectionAnalysis, FourLanePartialTransformsGiveTheFullTransformsBits) {
#ifdef ORVANE_REFLECTION_AVX
    // Builds with the wide path can still run on a CPU without AVX, so the check is made at run
    // time too.
    if (!Fft8192Partial::kHasAvx) GTEST_SKIP() << "no AVX on this CPU";
    auto c = std::make_unique<Canceller>();
    auto ref = std::make_unique<Canceller>();
    checkPartialTransforms<Fft8192Partial::Quad>(*c, *ref);
#else
    GTEST_SKIP() << "built without the four-lane path";
#endif
}

// The gate takes a quick sum first; blocks within a hair of the threshold are
// decided by the mean square summed in slot order. One sample is tuned in
// single steps so that the block's energy crosses the threshold.
TEST(ReflectionAnalysis, PowerGateAtTheThresholdFollowsTheSumInSlotOrder) {
    auto c = std::make_unique<Canceller>();
    // 8191 samples at 0.999 of the threshold amplitude fall short. Slot 0 is tuned so that the
    // exact mean square reaches 9e-6, then swept from 40 steps below to about 40 above.
    const float level = std::sqrt(9e-6f) * 0.999f;
    double rest = 0.0;
    for (std::size_t i = 1; i < kPoints; ++i) rest += static_cast<double>(level) * level;
    float tuned = static_cast<float>(std::sqrt(9e-6 * 8192.0 - rest));
    for (int k = 0; k < 40; ++k) tuned = std::nextafter(tuned, 0.0f);
    int passed = 0, blocked = 0;
    for (int k = 0; k < 80; ++k, tuned = std::nextafter(tuned, 1.0f)) {
        for (std::size_t i = 0; i < kPoints; ++i) c->inputRing[i] = i == 0 ? tuned : level;
        double energy = 0.0;
        for (float x : c->inputRing) energy += static_cast<double>(x) * static_cast<double>(x);
        // Written as "not below", so a mean square exactly at the threshold opens the gate.
        const bool open = !(energy / 8192.0 < 9e-6);
        // The ring counts as full, so only the gate decides whether analyze() advances the clock.
        c->samplesSeen = kPoints;
        const double before = c->clock;
        c->analyze();
        ASSERT_EQ(c->clock != before, open) << k;
        (open ? passed : blocked) += 1;
    }
    // Both outcomes must occur, so the sweep really crosses the threshold.
    EXPECT_GT(passed, 0);
    EXPECT_GT(blocked, 0);
}

// A block whose two sums fall on opposite sides of the threshold: 4096 samples
// near it, one tuned sample, then 4095 samples of 2^-29. Their squares, 2^-58,
// are a quarter of a unit in the last place of the sum in slot order, which
// drops them, and a whole unit of each interleaved quarter sum, which keeps
// them. The tuned sample is the largest that keeps the sum in slot order below
// the threshold: the interleaved sums alone would open the gate there.
TEST(ReflectionAnalysis, PowerGateFollowsTheSumInSlotOrderWhereTheInterleavedSumsDisagree) {
    auto c = std::make_unique<Canceller>();
    const double threshold = 9e-6;
    const float level = static_cast<float>(std::sqrt(2.0 * threshold) * (1.0 - 1e-7));
    const float small = std::ldexp(1.0f, -29);
    const auto fill = [&](float tuned) {
        for (std::size_t i = 0; i < kPoints; ++i)
            c->inputRing[i] = i < kPoints / 2 ? level : (i == kPoints / 2 ? tuned : small);
    };
    const auto slotOrderOpens = [&] {
        double energy = 0.0;
        for (float x : c->inputRing) energy += static_cast<double>(x) * static_cast<double>(x);
        return !(energy / 8192.0 < threshold);
    };
    const auto interleavedOpens = [&] {
        double partial[4] = {0.0, 0.0, 0.0, 0.0};
        for (std::size_t i = 0; i < kPoints; ++i)
            partial[i % 4] += static_cast<double>(c->inputRing[i]) * c->inputRing[i];
        return !(((partial[0] + partial[1]) + (partial[2] + partial[3])) / 8192.0 < threshold);
    };
    const auto analysisRuns = [&] {
        c->samplesSeen = kPoints;
        const double before = c->clock;
        c->analyze();
        return c->clock != before;
    };

    double bulk = 0.0;
    for (std::size_t i = 0; i < kPoints / 2; ++i) bulk += static_cast<double>(level) * level;
    float tuned = static_cast<float>(std::sqrt(threshold * 8192.0 - bulk));
    // Step down until the slot-order sum closes the gate. The next loop steps up until one more
    // step would open it. tuned ends as the largest closing value.
    for (fill(tuned); slotOrderOpens(); fill(tuned)) tuned = std::nextafter(tuned, 0.0f);
    for (fill(std::nextafter(tuned, 1.0f)); !slotOrderOpens(); fill(std::nextafter(tuned, 1.0f)))
        tuned = std::nextafter(tuned, 1.0f);

    fill(tuned);
    ASSERT_FALSE(slotOrderOpens());
    // Guards the setup: if the interleaved sum also closes the gate here, the test proves nothing.
    ASSERT_TRUE(interleavedOpens()) << "the block no longer separates the two sums";
    EXPECT_FALSE(analysisRuns());
    fill(std::nextafter(tuned, 1.0f));
    ASSERT_TRUE(slotOrderOpens());
    EXPECT_TRUE(analysisRuns());
}

TEST(ReflectionAnalysis, FindPeaks) {
    struct Case {
        std::vector<double> values;
        std::vector<std::uint64_t> expected;
    };
    const Case cases[] = {
        {{0, 1, 1, 1, 0}, {2}},
        {{0, 1, 1, 0}, {1}},
        {{0, 1, 2, 2, 3, 0}, {4}},
        {{0, 1, 1}, {}},
        {{}, {}},
        {{5}, {}},
        {{2, 1, 0, 1, 0, 3, 3, 3, 3, 1, 4}, {3, 6}},
        {{1, 1, 1, 1}, {}},
        {{0, 2, 1, 2, 1, 2, 1}, {1, 3, 5}},
    };
    auto c = std::make_unique<Canceller>();
    for (const Case& test : cases) {
        // Peak indices go into c->peaks and the count is returned. The cases show the rules. An
        // end element is never a peak. A plateau reports the lower middle index: 5..8 gives 6,
        // 1..2 gives 1. A plateau that rises further on is no peak.
        const std::uint64_t n = c->findPeaks(test.values.data(), test.values.size());
        EXPECT_EQ(std::vector<std::uint64_t>(c->peaks, c->peaks + n), test.expected);
    }
}

TEST(ReflectionAnalysis, RoundHalfEven) {
    const std::pair<double, std::uint64_t> cases[] = {
        {0.0, 0},   {0.5, 0},   {1.5, 2},   {2.5, 2}, {2.4999999, 2},          {2.5000001, 3},
        {19.5, 20}, {22.5, 22}, {28.5, 28}, {3.7, 4}, {1e9 + 0.5, 1000000000},
    };
    // Exact halves go to the even neighbour (0.5 to 0, 2.5 to 2, 19.5 to 20). Everything else
    // rounds to nearest.
    for (const auto& [x, expected] : cases) EXPECT_EQ(roundHalfEven(x), expected) << x;
}

TEST(ReflectionAnalysis, SortOrdersBreakTies) {
    auto c = std::make_unique<Canceller>();
    c->score[500] = 0.1;
    c->score[900] = 0.1;
    c->score[700] = 0.2;
    // Higher score first, and at equal score the higher index first. An element never precedes
    // itself, as a strict ordering for sorting requires.
    EXPECT_TRUE(c->compareByScore(900, 500));
    EXPECT_FALSE(c->compareByScore(500, 900));
    EXPECT_TRUE(c->compareByScore(700, 900));
    EXPECT_FALSE(c->compareByScore(900, 900));

    c->candidates[3].gain = 0.2;
    c->candidates[7].gain = -0.2;
    c->candidates[5].gain = -0.25;
    // Larger |gain| first, regardless of sign, so -0.25 precedes 0.2. At equal |gain| the lower
    // index goes first, the opposite tie rule to compareByScore.
    EXPECT_TRUE(c->compareByGain(3, 7));
    EXPECT_FALSE(c->compareByGain(7, 3));
    EXPECT_TRUE(c->compareByGain(5, 3));
    EXPECT_FALSE(c->compareByGain(3, 3));
}

// Pulse train with a period of 100 samples: the pitch mask covers the
// harmonics 100, 200, ... 2700 with the rounded 1.5 % half-widths.
TEST(ReflectionAnalysis, PitchHarmonicsAreMasked) {
    auto c = std::make_unique<Canceller>();
    for (int i = 0; i < 8640; ++i) c->process(i % 100 == 0 ? 0.5f : 0.0f, 0.0);
    ASSERT_EQ(c->clock, 0.01);

    std::vector<bool> expected(Canceller::kQuefrencies, true);
    // Half-widths of h = 1300 .. 2700; 19 below. Exact halves go to the even neighbour.
    const int widths[] = {20, 21, 22, 24, 26, 27, 28, 30, 32, 33, 34, 36, 38, 39, 40};
    // Harmonics 100..2700. A quefrency slot d is masked when |d + 384 - h| <= w. Harmonics below
    // 384 - 19 mask no slot.
    for (int h = 100; h < 100 + 2641; h += 100) {
        // Below 1300 the width is 19. From 1300 it is 1.5 % of h rounded half-even: 2700 gives
        // 40.5, which becomes 40.
        const int w = h < 1300 ? 19 : widths[(h - 1300) / 100];
        for (int d = 0; d < static_cast<int>(Canceller::kQuefrencies); ++d)
            if (std::abs(d + 384 - h) <= w) expected[d] = false;
    }
    for (std::size_t d = 0; d < Canceller::kQuefrencies; ++d)
        ASSERT_EQ(c->allowed[d], expected[d]) << d;
}

TEST(ReflectionAnalysis, NothingHappensBeforeTheFillOrBelowThePowerGate) {
    auto c = std::make_unique<Canceller>();
    WhiteNoise loud(3, 0.1);
    for (int i = 0; i < 8639; ++i) {
        const float x = loud.nextFloat();
        c->process(x, x);
    }
    EXPECT_EQ(c->clock, 0.0);
    // samplesSeen stops at the ring size, 8192, while the analysis still waits for call 8640.
    EXPECT_EQ(c->samplesSeen, 8192u);
    EXPECT_EQ(c->cepstrumWeight[0], 0.0);
    runToNextAnalysis(*c, loud);
    EXPECT_EQ(c->clock, 0.01);

    // Quiet input: once it fills the ring (mean square below 9e-6), the clock
    // stops and the statistics stay exactly as they were.
    WhiteNoise quiet(4, 0.005);
    for (int i = 0; i < 8192; ++i) {
        const float x = quiet.nextFloat();
        c->process(x, x);
    }
    const double clock = c->clock;
    std::vector<double> mean(c->cepstrumMean, c->cepstrumMean + Canceller::kQuefrencies);
    std::vector<double> weight(c->cepstrumWeight, c->cepstrumWeight + Canceller::kQuefrencies);
    // sinceAnalysis keeps cycling while the gate is shut, so these calls return, but no analysis
    // changes any state.
    for (int i = 0; i < 20; ++i) runToNextAnalysis(*c, quiet);
    EXPECT_EQ(c->clock, clock);
    EXPECT_EQ(std::vector<double>(c->cepstrumMean, c->cepstrumMean + Canceller::kQuefrencies),
              mean);
    EXPECT_EQ(std::vector<double>(c->cepstrumWeight, c->cepstrumWeight + Canceller::kQuefrencies),
              weight);
}

TEST(ReflectionAnalysis, DecisionSchedule) {
    auto c = std::make_unique<Canceller>();
    WhiteNoise noise(11, 0.1);
    std::vector<int> decisions;
    int analyses = 0;
    double lastDecision = 0.0;
    while (analyses < 280) {
        runToNextAnalysis(*c, noise);
        // Calls that return before the first analysis has run are not counted.
        if (c->clock == 0.0) continue;
        ++analyses;
        if (c->lastDecision != lastDecision) {
            decisions.push_back(analyses);
            lastDecision = c->lastDecision;
        }
    }
    // The first decision comes at analysis 100 (clock 1.0). Later gaps are 25 or 26 analyses.
    EXPECT_EQ(decisions, (std::vector<int>{100, 125, 150, 175, 200, 226, 252, 278}));
}

// A canceller whose ring is full of noise, with its clock well past the first
// decision, so that the state of the decision can be set up by hand.
class ReflectionDecision : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 8192; ++i) {
            const float x = noise.nextFloat();
            c->process(x, x);
        }
        // Clock at 5 seconds and lastDecision at 0, so a decision is due at the next analysis.
        c->clock = 5.0;
        c->lastDecision = 0.0;
    }

    // Runs the next analysis with no cepstral evidence, so that it makes no pick,
    // and forces it to decide.
    void decideWithoutPicks() {
        // Stops one call short of an analysis, so the fields set below are in place when it runs.
        while (c->sinceAnalysis != Canceller::kAnalysisInterval - 1) {
            const float x = noise.nextFloat();
            c->process(x, x);
        }
        std::fill(std::begin(c->cepstrumMean), std::end(c->cepstrumMean), 0.0);
        std::fill(std::begin(c->cepstrumSquare), std::end(c->cepstrumSquare), 0.0);
        std::fill(std::begin(c->cepstrumWeight), std::end(c->cepstrumWeight), 0.0);
        // A decision made a full second earlier forces this analysis to decide. The assertion
        // after it confirms that one ran.
        c->lastDecision = c->clock - 1.0;
        const float x = noise.nextFloat();
        c->process(x, x);
        ASSERT_EQ(c->lastDecision, c->clock);
    }

    void addConfirmed(std::uint64_t lag, double gain) {
        // A candidate with three hits, seen at the current clock. SingleCandidateKeepsItsGain
        // shows two hits is not yet confirmed.
        c->candidates[c->candidateCount++] = {lag, 3, c->clock, gain};
    }

    std::unique_ptr<Canceller> c = std::make_unique<Canceller>();
    WhiteNoise noise{21, 0.1};
};

TEST_F(ReflectionDecision, GainBudgetSharesHalfOverTheFourStrongest) {
    // The four strongest have |gain| 0.28, 1.12 in all. Sharing 0.5 among them scales each to 0.28
    // * 0.5 / 1.12 = 0.125, and each keeps its sign.
    addConfirmed(500, 0.28);
    addConfirmed(700, -0.28);
    addConfirmed(900, 0.12); // weakest of five: no tap
    addConfirmed(1100, 0.28);
    addConfirmed(1300, 0.28);
    decideWithoutPicks();
    ASSERT_EQ(c->tapCount, 4u);
    // Taps are created in the order of the sort: |gain| descending, ties by index.
    const std::uint64_t lags[] = {500, 700, 1100, 1300};
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(c->taps[t].lagSamples, lags[t]);
        EXPECT_DOUBLE_EQ(c->taps[t].targetGain, lags[t] == 700 ? -0.125 : 0.125);
        // New taps start at zero current gain and move towards the target later.
        EXPECT_EQ(c->taps[t].currentGain, 0.0);
    }
    EXPECT_EQ(c->taps[4].lagSamples, 0u);
}

TEST_F(ReflectionDecision, SingleCandidateKeepsItsGain) {
    addConfirmed(1000, -0.2);
    addConfirmed(1200, 0.2);
    c->candidates[1].hits = 2; // not yet confirmed
    decideWithoutPicks();
    ASSERT_EQ(c->tapCount, 1u);
    EXPECT_EQ(c->taps[0].lagSamples, 1000u);
    // A lone confirmed candidate keeps its gain unscaled.
    EXPECT_EQ(c->taps[0].targetGain, -0.2);
}

TEST_F(ReflectionDecision, UnseenCandidateDropsOutAtTheThirdDecision) {
    addConfirmed(1000, 0.2);
    decideWithoutPicks();
    ASSERT_EQ(c->tapCount, 1u);
    // Decisions 0.25 .. 0.26 apart, with the candidate not seen again.
    for (int i = 0; i < 2; ++i) {
        // 24 analyses plus the one in decideWithoutPicks make 25, so successive decisions are
        // about 0.25 s apart.
        for (int k = 0; k < 24; ++k) runToNextAnalysis(*c, noise);
        decideWithoutPicks();
        ASSERT_EQ(c->tapCount, 1u);
        EXPECT_EQ(c->taps[0].targetGain, 0.2) << i;
    }
    for (int k = 0; k < 24; ++k) runToNextAnalysis(*c, noise);
    decideWithoutPicks();
    ASSERT_EQ(c->tapCount, 1u);
    // The tap stays in the list with a zero target.
    EXPECT_EQ(c->taps[0].targetGain, 0.0);
}

TEST_F(ReflectionDecision, FadedTapsAreRemovedAndTheRestClosesUp) {
    // The taps whose second value is 1e-11 and 0.0 are removed. The other two move down in order,
    // and the freed slots are zeroed.
    c->taps[0] = {600, 0.1, 0.0};
    c->taps[1] = {800, 1e-11, 0.0};
    c->taps[2] = {1000, -0.2, 0.0};
    c->taps[3] = {1200, 0.0, 0.0};
    c->tapCount = 4;
    decideWithoutPicks();
    ASSERT_EQ(c->tapCount, 2u);
    EXPECT_EQ(c->taps[0].lagSamples, 600u);
    EXPECT_EQ(c->taps[1].lagSamples, 1000u);
    for (int t = 2; t < 4; ++t) {
        EXPECT_EQ(c->taps[t].lagSamples, 0u);
        EXPECT_EQ(c->taps[t].currentGain, 0.0);
        EXPECT_EQ(c->taps[t].targetGain, 0.0);
    }
}

TEST_F(ReflectionDecision, FullTapListLeavesANewCandidateWithoutTap) {
    // Every slot already holds a tap, each with no candidate behind it.
    for (std::uint64_t t = 0; t < Canceller::kMaxTaps; ++t) c->taps[t] = {2700 + t, 0.01, 0.0};
    c->tapCount = Canceller::kMaxTaps;
    addConfirmed(1000, 0.2);
    decideWithoutPicks();
    ASSERT_EQ(c->tapCount, Canceller::kMaxTaps);
    for (std::uint64_t t = 0; t < Canceller::kMaxTaps; ++t) {
        EXPECT_EQ(c->taps[t].lagSamples, 2700 + t);
        // The existing taps keep their lags but get a zero target. The new candidate gets no tap.
        EXPECT_EQ(c->taps[t].targetGain, 0.0);
    }
}

// White noise with one echo: the echo's quefrency becomes a candidate, is
// confirmed at the third decision and gets a tap; picks stay apart.
class ReflectionEcho : public ::testing::Test {
protected:
    float next() {
        const double dry = noise.nextFloat();
        // The read comes before the write, so the echo is the dry sample from 1000 calls earlier,
        // at gain 0.3.
        const double wet = dry + 0.3 * delay[position];
        delay[position] = dry;
        position = (position + 1) % delay.size();
        return static_cast<float>(wet);
    }

    std::unique_ptr<Canceller> c = std::make_unique<Canceller>();
    WhiteNoise noise{5, 0.1};
    std::vector<double> delay = std::vector<double>(1000, 0.0);
    std::size_t position = 0;
};

TEST_F(ReflectionEcho, EchoIsConfirmedAtTheThirdDecision) {
    int analyses = 0;
    std::vector<std::uint64_t> tapCounts;
    double lastDecision = 0.0;
    // 175 analyses cover the decisions at 100, 125, 150 and 175.
    while (analyses < 175) {
        do {
            const float x = next();
            c->process(x, x);
        } while (c->sinceAnalysis != 0);
        if (c->clock == 0.0) continue;
        ++analyses;
        if (c->lastDecision != lastDecision) {
            lastDecision = c->lastDecision;
            tapCounts.push_back(c->tapCount);
            // Picks of one decision lie more than 37 quefrency samples apart.
            std::vector<std::uint64_t> seen;
            // Candidates seen at this very clock are the picks of this decision.
            for (std::uint64_t i = 0; i < c->candidateCount; ++i)
                if (c->candidates[i].lastSeen == c->clock)
                    seen.push_back(c->candidates[i].lagSamples);
            EXPECT_LE(seen.size(), 4u);
            for (std::size_t a = 0; a < seen.size(); ++a)
                for (std::size_t b = a + 1; b < seen.size(); ++b)
                    EXPECT_GT(seen[a] > seen[b] ? seen[a] - seen[b] : seen[b] - seen[a], 37u);
        }
    }
    // The tap appears at the third decision and remains at the fourth.
    EXPECT_EQ(tapCounts, (std::vector<std::uint64_t>{0, 0, 1, 1}));
    ASSERT_EQ(c->tapCount, 1u);
    EXPECT_EQ(c->taps[0].lagSamples, 1000u);
    // The echo was added at gain 0.3, and the target must come out within 0.03 of 0.28.
    EXPECT_NEAR(c->taps[0].targetGain, 0.28, 0.03);
    bool found = false;
    for (std::uint64_t i = 0; i < c->candidateCount; ++i) {
        if (c->candidates[i].lagSamples == 1000) {
            found = true;
            EXPECT_EQ(c->candidates[i].hits, 3u);
        }
    }
    EXPECT_TRUE(found);
}

} // namespace
} // namespace OrvaneVocliss
