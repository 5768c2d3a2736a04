/*
 * Tests for the room reducer's helpers and for RoomReducer, driven one sample at a time through
 * process(sample, amount). Outputs are compared with the input delayed by 1024 samples. An exact
 * zero amount makes it idle and a plain delay. Amounts of 0.5 and 1 run the frame analysis, whose
 * progress the tests read through overlapIndex, hopCount, spectrumHistory, warming and the
 * embedded canceller. NaN or negative amounts give the dry sample. Non-finite input and overlap
 * values must end as zeros or dry output, and a synthetic reverberant room checks that the tail
 * loses more than the bursts.
 */
#include "room_reducer.h"
#include "sample_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "tests/common/test_signals.h"

namespace OrvaneVocliss {
namespace {

// Dry-path delay in samples: with nothing to remove, each output equals the input this many calls
// earlier.
constexpr std::size_t kDelay = 1024;

// Gaussian samples with standard deviation level; the same seed always gives the same vector.
std::vector<float> noise(std::size_t n, std::uint64_t seed, float level = 0.1f) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<float> g(0.0f, level);
    std::vector<float> v(n);
    for (float& x : v) x = g(rng);
    return v;
}

TEST(RoomReducerHelpers, ClampToFloatKeepsResultsFiniteAndInRange) {
    const float kMax = std::numeric_limits<float>::max();
    struct Case {
        double in;
        float out;
    };
    // Finite values beyond float range saturate to ±max, and non-finite ones become 0.
    // 3.4028234663852886e38 is FLT_MAX written as a double, so it must map to kMax exactly.
    const Case cases[] = {
        {0.5, 0.5f},
        {-0.25, -0.25f},
        {1e300, kMax},
        {-1e300, -kMax},
        {3.4028234663852886e38, kMax},
        {std::numeric_limits<double>::quiet_NaN(), 0.0f},
        {std::numeric_limits<double>::infinity(), 0.0f},
        {-std::numeric_limits<double>::infinity(), 0.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(clampToFloat(c.in), c.out) << c.in;
}

TEST(RoomReducerHelpers, FiniteComplexNeedsBothPartsFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // −1e308 is a finite double, so only an infinity or NaN in either part fails.
    EXPECT_TRUE(isFiniteComplex({1.0, -1e308}));
    EXPECT_FALSE(isFiniteComplex({inf, 0.0}));
    EXPECT_FALSE(isFiniteComplex({0.0, -inf}));
    EXPECT_FALSE(isFiniteComplex({nan, 0.0}));
    EXPECT_FALSE(isFiniteComplex({0.0, nan}));
}

struct RoomReducerFixture : ::testing::Test {
    // holder is declared first so it is constructed before room binds to what it holds. With the
    // order swapped, room would dereference a holder not yet constructed.
    RoomReducerHolder holder;
    RoomReducer& room = *holder;

    // Runs `in` through at a fixed amount; returns the outputs.
    std::vector<float> run(const std::vector<float>& in, float amount) {
        std::vector<float> out(in.size());
        // One call per sample at a single fixed amount, so warm-up and idle logic see no setting
        // changes.
        for (std::size_t i = 0; i < in.size(); ++i) out[i] = room.process(in[i], amount);
        return out;
    }
};

TEST_F(RoomReducerFixture, ExactZeroAmountOnlyDelaysBitForBit) {
    const std::vector<float> in = noise(5000, 1);
    const std::vector<float> out = run(in, 0.0f);
    // The first 1024 outputs are the zeros the delay line started with.
    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_TRUE(sameBits(out[i], i < kDelay ? 0.0f : in[i - kDelay])) << i;
    EXPECT_TRUE(room.idle);
    // No analysis ran.
    EXPECT_EQ(room.overlapIndex, 0u);
    EXPECT_EQ(room.hopCount, 0u);
    EXPECT_EQ(room.spectrumHistory.framesSeen, 0u);
}

TEST_F(RoomReducerFixture, FreshStartReproducesTheDelayedInputWhileNothingIsPredicted) {
    // The predictors stay silent for the first 33 frames; without reflections
    // the wet path is then the input delayed by 1024 samples, and a fresh
    // reducer does not warm up.
    const std::vector<float> in = noise(33 * 256, 2);
    const std::vector<float> out = run(in, 1.0f);
    EXPECT_FALSE(room.warming);
    ASSERT_EQ(room.canceller.tapCount, 0u);
    for (std::size_t i = 0; i < in.size(); ++i) {
        const float expected = i < kDelay ? 0.0f : in[i - kDelay];
        ASSERT_NEAR(out[i], expected, 1e-6f) << i;
    }
}

TEST_F(RoomReducerFixture, LeavingIdleClearsTheAnalysisAndFadesTheWetShareIn) {
    const std::vector<float> before = noise(3000, 3);
    run(before, 0.0f);
    ASSERT_TRUE(room.idle);
    const std::vector<float> in = noise(2000, 4);
    std::vector<float> all = before;
    all.insert(all.end(), in.begin(), in.end());
    for (std::size_t n = 1; n <= in.size(); ++n) {
        const float out = room.process(in[n - 1], 0.5f);
        // all joins both segments, so the expected dry sample can come from the idle stretch: the
        // delay line keeps running across the switch.
        const float dry = all[before.size() + n - 1 - kDelay];
        if (n == 1) {
            EXPECT_FALSE(room.idle);
            EXPECT_EQ(room.spectrumHistory.framesSeen, 0u); // analysis started afresh
        }
        // For n ≤ 1024 every expected sample is from the idle stretch, and the output must match
        // it bit for bit.
        if (n <= 1024)
            ASSERT_TRUE(sameBits(out, dry)) << n; // wet share 0 while the ring refills
        else
            ASSERT_NEAR(out, dry, 1e-6f) << n;
        // warming holds for calls 1 to 1503 and clears on call 1504, where warmCount stops at
        // 1503.
        EXPECT_EQ(room.warming, n < 1504) << n;
        EXPECT_EQ(room.warmCount, std::min<std::uint64_t>(n, 1503)) << n;
    }
}

TEST_F(RoomReducerFixture, InvalidAmountsGiveDryWithoutChangingTheState) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> in = noise(4000, 5);
    run(std::vector<float>(in.begin(), in.begin() + 2000), 1.0f);
    const std::uint64_t framesBefore = room.spectrumHistory.framesSeen;
    // While active: output dry, analysis continues.
    for (std::size_t i = 2000; i < 3000; ++i) {
        // Odd calls pass NaN and even ones −0.5, so both kinds of invalid amount alternate.
        const float out = room.process(in[i], i % 2 ? nan : -0.5f);
        ASSERT_TRUE(sameBits(out, in[i - kDelay])) << i;
    }
    EXPECT_FALSE(room.idle);
    EXPECT_GT(room.spectrumHistory.framesSeen, framesBefore);
    // While idle: stays idle.
    room.process(0.0f, 0.0f);
    ASSERT_TRUE(room.idle);
    for (std::size_t i = 3001; i < 3500; ++i) {
        const float out = room.process(in[i], i % 2 ? nan : -1.0f);
        ASSERT_TRUE(sameBits(out, in[i - kDelay])) << i;
    }
    EXPECT_TRUE(room.idle);
    // The 2048-slot overlap ring moved once for each of the 3000 active calls: 3000 mod 2048 =
    // 952. Neither the call that went idle nor the idle calls after it advanced it.
    EXPECT_EQ(room.overlapIndex, 3000u % 2048u); // stood still while idle
}

TEST_F(RoomReducerFixture, NonFiniteInputIsTakenAsZero) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> in = noise(3000, 6);
    in[100] = std::numeric_limits<float>::quiet_NaN();
    in[200] = inf;
    in[300] = -inf;
    for (float amount : {0.0f, 1.0f}) {
        // reset so the run at amount 1 starts from the same state as the run at 0.
        room.reset();
        const std::vector<float> out = run(in, amount);
        for (std::size_t i : {100, 200, 300}) {
            // Each bad sample reappears 1024 calls later as 0: exactly at amount 0, within
            // wet-path rounding at amount 1.
            if (amount == 0.0f)
                EXPECT_TRUE(sameBits(out[i + kDelay], 0.0f)) << i;
            else
                EXPECT_NEAR(out[i + kDelay], 0.0f, 1e-6f) << i;
        }
        for (float v : out) ASSERT_TRUE(std::isfinite(v));
    }
}

TEST_F(RoomReducerFixture, NonFiniteOverlapSampleGivesDry) {
    const std::vector<float> in = noise(3000, 7);
    run(std::vector<float>(in.begin(), in.begin() + 2000), 1.0f);
    // Poison the slot the next call reads; that call must return the dry sample bit for bit.
    room.overlapAdd[room.overlapIndex] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(sameBits(room.process(in[2000], 1.0f), in[2000 - kDelay]));
    // The slot is consumed; the next samples are wet again and finite.
    for (std::size_t i = 2001; i < 3000; ++i)
        ASSERT_NEAR(room.process(in[i], 1.0f), in[i - kDelay], 1e-6f) << i;
}

TEST_F(RoomReducerFixture, GoingIdleKeepsTheDryDelayUnbrokenAndResetReactivates) {
    const std::vector<float> in = noise(6000, 8);
    std::vector<float> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = room.process(in[i], i < 2500 ? 1.0f : 0.0f);
    EXPECT_TRUE(room.idle);
    // The delay line ran straight through the switch to idle, so every output from call 2500 on is
    // the exact delayed input.
    for (std::size_t i = 2500; i < in.size(); ++i)
        ASSERT_TRUE(sameBits(out[i], in[i - kDelay])) << i;

    room.reset();
    EXPECT_FALSE(room.idle);
    EXPECT_FALSE(room.warming);
    // The dry delay was cleared too, and no warm-up runs: the wet path only
    // holds rounding residue of the zeros before the restart.
    for (std::size_t i = 0; i < kDelay; ++i)
        ASSERT_NEAR(room.process(in[i], 1.0f), 0.0f, 1e-12f) << i;
    // Indices restart at 0 because the cleared delay line holds only samples fed since reset.
    for (std::size_t i = kDelay; i < 2 * kDelay; ++i)
        ASSERT_NEAR(room.process(in[i], 1.0f), in[i - kDelay], 1e-6f) << i;
}

// Reverberant bursts: noise bursts through a sparse random tail decaying by
// 60 dB in 0.9 s, with pauses in which only the tail sounds.
TEST_F(RoomReducerFixture, ReducesTheLateReverberationTail) {
    constexpr std::size_t kRate = 48000;
    std::mt19937_64 rng(9);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<std::size_t> tapDelay{0};
    std::vector<double> tapGain{1.0};
    // Reflections every 10 to 29 samples from 100 up to half a second, with Gaussian gains scaled
    // by 0.35 under an exponential envelope. e^−6.9 ≈ 0.001 in amplitude is reached at d = 0.9 ×
    // 48000.
    for (std::size_t d = 100; d < kRate / 2; d += 10 + rng() % 20) {
        tapDelay.push_back(d);
        tapGain.push_back(0.35 * g(rng) * std::exp(-6.9 * static_cast<double>(d) / (0.9 * kRate)));
    }
    const std::size_t length = 10 * kRate;
    std::vector<double> source(length, 0.0);
    // Each 28800-sample period has 9600 samples of noise followed by 19200 of silence.
    for (std::size_t i = 0; i < length; ++i)
        if ((i / 9600) % 3 == 0) // 200 ms on, 400 ms off
            source[i] = 0.1 * g(rng);
    std::vector<float> in(length);
    // inPause needs i % 28800 ≥ 12000, i.e. 2400 samples after a burst ends.
    std::vector<bool> inPause(length);
    for (std::size_t i = 0; i < length; ++i) {
        double acc = 0.0;
        // tapDelay ascends, so the sum can stop at the first delay beyond i.
        for (std::size_t t = 0; t < tapDelay.size() && tapDelay[t] <= i; ++t)
            acc += source[i - tapDelay[t]] * tapGain[t];
        in[i] = static_cast<float>(acc);
        // Well inside a pause: at least 50 ms after the burst ended.
        inPause[i] = (i / 9600) % 3 != 0 && i % 28800 >= 9600 + 2400;
    }
    const std::vector<float> out = run(in, 1.0f);

    double inTail = 0.0, outTail = 0.0, inBurst = 0.0, outBurst = 0.0;
    // Skips the first six seconds and pairs each input sample with the output 1024 calls later.
    for (std::size_t i = 6 * kRate; i + kDelay < length; ++i) {
        const double x = in[i];
        const double y = out[i + kDelay];
        if (inPause[i]) {
            inTail += x * x;
            outTail += y * y;
        } else if ((i / 9600) % 3 == 0) {
            inBurst += x * x;
            outBurst += y * y;
        }
    }
    // Output-to-input energy ratios in dB; negative means energy was removed.
    const double tailReduction = 10.0 * std::log10(outTail / inTail);
    const double burstReduction = 10.0 * std::log10(outBurst / inBurst);
    RecordProperty("tail_dB", std::to_string(tailReduction));
    RecordProperty("burst_dB", std::to_string(burstReduction));
    // The limiter keeps the removal gentle: about 1 dB in the tail, a few
    // tenths of a dB where the direct sound dominates.
    EXPECT_LT(tailReduction, -0.6);
    EXPECT_GT(burstReduction, -0.6);
    // The tail must lose at least 0.4 dB more than the bursts.
    EXPECT_LT(tailReduction, burstReduction - 0.4);
}

} // namespace
} // namespace OrvaneVocliss
