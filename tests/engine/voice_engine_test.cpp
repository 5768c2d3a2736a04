// The engine facade: preparation, latency, the monitor mix and its glides.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "tests/common/test_signals.h"
#include "voice_engine.h"

using namespace OrvaneVocliss;

namespace {

// Runs one channel's signal through the engine in chunks of up to 256 samples.
std::vector<float> run(VoiceEngine& engine, const std::vector<float>& in, const EngineSettings& s,
                       int chunk = 256) {
    // Both input pointers share the same samples, so a stereo engine hears the signal on both
    // channels. The second output is null and only channel 0 is collected. The last chunk may be
    // shorter than chunk.
    std::vector<float> out(in.size(), 0.0f);
    for (std::size_t pos = 0; pos < in.size(); pos += chunk) {
        const int n = static_cast<int>(std::min<std::size_t>(chunk, in.size() - pos));
        const float* inputs[2] = {in.data() + pos, in.data() + pos};
        float* outputs[2] = {out.data() + pos, nullptr};
        engine.process(inputs, outputs, n, s);
    }
    return out;
}

EngineSettings monitor(std::int32_t mode, float noiseAmount = 0.0f, float roomAmount = 0.0f) {
    // Default settings with only the monitor mode and the two reduction amounts changed.
    EngineSettings s;
    s.noiseAmount = noiseAmount;
    s.roomAmount = roomAmount;
    s.monitorMode = mode;
    return s;
}

} // namespace

TEST(VoiceEngine, PrepareChecksRateAndChannelsAsPassed) {
    struct Case {
        double rate;
        int channels;
        bool ok;
    };
    // Rates from 1000 to 1536000 Hz with one or two channels pass. The bound applies to the rate
    // as passed, so 1536000.0004 fails even though 48000.0004 is later treated as 48000. NaN and
    // infinity fail.
    const Case cases[] = {
        {999.999, 1, false},
        {1000.0, 1, true},
        {1536000.0, 1, true},
        {1536000.0004, 1, false},
        {std::numeric_limits<double>::quiet_NaN(), 1, false},
        {std::numeric_limits<double>::infinity(), 2, false},
        {48000.0, 0, false},
        {48000.0, 3, false},
    };
    for (const Case& c : cases) {
        VoiceEngine engine;
        EXPECT_EQ(engine.prepare(c.rate, c.channels), c.ok) << c.rate << " Hz, " << c.channels;
        // latencySamples is positive exactly when preparation succeeded.
        EXPECT_EQ(engine.latencySamples() > 0, c.ok);
    }
}

TEST(VoiceEngine, LatencyAndTailAt48kAreExact) {
    VoiceEngine engine;
    ASSERT_TRUE(engine.prepare(48000.0, 2));
    EXPECT_EQ(engine.latencySamples(), 2720);
    // At 48 kHz the tail exceeds the latency by 256 samples.
    EXPECT_EQ(engine.tailSamples(), 2976);
    // Rounds to 48000.000: no converters, same figures.
    ASSERT_TRUE(engine.prepare(48000.0004, 2));
    EXPECT_EQ(engine.latencySamples(), 2720);
}

TEST(VoiceEngine, TailAddsOneHopAtTheHostRate) {
    VoiceEngine engine;
    ASSERT_TRUE(engine.prepare(44100.0, 1));
    // 2720 × 44100 / 48000 is 2499 in integer division; the resampled path must report more than
    // that.
    EXPECT_GT(engine.latencySamples(), 2720 * 44100 / 48000);
    // The 256-sample difference at 48 kHz scales to 235.2 at 44.1 kHz; the test expects 236.
    EXPECT_EQ(engine.tailSamples(), 236 + engine.latencySamples());
}

TEST(VoiceEngine, FailedPreparationLeavesItEmpty) {
    VoiceEngine engine;
    ASSERT_TRUE(engine.prepare(48000.0, 2));
    // A failed prepare after a successful one drops the earlier state. Latency and tail become
    // zero, reset returns false, and process leaves the output untouched.
    EXPECT_FALSE(engine.prepare(0.0, 2));
    EXPECT_EQ(engine.latencySamples(), 0);
    EXPECT_EQ(engine.tailSamples(), 0);
    EXPECT_FALSE(engine.reset());
    float out[4] = {7, 7, 7, 7};
    float* outputs[2] = {out, nullptr};
    engine.process(nullptr, outputs, 4, EngineSettings());
    EXPECT_EQ(out[0], 7.0f);
}

