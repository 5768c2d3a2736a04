/*
 * Exercises VoiceProcessor::process through the harness. It covers how parameter points in a block
 * are clamped, dropped or ramped, and when a block is refused and what that leaves untouched. It
 * also covers what the "original" monitor outputs for 32- and 64-bit samples, and how peaks and
 * silence flags follow the input. ParameterCursor and applyParameterChanges are also driven
 * directly to pin the ramp value at each offset. The run helper streams whole signals through
 * fixed blocks and gathers outputs as doubles, and setValue applies a value at once through an
 * empty block.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "contract/parameter_table.h"
#include "plugin/parameter_cursor.h"
#include "processor_harness.h"

using namespace OrvaneVocliss;
using namespace OrvaneVocliss::Testing;

namespace {

// Latency reported at 48 kHz, the delay the monitored input shows up with.
constexpr int kLatency48k = 2720;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Process : ::testing::Test {
    ProcessorHarness h;
    VoiceProcessor& p = *h.processor;

    // Queues a point at offset 0 and processes an empty block, which applies it without moving
    // audio. numSamples is then restored for the next real block.
    void setValue(ParamID id, double v) {
        h.addPoint(id, 0, v);
        const int32 frames = h.data.numSamples;
        h.data.numSamples = 0;
        h.process();
        h.data.numSamples = frames;
    }
};

// Runs `input` (per channel) through the processor in blocks of `block` and
// returns the output per channel, for either sample size.
std::vector<std::vector<double>> run(ProcessorHarness& h,
                                     const std::vector<std::vector<float>>& input, int32 block,
                                     int32 sampleSize) {
    // Every channel is taken to be as long as channel 0.
    const std::size_t total = input[0].size();
    std::vector<std::vector<double>> output(input.size(), std::vector<double>(total));
    h.bindBuffers(block, sampleSize);
    for (std::size_t at = 0; at < total; at += block) {
        for (std::size_t c = 0; c < input.size(); ++c) {
            for (int32 j = 0; j < block; ++j) {
                // Samples past the signal end are zero, so the last block is padded.
                const float x = at + j < total ? input[c][at + j] : 0.0f;
                if (sampleSize == kSample32)
                    h.in32[c][j] = x;
                else
                    h.in64[c][j] = x;
            }
        }
        EXPECT_EQ(h.process(), kResultOk);
        for (std::size_t c = 0; c < input.size(); ++c) {
            // Only the first total samples are kept, and the padded tail is dropped.
            for (int32 j = 0; j < block && at + j < total; ++j) {
                // 32-bit outputs widen to double exactly, so callers can compare them with the
                // float input.
                output[c][at + j] = sampleSize == kSample32 ? h.out32[c][j] : h.out64[c][j];
            }
        }
    }
    return output;
}

} // namespace

TEST_F(Process, NegativeLengthAppliesNothing) {
    ASSERT_TRUE(h.start(48000, 2));
    h.bindBuffers(64);
    h.addPoint(kRoomReductionId, 0, 0.3);
    h.data.numSamples = -1;
    // A negative length is refused before any point applies, so room reduction stays 0.0.
    EXPECT_EQ(h.process(), kInvalidArgument);
    EXPECT_EQ(p.parameterValue(1), 0.0);
}

// A zero-length block still applies points at offset 0.
TEST_F(Process, EmptyBlockStillAppliesPointsAtZero) {
    ASSERT_TRUE(h.start(48000, 2));
    h.bindBuffers(64);
    h.addPoint(kRoomReductionId, 0, 0.3);
    h.data.numSamples = 0;
    EXPECT_EQ(h.process(), kResultOk);
    EXPECT_EQ(p.parameterValue(1), 0.3);
}

TEST_F(Process, RefusedBlocksLeaveHostBuffersAlone) {
    ASSERT_TRUE(h.initialize());
    h.bindBuffers(64);
    for (auto& ch : h.out32) std::fill(ch.begin(), ch.end(), 7.0f);
    h.data.outputs[0].silenceFlags = 0x5a;
    // Not prepared: the point is applied, the block is refused.
    h.addPoint(kNoiseReductionId, 0, 0.9);
    // Unprepared, the point is applied but the block is refused. The host's 7.0 samples and 0x5a
    // flags are left as they were.
    EXPECT_EQ(h.process(), kResultFalse);
    EXPECT_EQ(p.parameterValue(0), 0.9);
    EXPECT_EQ(h.out32[0][10], 7.0f);
    EXPECT_EQ(h.data.outputs[0].silenceFlags, 0x5au);

    ProcessSetup s = ProcessorHarness::setup(48000);
    ASSERT_EQ(p.setupProcessing(s), kResultOk);
    // Once prepared, an unknown sample size and output channel counts of 0 or 3 are each refused
    // in the same way.
    h.data.symbolicSampleSize = 2;
    EXPECT_EQ(h.process(), kResultFalse);
    h.data.symbolicSampleSize = kSample32;
    for (int32 channels : {0, 3}) {
        h.data.outputs[0].numChannels = channels;
        EXPECT_EQ(h.process(), kResultFalse) << channels;
    }
    h.data.outputs[0].numChannels = 2;
    EXPECT_EQ(h.out32[1][10], 7.0f);
    EXPECT_EQ(h.data.outputs[0].silenceFlags, 0x5au);
}

TEST_F(Process, RampsEndAtTheirPointOrAtTheBlockEnd) {
    ASSERT_TRUE(h.start(48000, 2));
    h.bindBuffers(512);
    setValue(kNoiseReductionId, 0.2);
    // The ramp from 0.2 to the point at offset 100 ends exactly on 0.8 within the block.
    h.addPoint(kNoiseReductionId, 100, 0.8);
    ASSERT_EQ(h.process(), kResultOk);
    EXPECT_EQ(p.parameterValue(0), 0.8);

    // A point beyond the block: one-sample chunks to the end, the value ends
    // where the ramp stands at sample 511; the point itself is never applied.
    setValue(kNoiseReductionId, 0.6);
    h.addPoint(kNoiseReductionId, 600, 1.0);
    ASSERT_EQ(h.process(), kResultOk);
    // Short of a point at offset n, offset o holds last + (target - last) * (o + 1) / (n + 1). The
    // block ends at o = 511, giving 0.6 + 0.4 * 512 / 601 ≈ 0.94077.
    EXPECT_NEAR(p.parameterValue(0), 0.6 + 0.4 * 512.0 / 601.0, 1e-12);
    EXPECT_NEAR(p.parameterValue(0), 0.94077, 1e-5);
}

// Finite values outside 0..1 are clamped (1.7 to 1.0, -0.3 to 0.0). NaN and infinity are dropped,
// so output keeps 0.5 and bypass keeps 0.0, and id 999 changes nothing.
TEST_F(Process, PointValuesAreClampedOrDropped) {
    ASSERT_TRUE(h.start(48000, 2));
    h.bindBuffers(128);
    h.addPoint(kNoiseReductionId, 0, 1.7);
    h.addPoint(kRoomReductionId, 3, -0.3);
    h.addPoint(kOutputId, 50, std::numeric_limits<double>::quiet_NaN());
    h.addPoint(kMonitorId, 10, 0.75);
    h.addPoint(kBypassId, 20, std::numeric_limits<double>::infinity());
    h.addPoint(999, 0, 0.5); // not ours: ignored
    ASSERT_EQ(h.process(), kResultOk);
    EXPECT_EQ(p.parameterValue(0), 1.0);
    EXPECT_EQ(p.parameterValue(1), 0.0);
    EXPECT_EQ(p.parameterValue(2), 0.5);
    EXPECT_EQ(p.parameterValue(3), 0.75);
    EXPECT_EQ(p.parameterValue(4), 0.0);
}

// Noise reduction ramps from 0.2 towards its point, while monitor stays 0.0 through offset 299 and
// jumps to 1.0 exactly at 300. advance loads each cursor's first point, and offsets are applied in
// rising order.
TEST(ParameterCursor, RampValuesPerOffset) {
    std::atomic<double> values[kParameterCount];
    for (int k = 0; k < kParameterCount; ++k) values[k] = kParameterDefaults[k];
    values[0] = 0.2;
    ParameterValueQueue noise(kNoiseReductionId), monitor(kMonitorId);
    int32 index = 0;
    noise.addPoint(100, 0.8, index);
    monitor.addPoint(300, 1.0, index);
    ParameterCursor cursors[kParameterCount];
    cursors[0].lastValue = 0.2;
    cursors[0].queue = &noise;
    cursors[0].advance();
    cursors[3].lastValue = 0.0;
    cursors[3].queue = &monitor;
    cursors[3].advance();

    struct Step {
        int32 offset;
        double noise;
        double monitor;
    } steps[] = {
        {0, 0.205940594059406, 0.0},  // 0.2 + 0.6 * 1 / 101
        {99, 0.794059405940594, 0.0}, // 0.2 + 0.6 * 100 / 101
        {100, 0.8, 0.0},
        {299, 0.8, 0.0},
        {300, 0.8, 1.0},
    };
    for (const Step& s : steps) {
        applyParameterChanges(cursors, values, s.offset);
        EXPECT_NEAR(values[0].load(), s.noise, 1e-12) << s.offset;
        EXPECT_EQ(values[3].load(), s.monitor) << s.offset;
    }
    // Past its only point, the cursor drops the queue and parks nextOffset at INT32_MAX, so no
    // later offset reaches it.
    EXPECT_EQ(cursors[0].queue, nullptr);
    EXPECT_EQ(cursors[0].nextOffset, INT32_MAX);
}

// "Original" monitor at 0 dB: the output is the sanitised input delayed by the
// reported latency, for both sample sizes, mono and stereo.
TEST_F(Process, OriginalMonitorIsTheDelayedSanitisedInput) {
    for (int32 sampleSize : {kSample32, kSample64}) {
        for (int channels : {1, 2}) {
            // A fresh harness for each size and channel count keeps delay contents and parameters
            // from carrying over.
            ProcessorHarness fresh;
            ASSERT_TRUE(fresh.start(48000, channels, sampleSize));
            ASSERT_EQ(fresh.processor->getLatencySamples(), uint32(kLatency48k));
            fresh.bindBuffers(512, sampleSize);
            fresh.addPoint(kMonitorId, 0, 1.0);
            const int total = kLatency48k + 1024;
            std::vector<std::vector<float>> input(channels, std::vector<float>(total));
            for (int c = 0; c < channels; ++c) {
                for (int i = 0; i < total; ++i) input[c][i] = 0.1f * std::sin(0.01f * i + c);
                // These samples are sanitised: NaN becomes 0, and values beyond ±32 are clamped to
                // ±32.
                input[c][5] = kNaN;
                input[c][6] = 40.0f;
                input[c][7] = -100.0f;
            }
            // 3744 samples in 512-sample blocks make seven full blocks and a last one with 160
            // real samples.
            const auto output = run(fresh, input, 512, sampleSize);
            for (int c = 0; c < channels; ++c) {
                for (int i = 0; i < kLatency48k; ++i) ASSERT_EQ(output[c][i], 0.0) << i;
                for (int i = 8; i < 1024; ++i) {
                    ASSERT_EQ(output[c][kLatency48k + i], input[c][i]) << c << " " << i;
                }
                EXPECT_EQ(output[c][kLatency48k + 5], 0.0);
                EXPECT_EQ(output[c][kLatency48k + 6], 32.0);
                EXPECT_EQ(output[c][kLatency48k + 7], -32.0);
            }
        }
    }
}

TEST_F(Process, PeaksAndSilenceFlags) {
    ASSERT_TRUE(h.start(48000, 2));
    setValue(kMonitorId, 1.0);
    h.bindBuffers(256);
    ASSERT_EQ(h.process(), kResultOk);
    EXPECT_EQ(h.data.outputs[0].silenceFlags, 3u);

    // Channel 1's input is flagged silent: its samples are not read.
    std::fill(h.in32[0].begin(), h.in32[0].end(), 0.5f);
    std::fill(h.in32[1].begin(), h.in32[1].end(), 9.0f);
    // Channel 1 is flagged silent, so its 9.0 is never read. Twelve 256-sample blocks reach sample
    // 3072, past the latency, so channel 0's 40 (sanitised to 32) shows in both peaks, while
    // output channel 1 stays flagged silent.
    h.data.inputs[0].silenceFlags = 2;
    h.in32[0][3] = kNaN;
    h.in32[0][4] = 40.0f;
    for (int block = 0; block < 12; ++block) ASSERT_EQ(h.process(), kResultOk);
    EXPECT_EQ(h.data.outputs[0].silenceFlags, 2u);
    MeterReply r = h.requestMeter();
    EXPECT_EQ(r.inputPeak, 32.0);
    EXPECT_EQ(r.outputPeak, 32.0);
    // The first reply took the peaks, so the second reports zero.
    r = h.requestMeter();
    EXPECT_EQ(r.inputPeak, 0.0);
    EXPECT_EQ(r.outputPeak, 0.0);
}

// Both no inputs at all and a null channel buffer are read as silence. After 6000 samples both
// outputs are flagged silent, and the input peak stays 0 despite the 0.5 in channel 0.
TEST_F(Process, MissingInputsAreSilence) {
    ASSERT_TRUE(h.start(48000, 2));
    setValue(kMonitorId, 1.0);
    h.bindBuffers(3000);
    std::fill(h.in32[0].begin(), h.in32[0].end(), 0.5f);
    const int32 inputs = h.data.numInputs;
    h.data.numInputs = 0;
    ASSERT_EQ(h.process(), kResultOk);
    h.data.numInputs = inputs;
    h.data.inputs[0].channelBuffers32[0] = nullptr;
    ASSERT_EQ(h.process(), kResultOk);
    EXPECT_EQ(h.data.outputs[0].silenceFlags, 3u);
    EXPECT_EQ(h.requestMeter().inputPeak, 0.0);
}

TEST_F(Process, LongBlocksAndMonoEngineWithStereoOutput) {
    ASSERT_TRUE(h.start(48000, 1));
    setValue(kMonitorId, 1.0);
    // Bigger than the announced maximum and not a multiple of the chunk size.
    h.bindBuffers(4099);
    std::fill(h.in32[0].begin(), h.in32[0].end(), 0.25f);
    ASSERT_EQ(h.process(), kResultOk);
    // Sample 4098 lies past the 2720 latency, so it carries the 0.25 input.
    EXPECT_EQ(h.out32[0][4098], 0.25f);

    // A host that hands a stereo output to a mono-prepared engine gets silence
    // on the second channel.
    std::vector<float> second(4099, 3.0f);
    float* outs[2] = {h.out32[0].data(), second.data()};
    Sample32** own = h.data.outputs[0].channelBuffers32;
    h.data.outputs[0].numChannels = 2;
    h.data.outputs[0].channelBuffers32 = outs;
    // Both fields are restored before any assertion, so the harness never keeps pointers to these
    // locals.
    const tresult result = h.process();
    h.data.outputs[0].numChannels = 1;
    h.data.outputs[0].channelBuffers32 = own;
    ASSERT_EQ(result, kResultOk);
    // The extra channel's 3.0 is overwritten with silence and flagged with value 2.
    EXPECT_EQ(second[100], 0.0f);
    EXPECT_EQ(outs[0][4098], 0.25f);
    EXPECT_EQ(h.data.outputs[0].silenceFlags, 2u);
}
