// The 48 kHz frame stage: delays, the reference path, the noise mix with its
// residual give-back, the downsampler hand-over, and that the denoiser's
// output lines up with the dry signal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "chain_test_support.h"
#include "channel_chain.h"
#include "tests/common/test_signals.h"
#include "denormal_guard.h"

namespace OrvaneVocliss {
namespace {

std::vector<float> noiseAndTones(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> dist(0.0f, 0.05f);
    std::vector<float> x(n);
    for (std::size_t t = 0; t < n; ++t)
        x[t] = dist(rng) + tone(220.0, 48000.0, t, 0.2f) + tone(1730.0, 48000.0, t, 0.1f);
    return x;
}

// Feeds whole frames straight into the frame stage; returns frameOut and frameRef.
void runFrames(ChannelChain& chain, const std::vector<float>& in, std::vector<float>& out,
               std::vector<float>& ref) {
    out.assign(in.size(), 0.0f);
    ref.assign(in.size(), 0.0f);
    for (std::size_t start = 0; start + kEngineFrameSize <= in.size(); start += kEngineFrameSize) {
        for (int i = 0; i < kEngineFrameSize; ++i) chain.pushSample(in[start + i]);
        for (int i = 0; i < kEngineFrameSize; ++i) {
            out[start + i] = chain.frameOut[i];
            ref[start + i] = chain.frameRef[i];
        }
    }
}

float delayed(const std::vector<float>& x, std::size_t t, std::size_t delay) {
    return t >= delay ? x[t - delay] : 0.0f;
}

TEST(ChannelFrame, ZeroAmountsDelayTheFrameInputBy2240Exactly) {
    auto chain = preparedChain(48000.0);
    chain->setAmounts(0.0f, 0.0f);
    std::vector<float> in = noiseAndTones(30 * kEngineFrameSize, 1);
    in[5000] = 0.9f; // an impulse keeps its height
    std::vector<float> out, ref;
    runFrames(*chain, in, out, ref);
    for (std::size_t t = 0; t < in.size(); ++t)
        ASSERT_EQ(out[t], delayed(in, t, 2240)) << "sample " << t;
    EXPECT_EQ(out[7240], 0.9f);
}

// The reference is the scaled, equalized denoiser output, delayed by the room
// reducer's 1024 samples, whatever the amounts.
TEST(ChannelFrame, ReferenceIsTheEqualizedDenoiserOutputDelayed1024) {
    const std::vector<float> in = noiseAndTones(40 * kEngineFrameSize, 2);

    // The same denoiser and equalizer, run outside the chain.
    std::vector<float> equalized(in.size());
    {
        auto denoiser = Denoiser::create();
        ASSERT_NE(denoiser, nullptr);
        PhaseEqualizer eq{};
        eq.reset();
        float buf[kEngineFrameSize];
        for (std::size_t start = 0; start < in.size(); start += kEngineFrameSize) {
            for (int i = 0; i < kEngineFrameSize; ++i) buf[i] = in[start + i] * 32768.0f;
            denoiser->processFrame(buf, buf);
            for (int i = 0; i < kEngineFrameSize; ++i)
                equalized[start + i] = eq.process(sanitize(buf[i] * 3.0517578125e-05f));
        }
    }

    const struct { float noise, room; } amounts[] = {{0.0f, 0.0f}, {1.0f, 0.7f}};
    for (const auto& a : amounts) {
        SCOPED_TRACE(testing::Message() << "noise " << a.noise << " room " << a.room);
        auto chain = preparedChain(48000.0);
        chain->setAmounts(a.noise, a.room);
        std::vector<float> out, ref;
        runFrames(*chain, in, out, ref);
        for (std::size_t t = 0; t < in.size(); ++t) {
            const float y = delayed(equalized, t, 1024);
            const float dry = delayed(in, t, 1024 + 1216);
            // Formed as (y - dry) + dry: equal to y up to one rounding.
            ASSERT_EQ(ref[t], (y - dry) + dry) << "sample " << t;
            ASSERT_NEAR(ref[t], y, 1e-6f) << "sample " << t;
        }
    }
}

// After the glide the noise mix and room mix sit e^-1 of the way from a new
// target per 960 samples.
TEST(ChannelFrame, AmountsGlideWithA20MillisecondTimeConstant) {
    auto chain = preparedChain(48000.0);
    chain->setAmounts(1.0f, 1.0f);
    chain->setAmounts(0.0f, 0.0f);
    const std::vector<float> in = noiseAndTones(2 * kEngineFrameSize, 3);
    std::vector<float> out, ref;
    runFrames(*chain, in, out, ref);
    EXPECT_NEAR(chain->noiseMixCur, std::exp(-1.0f), 1e-3f);
    EXPECT_NEAR(chain->roomMixCur, std::exp(-1.0f), 1e-3f);
    EXPECT_GT(chain->roomMixCur, 0.0f);
}

// With denormals flushed, as the engine runs, a float glide toward 0 would stop
// at the smallest normal float: room reduction switched off must still end at
// exactly 0 and let the reducer idle (and cost nothing) within a second.
TEST(ChannelFrame, GlidesTowardZeroLandAndTheRoomReducerIdlesAgain) {
    DenormalGuard flush;
    auto chain = preparedChain(48000.0);
    chain->setAmounts(0.8f, 0.5f);
    const std::vector<float> second = noiseAndTones(100 * kEngineFrameSize, 6);
    std::vector<float> out, ref;
    runFrames(*chain, second, out, ref);
    ASSERT_FALSE(chain->room->idle);

    chain->setAmounts(0.0f, 0.0f);
    runFrames(*chain, second, out, ref);
    EXPECT_EQ(chain->roomMixCur, 0.0f);
    EXPECT_EQ(chain->noiseMixCur, 0.0f);
    EXPECT_TRUE(chain->room->idle);
}

// Drives updateResidualBlend with a steady tone and a removed part of fixed
// relative power; returns the final blend.
double settleBlend(ChannelChain& chain, double removedRatio, int samples) {
    const double k = std::sqrt(removedRatio);
    double blend = -1.0;
    for (int t = 0; t < samples; ++t) {
        const float dry = tone(1000.0, 48000.0, t, 0.5f);
        const float ref = static_cast<float>(dry * (1.0 - k));
        blend = chain.updateResidualBlend(dry, ref);
    }
    return blend;
}

TEST(ResidualBlend, GivesBackAQuarterOnlyWhileLittleIsRemoved) {
    const struct {
        double ratio, blend;
    } cases[] = {{0.0, 0.25},      {0.001, 0.25}, {0.0025, 0.25},
                 {0.01375, 0.125}, {0.025, 0.0},  {0.1, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        auto chain = std::make_unique<ChannelChain>();
        EXPECT_NEAR(settleBlend(*chain, c.ratio, 96000), c.blend, 2e-3);
    }
}

TEST(ResidualBlend, SilenceEndsTheGiveBack) {
    auto chain = std::make_unique<ChannelChain>();
    ASSERT_NEAR(settleBlend(*chain, 0.0, 48000), 0.25, 1e-6);
    EXPECT_GT(chain->updateResidualBlend(0.0f, 0.0f), 0.2);
    double blend = 1.0;
    for (int t = 0; t < 20000; ++t) blend = chain->updateResidualBlend(0.0f, 0.0f);
    EXPECT_EQ(blend, 0.0);
    EXPECT_EQ(chain->leak, 0.0);
    EXPECT_LT(chain->dryPower, 1e-12);
}

// Rises with a 5 ms time constant, falls with an 80 ms one.
TEST(ResidualBlend, RisesFastAndFallsSlowly) {
    auto chain = std::make_unique<ChannelChain>();
    ASSERT_NEAR(settleBlend(*chain, 0.1, 48000), 0.0, 1e-9);
    // Removal stops: the removed power decays (10 ms) below -26 dB after about
    // 1770 samples; 730 samples later the blend is within e^-3 of 0.25.
    EXPECT_GT(settleBlend(*chain, 0.0, 2500), 0.23);

    ASSERT_NEAR(settleBlend(*chain, 0.0, 48000), 0.25, 1e-6);
    // Removal resumes: the target is 0 after ~140 samples, then 3840 samples
    // take the blend to about e^-1 of where it was.
    const double blend = settleBlend(*chain, 0.1, 140 + 3840);
    EXPECT_NEAR(blend, 0.25 * std::exp(-1.0), 0.012);
}

// The denoiser's own input high-pass (float32, as the denoiser runs it).
class DenoiserHighPass {
public:
    float process(float x) {
        const float y = x + mem[0];
        mem[0] = mem[1] + (-2.0f * x - (-1.99599f) * y);
        mem[1] = 1.0f * x - 0.996f * y;
        return y;
    }

private:
    float mem[2] = {0.0f, 0.0f};
};

// A denoiser that removes nothing but applies its high-pass: once equalized,
// content from 150 Hz up leaves a removed part far below -26 dB, so the whole
// quarter is given back; at 50 Hz the phase error is too large for that.
TEST(ResidualBlend, EqualizedHighPassCountsAsNoRemovalFrom150Hz) {
    const struct {
        double f1, f2;
        bool givesBack;
    } cases[] = {
        {150.0, 1000.0, true}, {300.0, 3000.0, true}, {1000.0, 8000.0, true}, {50.0, 60.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f1 << " Hz + " << c.f2 << " Hz");
        auto chain = std::make_unique<ChannelChain>();
        DenoiserHighPass hp;
        PhaseEqualizer eq{};
        eq.reset();
        std::vector<float> dryLine(256, 0.0f);
        std::size_t pos = 0;
        double blend = 0.0;
        for (int t = 0; t < 96000; ++t) {
            const float x = tone(c.f1, 48000.0, t, 0.3f) + tone(c.f2, 48000.0, t, 0.2f);
            const float y = eq.process(hp.process(x));
            const float dry = dryLine[pos];
            dryLine[pos] = x;
            pos = (pos + 1) % dryLine.size();
            blend = chain->updateResidualBlend(dry, y);
        }
        if (c.givesBack) {
            EXPECT_LT(chain->removedPower / chain->dryPower, 0.0025);
            EXPECT_NEAR(blend, 0.25, 1e-6);
        } else {
            EXPECT_EQ(blend, 0.0);
        }
    }
}

// Speech from the system's synthesizer at 48 kHz, scaled to half range.
// Empty when the tools are missing.
std::vector<float> speechSample() {
    const std::string base =
        testing::TempDir() + "channel_frame_speech_" + std::to_string(getpid());
    const std::string wav = base + ".wav";
    const std::string raw = base + ".f32";
    const std::string cmd =
        "espeak-ng -v en-us -s 155 -w '" + wav +
        "' 'The quick brown fox jumps over the lazy dog. She sells sea shells by the sea "
        "shore, while a gentle voice reads numbers: one, two, three, four.' && sox '" +
        wav + "' -r 48000 -e floating-point -b 32 -c 1 -t raw '" + raw + "'";
    std::vector<float> x;
    if (std::system(cmd.c_str()) == 0) {
        if (FILE* f = std::fopen(raw.c_str(), "rb")) {
            float v;
            while (std::fread(&v, sizeof v, 1, f) == 1) x.push_back(0.5f * v);
            std::fclose(f);
        }
    }
    std::remove(wav.c_str());
    std::remove(raw.c_str());
    return x;
}

double removedToDryDb(const std::vector<float>& in, const std::vector<float>& ref, std::size_t lag,
                      std::size_t from) {
    double dryEnergy = 0.0, removedEnergy = 0.0;
    for (std::size_t t = from; t < ref.size(); ++t) {
        const double dry = in[t - lag];
        const double removed = dry - ref[t];
        dryEnergy += dry * dry;
        removedEnergy += removed * removed;
    }
    return 10.0 * std::log10(removedEnergy / dryEnergy);
}

class ChannelFrameSpeech : public testing::Test {
protected:
    static void SetUpTestSuite() { speech = new std::vector<float>(speechSample()); }
    static void TearDownTestSuite() {
        delete speech;
        speech = nullptr;
    }
    void SetUp() override {
        ASSERT_GT(speech->size(), 48000u * 5) << "espeak-ng and sox are needed (scripts/setup.sh)";
    }
    static std::vector<float>* speech;
};
std::vector<float>* ChannelFrameSpeech::speech = nullptr;

// Clean speech at full noise reduction: the denoiser keeps nearly all of it, so
// dry minus reference is far below the dry signal, but only if both are
// aligned to the sample. One frame off in either direction leaves the removed
// signal as strong as the dry one.
TEST_F(ChannelFrameSpeech, DenoisedSpeechLinesUpWithTheDrySignal) {
    auto chain = preparedChain(48000.0);
    chain->setAmounts(1.0f, 0.0f);
    const std::vector<float>& in = *speech;
    std::vector<float> ref(in.size());
    for (std::size_t t = 0; t < in.size(); ++t) chain->processSample(in[t], &ref[t]);

    const std::size_t from = 2720 + 480 + 24000;
    const double aligned = removedToDryDb(in, ref, 2720, from);
    EXPECT_LT(aligned, -20.0);
    for (std::size_t lag : {2720u - 480u, 2720u + 480u})
        EXPECT_GT(removedToDryDb(in, ref, lag, from), -3.0) << "lag " << lag;
    for (std::size_t lag : {2719u, 2721u})
        EXPECT_GT(removedToDryDb(in, ref, lag, from), aligned + 10.0) << "lag " << lag;
}

// The noise mix moves the output from the dry signal towards the reference;
// the give-back withholds at most a quarter of that: out - dry = n (1 - b)(ref - dry).
TEST_F(ChannelFrameSpeech, NoiseMixWithholdsUpToAQuarterOfTheRemoval) {
    for (float amount : {1.0f, 0.25f}) {
        SCOPED_TRACE(amount);
        const float n = noiseMixCurve(amount);
        auto chain = preparedChain(48000.0);
        chain->setAmounts(amount, 0.0f);
        std::vector<float> in(speech->begin(), speech->begin() + 200 * kEngineFrameSize);
        std::vector<float> out, ref;
        runFrames(*chain, in, out, ref);
        double lowest = 1.0, highest = 0.0;
        int checked = 0;
        for (std::size_t t = 2240; t < in.size(); ++t) {
            const double dry = in[t - 2240];
            const double toward = double(ref[t]) - dry;
            if (std::fabs(toward) < 1e-3) continue;
            const double share = (double(out[t]) - dry) / toward / n;
            ASSERT_GT(share, 0.75 - 1e-3) << "sample " << t;
            ASSERT_LT(share, 1.0 + 1e-3) << "sample " << t;
            lowest = std::min(lowest, share);
            highest = std::max(highest, share);
            ++checked;
        }
        EXPECT_GT(checked, 10000);
        EXPECT_LT(lowest, 0.76);  // full give-back where little is removed
        EXPECT_GT(highest, 0.99); // none where much is removed
    }
}

// Downsampler pairs swapped in after a 44.1 kHz preparation; a frame goes
// straight into the frame stage.
TEST(ChannelFrame, DownsamplerFailuresDropTheFrame) {
    const struct {
        const char* what;
        spx_uint32_t processedRate, referenceRate;
        bool fails;
    } cases[] = {
        {"matching pair", 44100, 44100, false},
        {"processed cannot take the frame", 2000000, 44100, true},
        {"reference cannot take the frame", 44100, 2000000, true},
        {"counts differ", 44100, 22050, true},
        {"frames that yield nothing", 40, 40, false},
    };
    const std::vector<float> in = noiseAndTones(3 * kEngineFrameSize, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto chain = preparedChain(44100.0);
        chain->setAmounts(0.5f, 0.0f);
        chain->downsamplerProcessed = makeResampler(48000, c.processedRate);
        chain->downsamplerReference = makeResampler(48000, c.referenceRate);
        // Twins show what the chain's converters should have produced.
        ResamplerPtr twin = makeResampler(48000, c.processedRate);
        std::uint64_t produced = 0;
        for (int frame = 0; frame < 3; ++frame) {
            for (int i = 0; i < kEngineFrameSize; ++i)
                chain->pushSample(in[frame * kEngineFrameSize + i]);
            spx_uint32_t inLen = kEngineFrameSize, outLen = kDownsamplerOutCapacity;
            static float scratch[kDownsamplerOutCapacity];
            speex_resampler_process_float(twin.get(), 0, chain->frameOut, &inLen, scratch, &outLen);
            produced += outLen;
        }
        EXPECT_EQ(chain->failed, c.fails);
        if (c.fails)
            EXPECT_EQ(chain->fifoCount, 449u);
        else
            EXPECT_EQ(chain->fifoCount, 449u + produced);
    }
}

// When the processed downsampler fails, the reference one is left untouched.
TEST(ChannelFrame, ReferenceDownsamplerIsNotRunAfterTheFirstFails) {
    auto chain = preparedChain(44100.0);
    chain->downsamplerProcessed = makeResampler(48000, 2000000);
    chain->downsamplerReference = makeResampler(48000, 44100);
    const std::vector<float> in = noiseAndTones(kEngineFrameSize, 5);
    for (float x : in) chain->pushSample(x);
    ASSERT_TRUE(chain->failed);

    ResamplerPtr fresh = makeResampler(48000, 44100);
    static float a[kDownsamplerOutCapacity], b[kDownsamplerOutCapacity];
    spx_uint32_t inA = kEngineFrameSize, outA = kDownsamplerOutCapacity;
    spx_uint32_t inB = kEngineFrameSize, outB = kDownsamplerOutCapacity;
    speex_resampler_process_float(chain->downsamplerReference.get(), 0, in.data(), &inA, a, &outA);
    speex_resampler_process_float(fresh.get(), 0, in.data(), &inB, b, &outB);
    ASSERT_EQ(outA, outB);
    for (spx_uint32_t j = 0; j < outA; ++j) ASSERT_EQ(a[j], b[j]) << j;
}

TEST(ChannelFrame, FrameIntoAFullQueueIsDroppedWhole) {
    auto chain = preparedChain(48000.0);
    while (chain->fifoCount < kFifoCapacity) chain->pushOutput(0.0f, 0.0f);
    const std::uint64_t write = chain->fifoWrite;
    for (int i = 0; i < kEngineFrameSize; ++i) chain->pushSample(0.1f);
    EXPECT_TRUE(chain->failed);
    EXPECT_EQ(chain->fifoCount, kFifoCapacity);
    EXPECT_EQ(chain->fifoWrite, write);
}

} // namespace
} // namespace OrvaneVocliss
