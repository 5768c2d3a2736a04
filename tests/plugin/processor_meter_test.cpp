#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "contract/voice_state.h"
#include "processor_harness.h"
#include "stream_helpers.h"
#include "tests/common/test_signals.h"

using namespace OrvaneVocliss;
using namespace OrvaneVocliss::Testing;

namespace {
// A host application that can refuse to create messages.
class RefusingHost : public HostApplication {
public:
    bool refuse = false;
    tresult PLUGIN_API createInstance(TUID cid, TUID iid, void** obj) override {
        if (refuse) {
            *obj = nullptr;
            return kResultFalse;
        }
        return HostApplication::createInstance(cid, iid, obj);
    }
};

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

    // A host that has no message to give: the request fails and the peaks are
    // not taken, so the next reply still carries the louder first block.
    static RefusingHost host; // not reference counted: lives to the end
    ASSERT_EQ(p.initialize(&host), kResultOk);
    ProcessSetup s = ProcessorHarness::setup(48000);
    ASSERT_EQ(p.setupProcessing(s), kResultOk);
    ASSERT_EQ(p.setActive(true), kResultOk);
    ASSERT_EQ(p.setProcessing(true), kResultOk);
    h.bindBuffers(256);
    std::fill(h.in32[0].begin(), h.in32[0].end(), 0.5f);
    ASSERT_EQ(h.process(), kResultOk);
    host.refuse = true;
    tresult result = kResultOk;
    h.requestMeter(&result);
    EXPECT_EQ(result, kResultFalse);
    EXPECT_EQ(h.peer->replies, 0);
    std::fill(h.in32[0].begin(), h.in32[0].end(), 0.25f);
    ASSERT_EQ(h.process(), kResultOk);
    host.refuse = false;
    EXPECT_EQ(h.requestMeter(&result).inputPeak, 0.5);
    EXPECT_EQ(result, kResultOk);
    EXPECT_EQ(h.requestMeter().inputPeak, 0.0);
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

// setState while processing changes the five values and nothing else: its
// twin, given the same values as automation at the same sample, must play and
// show exactly the same. A reset of the engine (its delay and glides), of the
// display history or of the peaks would set them apart.
TEST_F(Meter, SetStateWhileProcessingResetsNeitherEngineNorHistory) {
    ProcessorHarness twin;
    ASSERT_TRUE(h.start(48000, 2));
    ASSERT_TRUE(twin.start(48000, 2));
    h.bindBuffers(2400);
    twin.bindBuffers(2400);
    WhiteNoise noise(5, 0.1);
    auto feed = [&](float level) {
        for (int j = 0; j < 2400; ++j) {
            const float x = level + noise.nextFloat();
            h.in32[0][j] = twin.in32[0][j] = x;
            h.in32[1][j] = twin.in32[1][j] = -x;
        }
    };
    feed(0.75f); // louder than what follows, so a reset of the peaks would show
    ASSERT_EQ(h.process(), kResultOk);
    ASSERT_EQ(twin.process(), kResultOk);

    const double values[5] = {0.0, 0.0, 1.0, 1.0, 0.0};
    auto incoming = streamWith(recordBytes(kVoiceStateMagic, 1, {0.0, 0.0, 1.0, 1.0, 0.0}));
    ASSERT_EQ(p.setState(incoming), kResultOk);
    for (int k = 0; k < 5; ++k) twin.addPoint(kFirstParameterId + k, 0, values[k]);
    feed(0.25f);
    for (int block = 0; block < 2; ++block) {
        ASSERT_EQ(h.process(), kResultOk);
        ASSERT_EQ(twin.process(), kResultOk);
        for (int c = 0; c < 2; ++c) ASSERT_EQ(h.out32[c], twin.out32[c]) << "block " << block;
    }
    MeterReply r = h.requestMeter();
    const MeterReply other = twin.requestMeter();
    EXPECT_EQ(r.pointCount, 30);
    EXPECT_EQ(r.inputPeak, other.inputPeak);
    EXPECT_EQ(r.outputPeak, other.outputPeak);
    ASSERT_EQ(r.waveformBytes, other.waveformBytes);
    EXPECT_EQ(std::memcmp(r.points.data(), other.points.data(), r.waveformBytes), 0);
    // The record took effect: "original" at +12 dB, about four times the input.
    EXPECT_GT(r.outputPeak, 1.2);
}