TEST(VoiceEngine, NothingIsWrittenForEmptyCalls) {
    VoiceEngine engine;
    ASSERT_TRUE(engine.prepare(48000.0, 1));
    float out[4] = {7, 7, 7, 7};
    float* outputs[1] = {out};
    // A zero or negative count, or a null output array, returns without writing anything.
    engine.process(nullptr, outputs, 0, EngineSettings());
    engine.process(nullptr, outputs, -5, EngineSettings());
    engine.process(nullptr, nullptr, 4, EngineSettings());
    EXPECT_EQ(out[0], 7.0f);
    // A null input array is silence; the outputs are still written.
    engine.process(nullptr, outputs, 4, EngineSettings());
    EXPECT_EQ(out[0], 0.0f);
}

TEST(VoiceEngine, OriginalMonitorIsTheInputDelayedByTheLatency) {
    VoiceEngine engine;
    ASSERT_TRUE(engine.prepare(48000.0, 1));
    std::vector<float> in = whiteNoise(12000, 0.5f, 1);
    in[100] = 20.0f; // far beyond the frame stage's clip: the dry path keeps it
    // A chunk of 137 does not divide the 256-sample difference, so chunk edges fall at varying
    // places. The output must still be the exact delayed input.
    const std::vector<float> out = run(engine, in, monitor(kMonitorOriginal), 137);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i >= 2720 ? in[i - 2720] : 0.0f) << i;
}

TEST(VoiceEngine, ProcessedMonitorWithNoAmountsIsTheSameDelay) {
    VoiceEngine engine;
    ASSERT_TRUE(engine.prepare(48000.0, 2));
    const std::vector<float> in = whiteNoise(10000, 0.9f, 7);
    // Stereo with both amounts at zero: from sample 2720 on the processed path must be bit-exact
    // with the delayed input.
    const std::vector<float> out = run(engine, in, monitor(kMonitorProcessed));
    for (std::size_t i = 2720; i < out.size(); ++i) ASSERT_EQ(out[i], in[i - 2720]) << i;
}

TEST(VoiceEngine, RemovedMonitorCarriesOnlyTheExcessBeyondTheClip) {
    VoiceEngine engine;
    ASSERT_TRUE(engine.prepare(48000.0, 1));
    std::vector<float> in(6000, 0.0f);
    in[10] = 20.0f;
    in[20] = -0.3f;
    const std::vector<float> out = run(engine, in, monitor(kMonitorRemoved));
    // 20 at sample 10 leaves 12 in the removed monitor 2720 samples later, while −0.3 at sample 20
    // leaves nothing.
    EXPECT_FLOAT_EQ(out[2730], 12.0f);
    EXPECT_FLOAT_EQ(out[2740], 0.0f);
}

TEST(VoiceEngine, GainIsClampedAndModesAreClamped) {
    struct Case {
        float gainDb;
        std::int32_t mode;
        float expectedScale; // relative to the aligned input, in the original monitor
    };
    // NaN gain acts as 0 dB. 30 dB yields 15.848933 = 10^(24/20), so the gain tops out at 24 dB.
    // −100 dB yields 0.001 = 10^(−60/20), the floor. Mode 7 plays as the original monitor.
    const Case cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), kMonitorOriginal, 1.0f},
        {30.0f, kMonitorOriginal, 15.848933f},
        {-100.0f, kMonitorOriginal, 0.001f},
        {0.0f, 7, 1.0f},
    };
    for (const Case& c : cases) {
        VoiceEngine engine;
        ASSERT_TRUE(engine.prepare(48000.0, 1));
        EngineSettings s = monitor(c.mode);
        s.gainDb = c.gainDb;
        const std::vector<float> in = whiteNoise(4000, 0.1f, 3);
        const std::vector<float> out = run(engine, in, s);
        // Sample 3500 is past the 2720-sample latency, so its ratio to the aligned input is the
        // applied scale; the tolerance is relative to that scale.
        EXPECT_NEAR(out[3500] / in[3500 - 2720], c.expectedScale, c.expectedScale * 1e-5f);
    }
    // -1 acts as the processed monitor: no amounts, so the same delayed input.
    VoiceEngine engine;
    ASSERT_TRUE(engine.prepare(48000.0, 1));
    const std::vector<float> in = whiteNoise(4000, 0.1f, 3);
    const std::vector<float> out = run(engine, in, monitor(-1));
    EXPECT_EQ(out[3500], in[3500 - 2720]);
}

