// Host-rate side of one channel: preparation, reset, the per-sample path, the
// output queue and the dry delay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "chain_test_support.h"
#include "channel_chain.h"
#include "tests/common/test_signals.h"

namespace OrvaneVocliss {
namespace {

// Non-finite inputs used throughout to check that every path turns NaN and infinity into finite
// values.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// noiseMixCurve is checked against a table of amount-to-mix pairs; interior points allow 1e-6 of
// error, and the table starts at 0 and ends at 1.
TEST(SampleMath, NoiseMixCurveFollowsItsTable) {
    const struct {
        float amount, mix;
    } cases[] = {{0.0f, 0.0f},       {0.1f, 0.499312f},  {0.25f, 0.822995f},
                 {0.35f, 0.911787f}, {0.5f, 0.969347f},  {0.6f, 0.985136f},
                 {0.8f, 0.997016f},  {0.85f, 0.998180f}, {1.0f, 1.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(noiseMixCurve(c.amount), c.mix, 1e-6) << "amount " << c.amount;
    // The endpoints are compared exactly rather than within tolerance, so amount 0 must give no
    // mix and amount 1 the full mix.
    EXPECT_EQ(noiseMixCurve(0.0f), 0.0f);
    EXPECT_EQ(noiseMixCurve(1.0f), 1.0f);
}

// clamp01 and sanitize both map NaN and both infinities to 0. Only clamp01 limits finite values to
// [0, 1]. sanitize leaves every finite value unchanged, including 3e38 and the denormal 1e-40.
TEST(SampleMath, Clamp01AndSanitizeHandleNonFiniteValues) {
    const struct {
        float x, clamped, sanitized;
    } cases[] = {{kNaN, 0.0f, 0.0f},   {kInf, 0.0f, 0.0f},      {-kInf, 0.0f, 0.0f},
                 {-0.5f, 0.0f, -0.5f}, {1.5f, 1.0f, 1.5f},      {0.3f, 0.3f, 0.3f},
                 {3e38f, 1.0f, 3e38f}, {1e-40f, 1e-40f, 1e-40f}};
    for (const auto& c : cases) {
        EXPECT_EQ(clamp01(c.x), c.clamped) << c.x;
        EXPECT_EQ(sanitize(c.x), c.sanitized) << c.x;
    }
}

// Each rate has its expected prefill, for example 480 at 48 kHz and 449 at 44.1 kHz. After prepare
// the queue holds exactly that many samples, with the write index at the prefill and the read
// index at 0.
TEST(ChannelChain, PrepareSetsConvertersAndPrefillForTheRate) {
    const struct {
        double rate;
        std::int32_t prefill;
    } cases[] = {{48000.0, 480}, {44100.0, 449}, {96000.0, 968},
                 {22050.0, 229}, {1000.0, 18},   {1536000.0, 15368}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        auto chain = preparedChain(c.rate);
        EXPECT_EQ(chain->prefill, c.prefill);
        // Converters are created only when the host rate differs from the 48 kHz frame rate.
        const bool converted = c.rate != 48000.0;
        EXPECT_EQ(chain->upsampler != nullptr, converted);
        EXPECT_EQ(chain->downsamplerProcessed != nullptr, converted);
        EXPECT_EQ(chain->downsamplerReference != nullptr, converted);
        EXPECT_NE(chain->denoiser, nullptr);
        EXPECT_FALSE(chain->failed);
        EXPECT_EQ(chain->fifoCount, static_cast<std::uint64_t>(c.prefill));
        EXPECT_EQ(chain->fifoWrite, static_cast<std::uint64_t>(c.prefill));
        EXPECT_EQ(chain->fifoRead, 0u);
    }
}

// A rate of 0 gives no usable converters, so prepare reports failure.
TEST(ChannelChain, PrepareFailsWhenConvertersCannotBeMade) {
    auto chain = std::make_unique<ChannelChain>();
    EXPECT_FALSE(chain->prepare(0.0));
}

// On a chain that was never prepared, reset fails and sets failed, yet still refills the queue
// with the 48 kHz prefill of 480.
TEST(ChannelChain, ResetWithoutDenoiserFailsUntilResetAllCreatesIt) {
    auto chain = std::make_unique<ChannelChain>();
    EXPECT_FALSE(chain->reset());
    EXPECT_TRUE(chain->failed);
    EXPECT_EQ(chain->fifoCount, 480u);

    float ref = 1.0f;
    // While failed, processSample returns 0 and writes 0 to ref. It reads nothing from the queue
    // and adds nothing to the frame stage.
    EXPECT_EQ(chain->processSample(0.5f, &ref), 0.0f);
    EXPECT_EQ(ref, 0.0f);
    EXPECT_EQ(chain->fifoCount, 480u);
    EXPECT_EQ(chain->frameFill, 0);

    // resetAll creates the missing denoiser and clears the failed mark.
    EXPECT_TRUE(chain->resetAll());
    EXPECT_NE(chain->denoiser, nullptr);
    EXPECT_FALSE(chain->failed);
}

// At 48 kHz with both amounts 0 the processed signal is the input, limited to
// +-8, 480 (queue prefill) + 2240 (frame stage) samples later.
TEST(ChannelChain, ZeroAmountsPassTheLimitedInputAfter2720Samples) {
    auto chain = preparedChain(48000.0);
    chain->setAmounts(0.0f, 0.0f);

    // 2720 is the 480-sample queue prefill plus the 2240-sample frame stage.
    constexpr int kLatency = 2720;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> in(12000);
    for (float& v : in) v = dist(rng);
    // Out-of-range and non-finite values are placed early in the input. For example, in[100] = 20
    // should come out as 8 at t = 2820, and the NaN at 300 as 0 at t = 3020.
    in[100] = 20.0f;
    in[200] = -20.0f;
    in[300] = kNaN;
    in[400] = kInf;
    in[500] = -kInf;
    in[600] = 8.0f;

    for (std::size_t t = 0; t < in.size(); ++t) {
        // ref starts as NaN, so the isfinite check proves processSample overwrites it on every
        // call.
        float ref = kNaN;
        const float out = chain->processSample(in[t], &ref);
        ASSERT_TRUE(std::isfinite(ref));
        float expected = 0.0f;
        // Before the latency has passed, the prefill gives silence. After it, the output is the
        // input from 2720 samples earlier, sanitized and then limited to plus or minus 8.
        if (t >= kLatency) expected = std::fmin(8.0f, std::fmax(-8.0f, sanitize(in[t - kLatency])));
        ASSERT_EQ(out, expected) << "sample " << t;
        // The queue never runs dry: a frame's output arrives before its last sample is read.
        ASSERT_GE(chain->fifoCount, 1u);
        // The count never goes above the 480 prefill: reads and frame output balance at 48 kHz.
        ASSERT_LE(chain->fifoCount, 480u);
    }
    EXPECT_EQ(chain->underflows, 0);
    EXPECT_FALSE(chain->failed);
}

// The first samples land straight in frameIn, already sanitized and limited, and frameFill counts
// them.
TEST(ChannelChain, InputEntersTheFrameStageFiniteAndLimited) {
    auto chain = preparedChain(48000.0);
    const float in[] = {20.0f, -20.0f, kNaN, kInf, -kInf, 7.5f};
    for (float x : in) chain->processSample(x, nullptr);
    const float expected[] = {8.0f, -8.0f, 0.0f, 0.0f, 0.0f, 7.5f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(chain->frameIn[i], expected[i]) << i;
    EXPECT_EQ(chain->frameFill, 6);
}

// The prefill must cover the converters' unevenness at every rate.
TEST(ChannelChain, ConvertedRatesNeverUnderflowAndPassTheSignal) {
    for (double rate : {44100.0, 22050.0, 96000.0, 1000.0, 8000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        auto chain = preparedChain(rate);
        chain->setAmounts(0.0f, 0.0f);
        // 1.5 seconds of a 100 Hz tone at each rate. Power is compared only over the last two
        // thirds.
        const int n = static_cast<int>(rate * 1.5);
        const int skip = n / 3; // past latency and converter start-up
        double inPower = 0.0, outPower = 0.0;
        for (int t = 0; t < n; ++t) {
            const float x = tone(100.0, rate, t, 0.5f);
            const float y = chain->processSample(x, nullptr);
            ASSERT_GE(chain->fifoCount, 1u) << "sample " << t;
            if (t >= skip) {
                inPower += double(x) * x;
                outPower += double(y) * y;
            }
        }
        EXPECT_EQ(chain->underflows, 0);
        EXPECT_FALSE(chain->failed);
        // Zero amounts must pass the tone's power through the converters within 0.5 dB.
        EXPECT_NEAR(10.0 * std::log10(outPower / inPower), 0.0, 0.5);
    }
}

TEST(ChannelChain, FullQueueFailsTheChainAndDropsThePair) {
    auto chain = preparedChain(48000.0);
    // The queue is filled from its prefill up to capacity; reaching capacity alone does not fail
    // the chain.
    for (std::uint64_t i = chain->fifoCount; i < kFifoCapacity; ++i) chain->pushOutput(1.0f, 1.0f);
    ASSERT_EQ(chain->fifoCount, kFifoCapacity);
    EXPECT_FALSE(chain->failed);
    const std::uint64_t write = chain->fifoWrite;

    // A push into a full queue sets failed and drops the pair. Count and write index stay put, and
    // the slot the pair would have taken keeps 0 rather than 2.
    chain->pushOutput(2.0f, 2.0f);
    EXPECT_TRUE(chain->failed);
    EXPECT_EQ(chain->fifoCount, kFifoCapacity);
    EXPECT_EQ(chain->fifoWrite, write);
    EXPECT_EQ(chain->fifoProcessed[write], 0.0f);

    // A failed chain reads nothing and gives silence.
    float ref = 1.0f;
    EXPECT_EQ(chain->processSample(0.5f, &ref), 0.0f);
    EXPECT_EQ(ref, 0.0f);
    EXPECT_EQ(chain->fifoCount, kFifoCapacity);
    EXPECT_EQ(chain->frameFill, 0);

    // Reset restores the 480 prefill with the read index at 0, and clears the queue slots.
    EXPECT_TRUE(chain->reset());
    EXPECT_FALSE(chain->failed);
    EXPECT_EQ(chain->fifoCount, 480u);
    EXPECT_EQ(chain->fifoRead, 0u);
    EXPECT_EQ(chain->fifoProcessed[write], 0.0f);
}

// The block path feeds the upsampler many samples per call; every read, frame,
// underflow and failure must still fall on the same sample as in the sample
// path. A starved queue makes the reads before and after each frame differ
// (underflows); a queue kept nearly full fails the chain inside a block.
TEST(ChannelChain, BlockPathMatchesTheSamplePath) {
    // Three queue states cover a normal prefill, a queue emptied before the first sample, and one
    // topped up to capacity before every block.
    enum class Queue { kPrefilled, kStarved, kNearlyFull };
    const struct {
        double rate;
        Queue queue;
    } cases[] = {{44100.0, Queue::kPrefilled},  {96000.0, Queue::kPrefilled},
                 {22050.0, Queue::kPrefilled},  {1000.0, Queue::kPrefilled},
                 {192000.0, Queue::kPrefilled}, {44100.5, Queue::kPrefilled},
                 {44100.0, Queue::kStarved},    {96000.0, Queue::kStarved},
                 {8000.0, Queue::kStarved},     {44100.0, Queue::kNearlyFull},
                 {8000.0, Queue::kNearlyFull},  {22050.0, Queue::kNearlyFull}};
    // Block sizes cycle through these eight values, including 1 and 256, so block edges fall at
    // many offsets relative to the 480-sample frames.
    const int blocks[] = {256, 1, 97, 13, 180, 255, 2, 200};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, queue " << static_cast<int>(c.queue));
        auto one = preparedChain(c.rate);
        auto block = preparedChain(c.rate);
        for (ChannelChain* chain : {one.get(), block.get()}) {
            chain->setAmounts(0.8f, 0.5f);
            if (c.queue == Queue::kStarved) {
                // Starving: read is moved to write and the count to 0, so the first reads find
                // nothing.
                chain->fifoRead = chain->fifoWrite;
                chain->fifoCount = 0;
            }
        }
        // A quarter second of noise plus 1000 samples. A NaN followed by a value of 20 sits
        // mid-stream.
        const std::size_t n = static_cast<std::size_t>(c.rate * 0.25) + 1000;
        std::vector<float> in = whiteNoise(n, 0.3f, 5);
        in[n / 2] = kNaN;
        in[n / 2 + 1] = 20.0f;
        std::size_t pos = 0;
        for (std::size_t k = 0; pos < n; ++k) {
            // The last block is cut to the samples that remain.
            const int count = static_cast<int>(std::min<std::size_t>(blocks[k % 8], n - pos));
            // Topped up before each block, the queue has less room than the
            // next frame brings.
            if (c.queue == Queue::kNearlyFull) {
                // Both chains are topped up identically, so any difference after the block comes
                // from processBlock alone.
                for (ChannelChain* chain : {one.get(), block.get()})
                    while (!chain->failed && chain->fifoCount < kFifoCapacity)
                        chain->pushOutput(0.1f, 0.2f);
            }
            float processed[kMaxHostBlock], reference[kMaxHostBlock];
            block->processBlock(in.data() + pos, count, processed, reference);
            for (int i = 0; i < count; ++i) {
                // ref starts at 1, so a failed chain's 0 is visible.
                float ref = 1.0f;
                const float out = one->processSample(in[pos + i], &ref);
                ASSERT_EQ(processed[i], out) << "sample " << pos + i;
                ASSERT_EQ(reference[i], ref) << "sample " << pos + i;
            }
            // Underflows, failure, queue count and frame fill must agree after every block, not
            // just at the end.
            ASSERT_EQ(block->underflows, one->underflows) << "after sample " << pos + count;
            ASSERT_EQ(block->failed, one->failed) << "after sample " << pos + count;
            ASSERT_EQ(block->fifoCount, one->fifoCount) << "after sample " << pos + count;
            ASSERT_EQ(block->frameFill, one->frameFill) << "after sample " << pos + count;
            pos += static_cast<std::size_t>(count);
        }
        if (c.queue == Queue::kStarved) {
            // Starting from an empty queue must cause at least one underflow.
            EXPECT_GT(one->underflows, 0);
        }
        // Only the nearly full queue ends in failure.
        EXPECT_EQ(one->failed, c.queue == Queue::kNearlyFull);
    }
}

// pushOutput sanitizes both values before storing them: NaN and minus infinity become 0, and the
// count rises from 480 to 481.
TEST(ChannelChain, PushOutputSanitizesBothValues) {
    auto chain = preparedChain(48000.0);
    const std::uint64_t at = chain->fifoWrite;
    chain->pushOutput(kNaN, -kInf);
    EXPECT_EQ(chain->fifoProcessed[at], 0.0f);
    EXPECT_EQ(chain->fifoReference[at], 0.0f);
    EXPECT_EQ(chain->fifoCount, 481u);
}

// An upsampler that does not consume the sample (here: far too many outputs
// per input for the 64-sample buffer) fails the chain without a queue read.
TEST(ChannelChain, UpsamplerThatDoesNotConsumeFailsTheChain) {
    auto chain = preparedChain(44100.0);
    // A 1-to-100000 upsampler cannot fit its output for one sample. The chain then fails without
    // reading the queue, which stays at its 449 prefill with no underflow.
    chain->upsampler = makeResampler(1, 100000);
    float ref = 1.0f;
    EXPECT_EQ(chain->processSample(0.5f, &ref), 0.0f);
    EXPECT_EQ(ref, 0.0f);
    EXPECT_TRUE(chain->failed);
    EXPECT_EQ(chain->fifoCount, 449u);
    EXPECT_EQ(chain->underflows, 0);

    // A new preparation brings working converters and clears the mark.
    EXPECT_TRUE(chain->prepare(44100.0));
    EXPECT_FALSE(chain->failed);
    chain->processSample(0.5f, &ref);
    EXPECT_FALSE(chain->failed);
    EXPECT_EQ(chain->fifoCount, 448u);
}

TEST(ChannelChain, ResetClearsSignalStateAndKeepsDryDelayLength) {
    auto chain = preparedChain(44100.0);
    // A 100-sample dry delay line, whose length must survive reset.
    chain->dryDelayHost.assign(100, 0.0f);
    chain->setAmounts(0.5f, 0.5f);
    for (int t = 0; t < 5000; ++t) {
        const float x = 0.3f * static_cast<float>(std::sin(t * 0.05));
        chain->processSample(x, nullptr);
        chain->alignDry(x);
    }
    // Underflows and failed are set by hand to show that reset clears them.
    chain->underflows = 3;
    chain->failed = true;

    // After reset every index, mix, power and delay line is zero, and the queue holds the
    // 449-sample prefill for 44.1 kHz.
    EXPECT_TRUE(chain->reset());
    EXPECT_FALSE(chain->failed);
    EXPECT_FALSE(chain->amountsInitialized);
    EXPECT_EQ(chain->underflows, 0);
    EXPECT_EQ(chain->frameFill, 0);
    EXPECT_EQ(chain->fifoCount, 449u);
    EXPECT_EQ(chain->fifoWrite, 449u);
    EXPECT_EQ(chain->fifoRead, 0u);
    EXPECT_EQ(chain->dry48Index, 0u);
    EXPECT_EQ(chain->refIndex, 0u);
    EXPECT_EQ(chain->dryHostIndex, 0u);
    EXPECT_EQ(chain->noiseMixCur, 0.0f);
    EXPECT_EQ(chain->roomMixTarget, 0.0f);
    EXPECT_EQ(chain->dryPower, 0.0);
    EXPECT_EQ(chain->leak, 0.0);
    ASSERT_EQ(chain->dryDelayHost.size(), 100u);
    for (float v : chain->dryDelayHost) ASSERT_EQ(v, 0.0f);
    for (float v : chain->dryDelay48) ASSERT_EQ(v, 0.0f);
    for (float v : chain->refDelay) ASSERT_EQ(v, 0.0f);
    for (std::uint64_t i = 0; i < kFifoCapacity; ++i) ASSERT_EQ(chain->fifoProcessed[i], 0.0f);
}

// A chain run, reset and run again gives bit-identical output to a fresh one:
// no state survives the reset, converters and denoiser included.
TEST(ChannelChain, ResetChainMatchesFreshChain) {
    auto used = preparedChain(44100.0);
    auto fresh = preparedChain(44100.0);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    // The used chain runs at a different amount before its reset, so neither glide state nor
    // denoiser state may carry over.
    used->setAmounts(0.9f, 0.0f);
    for (int t = 0; t < 20000; ++t) used->processSample(dist(rng), nullptr);
    ASSERT_TRUE(used->reset());

    used->setAmounts(0.7f, 0.0f);
    fresh->setAmounts(0.7f, 0.0f);
    for (int t = 0; t < 20000; ++t) {
        const float x = dist(rng);
        float refUsed = 0.0f, refFresh = 0.0f;
        // Outputs and references must match bit for bit on every sample.
        ASSERT_EQ(used->processSample(x, &refUsed), fresh->processSample(x, &refFresh)) << t;
        ASSERT_EQ(refUsed, refFresh) << t;
    }
}

TEST(ChannelChain, AlignDryDelaysByTheLineLength) {
    auto chain = std::make_unique<ChannelChain>();
    // With an empty dry line, alignDry returns its input at once.
    EXPECT_EQ(chain->alignDry(0.25f), 0.25f); // no line: passes through

    // A 3-sample line returns each input three calls later and does not limit it. The 20 fed at
    // index 5 comes out unchanged on the ninth call.
    chain->dryDelayHost.assign(3, 0.0f);
    const float in[] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 20.0f, 7.0f, 8.0f};
    const float out[] = {0.0f, 0.0f, 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(chain->alignDry(in[i]), out[i]) << i;
    EXPECT_EQ(chain->alignDry(0.0f), 20.0f); // full range on the dry path
}

// The first setAmounts after a reset sets the current mixes directly with no glide: noiseMixCur
// becomes noiseMixCurve(0.6), which is about 0.985136.
TEST(ChannelChain, FirstAmountsAfterResetSetTheCurrentValues) {
    auto chain = preparedChain(48000.0);
    chain->setAmounts(0.6f, 0.3f);
    EXPECT_TRUE(chain->amountsInitialized);
    EXPECT_NEAR(chain->noiseMixCur, 0.985136f, 1e-6f);
    EXPECT_EQ(chain->noiseMixTarget, chain->noiseMixCur);
    EXPECT_EQ(chain->roomMixCur, 0.3f);

    // Later calls move only the targets; the current values stay where they were.
    chain->setAmounts(0.0f, 0.9f);
    EXPECT_EQ(chain->noiseMixTarget, 0.0f);
    EXPECT_EQ(chain->roomMixTarget, 0.9f);
    EXPECT_NEAR(chain->noiseMixCur, 0.985136f, 1e-6f);
    EXPECT_EQ(chain->roomMixCur, 0.3f);

    // After a reset, the next setAmounts again sets the current values directly.
    ASSERT_TRUE(chain->reset());
    chain->setAmounts(0.0f, 0.9f);
    EXPECT_EQ(chain->noiseMixCur, 0.0f);
    EXPECT_EQ(chain->roomMixCur, 0.9f);
}

} // namespace
} // namespace OrvaneVocliss
