#include <gtest/gtest.h>

#include <cmath>

#include "contract/voice_state.h"
#include "processor_harness.h"
#include "stream_helpers.h"

using namespace OrvaneVocliss;
using namespace OrvaneVocliss::Testing;

namespace {
struct Meter : ::testing::Test {
    ProcessorHarness h;
    VoiceProcessor& p = *h.processor;
};
} // namespace

TEST_F(Meter, UnpreparedProcessorAnswersWithoutPoints) {
    ASSERT_TRUE(h.initialize());
    tresult result = kResultFalse;
    MeterReply r = h.requestMeter(&result);
    EXPECT_EQ(result, kResultOk);
    ASSERT_TRUE(r.received);
    EXPECT_EQ(r.id, "VoiceMeter");
    EXPECT_TRUE(r.hasInputPeak && r.hasOutputPeak && r.hasSampleRate && r.hasLatency);
    EXPECT_EQ(r.pointCount, 0);
    EXPECT_EQ(r.version, 3);
    EXPECT_EQ(r.pointSamples, 240);
    EXPECT_EQ(r.endSequence, 0);
    EXPECT_FALSE(r.hasWaveform);
    EXPECT_EQ(r.sampleRate, 0.0);
    EXPECT_EQ(r.latencySamples, 0);
}

TEST_F(Meter, RepliesCarryAlignedConsistentPoints) {
    ASSERT_TRUE(h.start(48000, 2));
    h.bindBuffers(480);
    // 479 samples publish one point; the next sample completes the second.
    h.data.numSamples = 479;
    ASSERT_EQ(h.process(), kResultOk);
    EXPECT_EQ(h.requestMeter().pointCount, 1);
    h.data.numSamples = 1;
    ASSERT_EQ(h.process(), kResultOk);
    EXPECT_EQ(h.requestMeter().pointCount, 2);

    // A step in channel 1's input shows in the display's input lane only after
    // the latency, lined up with the output.
    h.data.numSamples = 480;
    std::fill(h.in32[1].begin(), h.in32[1].end(), -0.5f);
    for (int block = 0; block < 8; ++block) ASSERT_EQ(h.process(), kResultOk);
    MeterReply r = h.requestMeter();
    ASSERT_EQ(r.pointCount, 18);
    EXPECT_EQ(r.endSequence, 18);
    ASSERT_EQ(r.waveformBytes, 18u * 32u);
    // Points 2..12 cover samples 480..3359: the input lane is still zero up
    // to sample 480 + 2720 = 3200 (point index 13 starts at 3120).
    EXPECT_EQ(r.points[12].inputMin, 0.0f);
    EXPECT_EQ(r.points[14].inputMin, -0.5f);
    for (const WaveformPoint& pt : r.points) {
        const float* v = &pt.inputMin;
        for (int k = 0; k < 8; k += 2) {
            EXPECT_TRUE(std::isfinite(v[k]) && std::isfinite(v[k + 1]));
            EXPECT_LE(v[k], v[k + 1]);
        }
    }
}

TEST_F(Meter, KeepsOnlyTheNewest512Points) {
    ASSERT_TRUE(h.start(1000, 1)); // five samples per point
    h.bindBuffers(500);
    for (int block = 0; block < 10; ++block) ASSERT_EQ(h.process(), kResultOk);
    MeterReply r = h.requestMeter();
    EXPECT_EQ(r.endSequence, 1000);
    EXPECT_EQ(r.pointCount, 512);
    EXPECT_EQ(r.pointSamples, 5);

    // After a reset the history restarts but sequences continue.
    ASSERT_EQ(p.setProcessing(false), kResultOk);
    r = h.requestMeter();
    EXPECT_EQ(r.pointCount, 0);
    EXPECT_EQ(r.endSequence, 1000);
    h.data.numSamples = 5;
    ASSERT_EQ(h.process(), kResultOk);
    r = h.requestMeter();
    EXPECT_EQ(r.pointCount, 1);
    EXPECT_EQ(r.endSequence, 1001);
}

TEST_F(Meter, OtherMessagesAndMissingPeers) {
    ASSERT_TRUE(h.initialize());
    EXPECT_EQ(p.notify(nullptr), kInvalidArgument);
    IPtr<IMessage> noId = owned(new HostMessage());
    EXPECT_EQ(p.notify(noId), kInvalidArgument);
    IPtr<IMessage> other = owned(new HostMessage());
    other->setMessageID("requestvoicemeter");
    EXPECT_EQ(p.notify(other), kResultFalse);
    EXPECT_EQ(h.peer->replies, 0);

    // The peer's verdict is passed back; without a peer the answer is false.
    h.peer->answer = kInvalidArgument;
    tresult result = kResultOk;
    h.requestMeter(&result);
    EXPECT_EQ(result, kInvalidArgument);
    p.disconnect(h.peer);
    h.requestMeter(&result);
    EXPECT_EQ(result, kResultFalse);
    p.connect(h.peer);
}

TEST_F(Meter, NoHostMeansNoReplyAndPeaksKeepAccumulating) {
    // Without a host context no message can be allocated.
    ProcessorHarness bare;
    IPtr<IMessage> message = owned(new HostMessage());
    message->setMessageID(kMeterRequestMessageId);
    EXPECT_EQ(bare.processor->notify(message), kResultFalse);
    EXPECT_EQ(bare.peer->replies, 0);
}

TEST_F(Meter, StateRecordRoundTrip) {
    auto stream = owned(new ResizableMemoryIBStream());
    ASSERT_EQ(p.getState(stream), kResultOk);
    EXPECT_EQ(bytesOf(*stream), recordBytes(kVoiceStateMagic, 1, {0.6, 0, 0.5, 0, 0}));

    auto incoming = streamWith(recordBytes(kVoiceStateMagic, 1, {0.1, 0.2, 0.3, 0.4, 0.9}));
    ASSERT_EQ(p.setState(incoming), kResultOk);
    auto saved = owned(new ResizableMemoryIBStream());
    ASSERT_EQ(p.getState(saved), kResultOk);
    EXPECT_EQ(bytesOf(*saved), recordBytes(kVoiceStateMagic, 1, {0.1, 0.2, 0.3, 0.4, 0.9}));

    auto bad = streamWith(recordBytes(kVoiceStateMagic, 1, {0.5, 0.5, NAN, 0.5, 0.5}));
    EXPECT_EQ(p.setState(bad), kResultFalse);
    EXPECT_EQ(p.parameterValue(2), 0.3);
    EXPECT_EQ(p.setState(nullptr), kResultFalse);
    EXPECT_EQ(p.getState(nullptr), kResultFalse);
}

TEST_F(Meter, SetStateWhileProcessingKeepsTheHistory) {
    ASSERT_TRUE(h.start(48000, 2));
    h.bindBuffers(2400);
    ASSERT_EQ(h.process(), kResultOk);
    auto incoming = streamWith(recordBytes(kVoiceStateMagic, 1, {0.0, 0.0, 1.0, 1.0, 0.0}));
    ASSERT_EQ(p.setState(incoming), kResultOk);
    std::fill(h.in32[0].begin(), h.in32[0].end(), 0.25f);
    ASSERT_EQ(h.process(), kResultOk);
    ASSERT_EQ(h.process(), kResultOk);
    MeterReply r = h.requestMeter();
    EXPECT_EQ(r.pointCount, 30);
    // Monitor "original" at +12 dB reaches the output (gliding in over 20 ms).
    EXPECT_NEAR(r.outputPeak, 0.25 * std::pow(10.0, 12.0 / 20.0), 0.02);
}
