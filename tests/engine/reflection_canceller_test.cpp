/*
 * Unit tests that drive ReflectionCanceller one sample at a time through process(x, d) and read
 * its public state directly. That state covers the coefficients and the window, twiddle and
 * bit-reverse tables set at construction, the taps (lag, current gain, target gain), the power and
 * cross estimates, and the ring and schedule counters. Tests that plant taps by hand pass 0 as the
 * first argument. The echo tests pass the same signal as both arguments and let the canceller find
 * the lag itself. Each test builds its own instance, so no state carries from one test to another.
 */
#include "reflection_canceller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "tests/common/test_signals.h"

namespace OrvaneVocliss {
namespace {

using Canceller = ReflectionCanceller;

TEST(ReflectionCanceller, ConstructionSetsCoefficientsAndTables) {
    auto c = std::make_unique<Canceller>();
    // Each coefficient is a one-pole factor: 1 − e^(−1/480) gives a 480-sample time constant.
    // Exact equality requires the constructor to compute it the same way.
    EXPECT_EQ(c->estimateCoef, 1.0 - std::exp(-1.0 / 480.0));
    EXPECT_EQ(c->cepstrumDecay, std::exp(-1.0 / 150.0));
    EXPECT_EQ(c->tapSlew, 1.0 - std::exp(-1.0 / 4800.0));
    // The window has period 8192: 0 at index 0, 1 at 4096 and 0.5 at 2048, with index 1 mirroring
    // index 8191.
    EXPECT_EQ(c->window[0], 0.0);
    EXPECT_EQ(c->window[4096], 1.0);
    EXPECT_DOUBLE_EQ(c->window[2048], 0.5);
    EXPECT_EQ(c->window[1], c->window[8191]);
    EXPECT_EQ(c->tapCount, 0u);
    EXPECT_EQ(c->candidateCount, 0u);
    EXPECT_EQ(c->clock, 0.0);
}

TEST(ReflectionCanceller, WithoutTapsTheResultIsTheInput) {
    auto c = std::make_unique<Canceller>();
    c->estimatePower = 1.0;
    c->estimateCross = 0.5;
    WhiteNoise noise(1, 0.1);
    for (int i = 0; i < 4800; ++i) {
        const double d = noise.next();
        // With no taps nothing is subtracted, so the result must equal d exactly, not just
        // closely.
        ASSERT_EQ(c->process(0.0f, d), d);
    }
    // Tiny values are flushed to exactly 0.
    EXPECT_EQ(c->process(0.0f, 1e-31), 0.0);
    // The estimates must decay rather than track the 0.01-power noise. 4800 calls at the
    // 480-sample time constant shrink the starting 1.0 by e^−10 ≈ 4.5e−5, under the bound.
    EXPECT_LT(c->estimatePower, 1e-4);
    EXPECT_LT(c->estimateCross, 1e-4);
}

// One tap of constant gain on a constant input: a positive gain settles at
// d / (1 + c) with g = 1; an anti-correlated estimate is not subtracted.
TEST(ReflectionCanceller, ProjectionGainOfOneConstantTap) {
    struct Case {
        double gain;
        double expected;
    };
    for (const Case& test : {Case{0.2, 0.25}, Case{-0.2, 0.3}}) {
        auto c = std::make_unique<Canceller>();
        // Setting current and target gain equal keeps the slew out of this test, which the final
        // check on currentGain confirms.
        c->taps[0] = {10, test.gain, test.gain};
        c->tapCount = 1;
        double result = 0.0;
        for (int i = 0; i < 48000; ++i) {
            // For c = 0.2 the result settles at 0.3 / 1.2 = 0.25. For c = −0.2 the cross estimate
            // stays at or below 0, nothing is subtracted, and the result stays 0.3.
            result = c->process(0.0f, 0.3);
            if (test.gain < 0) {
                ASSERT_LE(c->estimateCross, 0.0);
            }
        }
        EXPECT_NEAR(result, test.expected, 1e-9) << test.gain;
        EXPECT_EQ(c->taps[0].currentGain, test.gain);
        EXPECT_EQ(c->clock, 0.0); // silent input: no analysis past the gate
    }
}

TEST(ReflectionCanceller, TapGainSlewsTowardItsTarget) {
    auto c = std::make_unique<Canceller>();
    // Starting at 0 with target 0.4, 4800 calls are one tapSlew time constant, so the gain reaches
    // (1 − e^−1) × 0.4 ≈ 0.253.
    c->taps[0] = {100, 0.0, 0.4};
    c->tapCount = 1;
    for (int i = 0; i < 4800; ++i) c->process(0.0f, 0.0);
    EXPECT_NEAR(c->taps[0].currentGain, (1.0 - std::exp(-1.0)) * 0.4, 1e-9);
}

TEST(ReflectionCanceller, NonFiniteValuesDoNotCirculate) {
    auto c = std::make_unique<Canceller>();
    c->taps[0] = {1, 0.2, 0.2};
    c->tapCount = 1;
    for (int i = 0; i < 100; ++i) c->process(0.0f, 0.1);
    // An infinite d must not be kept. The result, the history slot just written (one behind
    // outputIndex in the 4096 ring) and both estimates become 0, so the next call is finite.
    EXPECT_EQ(c->process(0.0f, std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_EQ(c->outputHistory[(c->outputIndex + 4095) % 4096], 0.0);
    EXPECT_EQ(c->estimatePower, 0.0);
    EXPECT_EQ(c->estimateCross, 0.0);
    const double next = c->process(0.0f, 0.1);
    EXPECT_TRUE(std::isfinite(next));
}

TEST(ReflectionCanceller, AnalysisScheduleAndCounters) {
    auto c = std::make_unique<Canceller>();
    WhiteNoise noise(2, 0.1);
    // 8640 = 18 × 480 is the first multiple of 480 not below 8192, since 17 × 480 = 8160 falls
    // short. The loop stops one call before the next analysis at 9120.
    for (int call = 1; call <= 9119; ++call) {
        const float x = static_cast<float>(noise.next());
        c->process(x, x);
        // sinceAnalysis wraps every 480 calls, samplesSeen saturates at 8192, and the two write
        // indices wrap at 8192 and 4096.
        ASSERT_EQ(c->sinceAnalysis, static_cast<std::uint64_t>(call % 480));
        ASSERT_EQ(c->samplesSeen, static_cast<std::uint64_t>(std::min(call, 8192)));
        ASSERT_EQ(c->inputIndex, static_cast<std::uint64_t>(call % 8192));
        ASSERT_EQ(c->outputIndex, static_cast<std::uint64_t>(call % 4096));
        // The first analysis past the fill test runs in call 8640, the next in 9120.
        ASSERT_EQ(c->clock, call < 8640 ? 0.0 : 0.01) << call;
    }
}

// Noise with a single echo of 0.3 after 1000 samples; the canceller's result
// is compared with the echo-free signal.
TEST(ReflectionCanceller, RemovesASingleEcho) {
    auto c = std::make_unique<Canceller>();
    WhiteNoise noise(3, 0.1);
    std::vector<double> dry;
    double before = 0.0;
    double after = 0.0;
    // Only the last of the five seconds is scored; 0.03 of the echo energy is about −15.2 dB.
    const int total = 48000 * 5;
    for (int i = 0; i < total; ++i) {
        dry.push_back(noise.next());
        const double wet = dry[i] + (i >= 1000 ? 0.3 * dry[i - 1000] : 0.0);
        const double result = c->process(static_cast<float>(wet), wet);
        if (i >= total - 48000) {
            before += (wet - dry[i]) * (wet - dry[i]);
            after += (result - dry[i]) * (result - dry[i]);
        }
    }
    ASSERT_EQ(c->tapCount, 1u);
    EXPECT_EQ(c->taps[0].lagSamples, 1000u);
    // Echo energy down by more than 15 dB (the gains stop at 0.28).
    EXPECT_LT(after, 0.03 * before);
}

// A harmonic, voice-like signal whose pitch glides: the echo still gets its tap.
TEST(ReflectionCanceller, FindsTheEchoOfAVoicedSignal) {
    auto c = std::make_unique<Canceller>();
    const int total = 48000 * 4;
    std::vector<double> dry(total);
    GlidingVoice voice{48000.0, 150.0, 40.0, 20, 3.0};
    WhiteNoise noise(4, 0.01);
    for (int i = 0; i < total; ++i) {
        dry[i] = 0.1 * voice.next(i) + noise.next();
        const double wet = dry[i] + (i >= 1000 ? 0.3 * dry[i - 1000] : 0.0);
        c->process(static_cast<float>(wet), wet);
    }
    ASSERT_GE(c->tapCount, 1u);
    bool found = false;
    // Accepts any tap whose lag lies within two samples of 1000 and whose target gain exceeds 0.1.
    for (std::uint64_t t = 0; t < c->tapCount; ++t)
        if (c->taps[t].lagSamples >= 998 && c->taps[t].lagSamples <= 1002 &&
            c->taps[t].targetGain > 0.1)
            found = true;
    EXPECT_TRUE(found);
}

TEST(ReflectionCanceller, ResetAfterUseBehavesLikeNew) {
    auto used = std::make_unique<Canceller>();
    auto fresh = std::make_unique<Canceller>();
    WhiteNoise noise(5, 0.1);
    std::vector<double> dry, wet;
    for (int i = 0; i < 48000 * 3; ++i) {
        dry.push_back(noise.next());
        wet.push_back(dry[i] + (i >= 700 ? 0.3 * dry[i - 700] : 0.0));
        used->process(static_cast<float>(wet[i]), wet[i]);
    }
    // Three seconds with an echo at lag 700 leave candidates behind, so reset has real state to
    // clear.
    ASSERT_GT(used->candidateCount, 0u);
    used->reset();
    // The tables built at construction must come through reset unchanged, byte for byte.
    EXPECT_EQ(std::memcmp(used->window, fresh->window, sizeof(fresh->window)), 0);
    EXPECT_EQ(std::memcmp(used->twiddles, fresh->twiddles, sizeof(fresh->twiddles)), 0);
    EXPECT_EQ(std::memcmp(used->bitReverse, fresh->bitReverse, sizeof(fresh->bitReverse)), 0);
    EXPECT_EQ(used->candidateCount, 0u);
    EXPECT_EQ(used->tapCount, 0u);
    EXPECT_EQ(used->clock, 0.0);
    EXPECT_EQ(used->cepstrumMean[100], 0.0);
    // From here the used and the fresh canceller must give bit-identical results for identical
    // input.
    for (int i = 0; i < 48000 * 3; ++i)
        ASSERT_EQ(used->process(static_cast<float>(wet[i]), wet[i]),
                  fresh->process(static_cast<float>(wet[i]), wet[i]))
            << i;
    EXPECT_EQ(used->tapCount, fresh->tapCount);
}

} // namespace
} // namespace OrvaneVocliss