// Modes outside 0..2 take the nearest end. With both reductions on the three
// modes sound different, so a mode taken from the wrong end shows.
TEST(VoiceEngine, OutOfRangeMonitorModesTakeTheNearestEnd) {
    std::vector<float> in = whiteNoise(9600, 0.05f, 21);
    // A 220 Hz tone over noise, rendered below with noise amount 0.9 and room amount 0.5.
    for (std::size_t t = 0; t < in.size(); ++t) in[t] += tone(220.0, 48000.0, t, 0.3f);
    const auto play = [&](std::int32_t mode) {
        VoiceEngine engine;
        EXPECT_TRUE(engine.prepare(48000.0, 1));
        return run(engine, in, monitor(mode, 0.9f, 0.5f));
    };
    const std::vector<float> modes[3] = {play(kMonitorProcessed), play(kMonitorRemoved),
                                         play(kMonitorOriginal)};
    // The three reference renders must differ, or a wrong mode mapping would go unseen.
    ASSERT_NE(modes[0], modes[1]);
    ASSERT_NE(modes[1], modes[2]);
    ASSERT_NE(modes[0], modes[2]);
    const struct {
        std::int32_t mode;
        int playsAs;
    } cases[] = {{7, 2}, {3, 2}, {INT32_MAX, 2}, {-1, 0}, {INT32_MIN, 0}};
    // playsAs indexes modes: 2 is the original render and 0 the processed one. Each play uses a
    // fresh engine, so renders compare bit for bit.
    for (const auto& c : cases) EXPECT_TRUE(play(c.mode) == modes[c.playsAs]) << c.mode;
}

TEST(VoiceEngine, BypassStartsAtOnceAfterResetAndGlidesLater) {
    VoiceEngine engine;
    ASSERT_TRUE(engine.prepare(48000.0, 1));
    const std::vector<float> in = whiteNoise(4000, 0.5f, 9);
    EngineSettings s = monitor(kMonitorRemoved);
    s.bypass = true;
    s.gainDb = -20.0f; // ignored while bypassed
    // A fresh engine takes bypass at once and ignores the −20 dB gain: the delayed input comes out
    // unscaled.
    std::vector<float> out = run(engine, in, s);
    EXPECT_EQ(out[3000], in[3000 - 2720]);

    // Removed monitor of a clean, aligned path is silence; bypass then fades in
    // the aligned input with the 20 ms glide.
    ASSERT_TRUE(engine.reset());
    std::vector<float> ones(48000, 0.25f);
    EngineSettings removed = monitor(kMonitorRemoved);
    out = run(engine, std::vector<float>(ones.begin(), ones.begin() + 4096), removed);
    // After 4096 constant samples, the removed monitor of this clean aligned path is exactly 0.
    EXPECT_EQ(out[4095], 0.0f);
    EngineSettings bypass = removed;
    bypass.bypass = true;
    // 960 samples are 20 ms at 48 kHz. After one glide time constant the output is 0.25 × (1 −
    // e^−1) ≈ 0.158, within ±0.002.
    out = run(engine, std::vector<float>(ones.begin(), ones.begin() + 960), bypass);
    // After 20 ms the old mode still weighs about e^-1.
    EXPECT_NEAR(out[959], 0.25f * (1.0f - std::exp(-1.0f)), 0.002f);
}

TEST(VoiceEngine, MonoEngineTouchesOnlyTheFirstChannel) {
    VoiceEngine engine;
    ASSERT_TRUE(engine.prepare(48000.0, 1));
    float in0[64] = {}, out0[64], pv0[64], nv0[64];
    float sentinel[64];
    for (float& v : sentinel) v = 42.0f;
    const float* inputs[2] = {in0, nullptr};
    // The second slots of outputs and both side-output arrays share one sentinel buffer; a mono
    // engine must leave every 42 in place.
    float* outputs[2] = {out0, sentinel};
    float* pv[2] = {pv0, sentinel};
    float* nv[2] = {nv0, sentinel};
    engine.process(inputs, outputs, 64, EngineSettings(), pv, nv);
    for (float v : sentinel) ASSERT_EQ(v, 42.0f);
}

TEST(VoiceEngine, SideOutputsAreProcessedVoiceAndNonVoiceEstimate) {
    // 48128 = 188 × 256 samples of very quiet noise, fed in whole 256-sample blocks with both side
    // outputs requested.
    const std::vector<float> in = whiteNoise(48128, 0.003f, 11);
    struct Run {
        std::vector<float> out, pv, nv;
    };
    auto render = [&](float noiseAmount, float roomAmount) {
        VoiceEngine engine;
        EXPECT_TRUE(engine.prepare(48000.0, 1));
        Run r{std::vector<float>(in.size()), std::vector<float>(in.size()),
              std::vector<float>(in.size())};
        const EngineSettings s = monitor(kMonitorProcessed, noiseAmount, roomAmount);
        for (std::size_t pos = 0; pos < in.size(); pos += 256) {
            const float* inputs[1] = {in.data() + pos};
            float* outputs[1] = {r.out.data() + pos};
            float* pvs[1] = {r.pv.data() + pos};
            float* nvs[1] = {r.nv.data() + pos};
            engine.process(inputs, outputs, 256, s, pvs, nvs);
        }
        return r;
    };
    const Run cleaned = render(1.0f, 1.0f);
    const Run untouched = render(0.0f, 0.0f);
    double inPower = 0.0, nvPower = 0.0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        // In the processed monitor the main output equals the processed-voice side output sample
        // for sample.
        ASSERT_EQ(cleaned.out[i], cleaned.pv[i]) << i;
        // The estimate is the aligned input minus the fully denoised voice,
        // whatever the amounts.
        ASSERT_EQ(cleaned.nv[i], untouched.nv[i]) << i;
        // After half a second, the non-voice estimate must carry more than a fifth of the aligned
        // input's power.
        if (i >= 24000) {
            inPower += double(in[i - 2720]) * in[i - 2720];
            nvPower += double(cleaned.nv[i]) * cleaned.nv[i];
        }
    }
    EXPECT_GT(nvPower, 0.2 * inPower);
}

TEST(VoiceEngine, OtherRatesKeepProcessedAndDryAligned) {
    // With no amounts the processed path is the input through both converters:
    // it must match the input delayed by the reported latency better than at
    // any neighbouring whole-sample delay.
    for (double rate : {1000.0, 8000.0, 22050.0, 44100.0, 96000.0, 192000.0}) {
        VoiceEngine engine;
        ASSERT_TRUE(engine.prepare(rate, 1)) << rate;
        const int latency = engine.latencySamples();
        // 0.4 s of signal plus the latency; scoring skips the first 0.1 s after the latency.
        const int n = static_cast<int>(rate * 0.4) + latency;
        std::vector<float> in(n);
        for (int i = 0; i < n; ++i) {
            double v = 0.0;
            // Three sines at 0.013, 0.037 and 0.071 cycles per sample with distinct phases, so
            // every rate sees the same normalized content.
            for (double k : {0.013, 0.037, 0.071}) v += 0.2 * std::sin(2 * M_PI * k * i + k * 10);
            in[i] = static_cast<float>(v);
        }
        const std::vector<float> out = run(engine, in, monitor(kMonitorProcessed));
        auto residual = [&](int lag) {
            double power = 0.0;
            for (int i = latency + static_cast<int>(rate * 0.1); i < n; ++i) {
                // A positive lag compares the output with older input, a negative one with newer.
                const double e = out[i] - in[i - latency - lag];
                power += e * e;
            }
            return power;
        };
        double dry = 0.0;
        for (int i = latency + static_cast<int>(rate * 0.1); i < n; ++i)
            dry += double(in[i - latency]) * in[i - latency];
        const double atLatency = residual(0);
        // At the reported latency the residual must stay under 5% of the signal power and below
        // the residual at shifts of ±1 and ±2.
        EXPECT_LT(atLatency, dry * 0.05) << rate << " Hz";
        for (int lag : {-2, -1, 1, 2})
            EXPECT_LT(atLatency, residual(lag)) << rate << " Hz, lag " << lag;
    }
}

TEST(VoiceEngine, NonFiniteInputNeverReachesTheOutput) {
    VoiceEngine engine;
    ASSERT_TRUE(engine.prepare(44100.0, 1));
    std::vector<float> in = whiteNoise(8000, 0.2f, 1);
    // At 44.1 kHz the converters run as well; a NaN every 97 samples plus one infinity.
    for (std::size_t i = 0; i < in.size(); i += 97) in[i] = std::numeric_limits<float>::quiet_NaN();
    in[5] = std::numeric_limits<float>::infinity();
    // The same engine runs all three modes without reset, so a bad value kept in its state would
    // show in a later mode.
    for (std::int32_t mode : {0, 1, 2}) {
        const std::vector<float> out = run(engine, in, monitor(mode, 1.0f, 1.0f));
        for (float v : out) ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(VoiceEngine, WarmUpIsSharedBetweenEnginesOnManyThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&ok] {
            VoiceEngine engine;
            if (engine.prepare(48000.0, 2) && engine.latencySamples() == 2720) ++ok;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 4);
}
