// The controller's side of the meter exchange: validation of "VoiceMeter"
// replies, what is stored from them, the request, and the display settings.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "contract/meter_message.h"
#include "editor/voice_controller.h"
#include "pluginterfaces/base/funknownimpl.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "tests/common/shared_host_application.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using OrvaneVocliss::MeterSnapshot;
using OrvaneVocliss::VoiceController;
using OrvaneVocliss::WaveformPoint;
using OrvaneVocliss::WaveformSnapshot;

namespace {

// Non-finite inputs for the peak, rate and point-value checks.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const float kInfF = std::numeric_limits<float>::infinity();

// One reply as the processor would send it; a field left empty is not set.
struct Reply {
    // The defaults form an accepted reply without a waveform block, because `pointCount` and
    // `points` are unset. Version 3 is the accepted one; versions 2 and 4 are refused below.
    std::optional<double> inputPeak = 0.5;
    std::optional<double> outputPeak = 0.25;
    std::optional<double> sampleRate = 48000.0;
    std::optional<int64> latencySamples = 2720;
    std::optional<int64> pointCount;
    std::optional<int64> version = 3;
    std::optional<int64> pointSamples = 240;
    std::optional<int64> endSequence = 0;
    std::optional<std::vector<WaveformPoint>> points;
    // Lets a case declare a size one byte short of or over the points' real size while the copied
    // data stays the same.
    std::optional<uint32> waveformBytes; // overrides the size handed over
};

// Four min/max pairs, each min the negative of its max, halving from pair to pair: level 0.5 gives
// ±0.5, ±0.25, ±0.125, ±0.0625. For a non-negative level each min is at most its max, and the
// level can be read back from any stored point.
WaveformPoint pointOf(float level) {
    return {-level, level, -level / 2, level / 2, -level / 4, level / 4, -level / 8, level / 8};
}

// A reply carrying `count` points, all of them `pointOf(level)`.
Reply withBlock(int64 count, float level = 0.5f, int64 endSequence = 100) {
    Reply r;
    r.pointCount = count;
    r.endSequence = endSequence;
    r.points = std::vector<WaveformPoint>(static_cast<size_t>(count), pointOf(level));
    return r;
}

// Only fields that hold a value become attributes, so an unset field reaches the controller as a
// missing attribute.
IPtr<IMessage> makeMessage(const Reply& r, const char* id = "VoiceMeter") {
    auto message = owned(new HostMessage());
    message->setMessageID(id);
    IAttributeList* a = message->getAttributes();
    if (r.inputPeak) a->setFloat("inputPeak", *r.inputPeak);
    if (r.outputPeak) a->setFloat("outputPeak", *r.outputPeak);
    if (r.sampleRate) a->setFloat("sampleRate", *r.sampleRate);
    if (r.latencySamples) a->setInt("latencySamples", *r.latencySamples);
    if (r.pointCount) a->setInt("waveformPointCount", *r.pointCount);
    if (r.version) a->setInt("waveformVersion", *r.version);
    if (r.pointSamples) a->setInt("waveformPointSamples", *r.pointSamples);
    if (r.endSequence) a->setInt("waveformEndSequence", *r.endSequence);
    // An empty or absent point list writes no "waveform" attribute, so a zero-point block carries
    // a count but no binary.
    if (r.points && !r.points->empty()) {
        // The buffer is 64 zero bytes longer than the points, so a declared size slightly over the
        // real one still reads inside the allocation.
        std::vector<uint8> bytes(r.points->size() * sizeof(WaveformPoint) + 64, 0);
        std::memcpy(bytes.data(), r.points->data(), r.points->size() * sizeof(WaveformPoint));
        const uint32 size =
            r.waveformBytes.value_or(static_cast<uint32>(r.points->size() * sizeof(WaveformPoint)));
        a->setBinary("waveform", bytes.data(), size);
    }
    return message;
}

// Compares bit patterns, so a stored point must match exactly as sent and an untouched slot must
// equal the all-zero-bit `WaveformPoint{}`.
bool samePoint(const WaveformPoint& a, const WaveformPoint& b) {
    return std::memcmp(&a, &b, sizeof(WaveformPoint)) == 0;
}

class MeterReplyIntakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // All tests share one host application. `TearDown` terminates only the controller.
        host = OrvaneVocliss::Testing::sharedHostApplication();
        controller = Steinberg::owned(new VoiceController());
        ASSERT_EQ(controller->initialize(host), kResultOk);
        connection = FUnknownPtr<IConnectionPoint>(static_cast<IEditController*>(controller.get()));
        ASSERT_TRUE(connection);
    }
    void TearDown() override { controller->terminate(); }

    // Delivers the reply through the controller's connection point, as a processor's message
    // arrives.
    tresult send(const Reply& r) { return connection->notify(makeMessage(r)); }

    // Stores recognisable values, so that what a refused reply leaves alone shows.
    void storeBaseline() {
        // Each value differs from the `Reply` defaults, so any field a refused reply wrongly
        // stored would show. Afterwards both serials are 1 and the waveform holds 4 points of
        // level 0.125 ending at sequence 7.
        Reply r = withBlock(4, 0.125f, 7);
        r.inputPeak = 0.75;
        r.outputPeak = 0.625;
        r.sampleRate = 44100.0;
        r.latencySamples = 3000;
        ASSERT_EQ(send(r), kResultOk);
    }

    WaveformSnapshot waveform() {
        // Copied into a heap object first; the snapshot holds `kWaveformCapacity` points, at least
        // 512 as the tests accept.
        auto snapshot = std::make_unique<WaveformSnapshot>();
        controller->copyWaveform(*snapshot);
        return *snapshot;
    }

    IPtr<HostApplication> host;
    IPtr<VoiceController> controller;
    IPtr<IConnectionPoint> connection;
};

// A fresh controller reports zero for every meter field, both serials and both display settings.
TEST_F(MeterReplyIntakeTest, StartsEmpty) {
    const MeterSnapshot m = controller->meterSnapshot();
    EXPECT_EQ(m.inputPeak, 0.0);
    EXPECT_EQ(m.outputPeak, 0.0);
    EXPECT_EQ(m.sampleRate, 0.0);
    EXPECT_EQ(m.latencySamples, 0);
    EXPECT_EQ(m.serial, 0u);
    const WaveformSnapshot w = waveform();
    EXPECT_EQ(w.pointCount, 0u);
    EXPECT_EQ(w.serial, 0u);
    EXPECT_EQ(controller->displayZoom(), 0);
    EXPECT_EQ(controller->displayOverlay(), 0);
}

TEST_F(MeterReplyIntakeTest, StoresAWholeReply) {
    Reply r = withBlock(3, 0.5f, 1000);
    (*r.points)[0] = {-0.1f, 0.2f, -0.3f, 0.4f, -0.5f, 0.6f, -0.7f, 0.8f};
    (*r.points)[2] = {0.25f, 0.25f, 0.0f, 0.0f, -1.0f, 1.0f, 2.0f, 2.0f}; // min equal to max
    // 70 is stored as 64, so the input peak is clamped at 64 rather than refused.
    r.inputPeak = 70.0;
    r.outputPeak = 0.5;
    r.sampleRate = 96000.0;
    r.latencySamples = 5440;
    r.pointSamples = 480;
    ASSERT_EQ(send(r), kResultOk);

    const MeterSnapshot m = controller->meterSnapshot();
    EXPECT_EQ(m.inputPeak, 64.0);
    EXPECT_EQ(m.outputPeak, 0.5);
    EXPECT_EQ(m.sampleRate, 96000.0);
    EXPECT_EQ(m.latencySamples, 5440);
    EXPECT_EQ(m.serial, 1u);

    const WaveformSnapshot w = waveform();
    EXPECT_EQ(w.pointCount, 3u);
    EXPECT_EQ(w.pointSamples, 480u);
    EXPECT_EQ(w.endSequence, 1000);
    EXPECT_EQ(w.sampleRate, 96000.0);
    EXPECT_EQ(w.serial, 1u);
    // Slot 2 has min equal to max in every pair and is accepted, so only a min above its max is
    // refused. Slots past the count must stay zero.
    for (uint32 i = 0; i < 3; ++i) EXPECT_TRUE(samePoint(w.points[i], (*r.points)[i])) << i;
    for (uint32 i = 3; i < OrvaneVocliss::kWaveformCapacity; ++i)
        ASSERT_TRUE(samePoint(w.points[i], WaveformPoint{})) << i;
}

// The rate 22050 and latency 1 set below are in range, yet the baseline's 44100 and 3000 remain.
// So a missing, negative or non-finite peak refuses the reply before anything is stored.
TEST_F(MeterReplyIntakeTest, BadPeaksRefuseTheReplyAndStoreNothing) {
    storeBaseline();
    struct Case {
        const char* what;
        Reply reply;
    };
    Case cases[] = {{"input NaN", withBlock(2)},
                    {"output negative", withBlock(2)},
                    {"output missing", withBlock(2)},
                    {"input missing", withBlock(2)},
                    {"input infinite", withBlock(2)}};
    cases[0].reply.inputPeak = kNaN;
    cases[1].reply.outputPeak = -0.1;
    cases[2].reply.outputPeak.reset();
    cases[3].reply.inputPeak.reset();
    cases[4].reply.inputPeak = std::numeric_limits<double>::infinity();
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.reply.sampleRate = 22050.0;
        c.reply.latencySamples = 1;
        EXPECT_EQ(send(c.reply), kInvalidArgument);
        const MeterSnapshot m = controller->meterSnapshot();
        EXPECT_EQ(m.inputPeak, 0.75);
        EXPECT_EQ(m.outputPeak, 0.625);
        EXPECT_EQ(m.sampleRate, 44100.0);
        EXPECT_EQ(m.latencySamples, 3000);
        EXPECT_EQ(m.serial, 1u);
        EXPECT_EQ(waveform().serial, 1u);
    }
}

// Rate and latency are each checked on their own. The rate is taken when it is 0 or 1000..1536000,
// the latency when it is 0..2000000. A missing or out-of-range value keeps the previous one while
// the reply is still accepted and the serial advances, e.g. {500, -1} keeps 44100 and 3000.
TEST_F(MeterReplyIntakeTest, OptionalRateAndLatencyAreIgnoredWhenOutOfRange) {
    storeBaseline();
    struct Case {
        std::optional<double> rate;
        std::optional<int64> latency;
        double storedRate;
        int64 storedLatency;
    };
    const Case cases[] = {
        {500.0, -1, 44100.0, 3000},
        {kNaN, 2000001, 44100.0, 3000},
        {1536001.0, std::nullopt, 44100.0, 3000},
        {std::nullopt, 2000000, 44100.0, 2000000},
        {1000.0, 0, 1000.0, 0},
        {1536000.0, 17, 1536000.0, 17},
        {0.0, 0, 0.0, 0}, // an unprepared processor reports 0 and 0
    };
    uint64 serial = controller->meterSnapshot().serial;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedRate);
        Reply r; // no waveform block
        r.sampleRate = c.rate;
        r.latencySamples = c.latency;
        ASSERT_EQ(send(r), kResultOk);
        const MeterSnapshot m = controller->meterSnapshot();
        EXPECT_EQ(m.sampleRate, c.storedRate);
        EXPECT_EQ(m.latencySamples, c.storedLatency);
        EXPECT_EQ(m.serial, ++serial);
    }
    EXPECT_EQ(waveform().serial, 1u) << "replies without a block leave the waveform alone";
    EXPECT_EQ(waveform().pointCount, 4u);
}

// With points present, a rate of 500, 0 or none refuses the block with `kInvalidArgument`. The new
// input peak 0.3 is kept anyway, while neither serial advances.
TEST_F(MeterReplyIntakeTest, BadRateRefusesABlockWithPointsAfterStoringPeaks) {
    storeBaseline();
    for (std::optional<double> rate :
         {std::optional<double>(500.0), std::optional<double>(0.0), std::optional<double>()}) {
        Reply r = withBlock(1);
        r.sampleRate = rate;
        r.inputPeak = 0.3;
        EXPECT_EQ(send(r), kInvalidArgument);
        EXPECT_EQ(controller->meterSnapshot().inputPeak, 0.3);
        EXPECT_EQ(controller->meterSnapshot().serial, 1u);
        EXPECT_EQ(waveform().serial, 1u);
    }
    // An empty block needs no usable rate; the snapshot keeps the reply's rate when in 0..1536000.
    Reply empty = withBlock(0, 0.5f, 12);
    empty.sampleRate = 500.0;
    ASSERT_EQ(send(empty), kResultOk);
    EXPECT_EQ(waveform().sampleRate, 500.0);
    // The refused block with rate 0 still stored that rate; 500 did not replace it.
    EXPECT_EQ(controller->meterSnapshot().sampleRate, 0.0);
    // Below the range the waveform's rate becomes 0 instead of keeping the 500 stored just before.
    empty.sampleRate = -5.0;
    ASSERT_EQ(send(empty), kResultOk);
    EXPECT_EQ(waveform().sampleRate, 0.0);
}

// A zero-point block with no binary still replaces the stored block: points are zeroed, its 221
// samples per point and sequence 321 are kept, and both serials move to 2.
TEST_F(MeterReplyIntakeTest, EmptyBlockReplacesTheSnapshot) {
    storeBaseline();
    Reply r = withBlock(0, 0.5f, 321);
    r.pointSamples = 221;
    ASSERT_EQ(send(r), kResultOk);
    const WaveformSnapshot w = waveform();
    EXPECT_EQ(w.pointCount, 0u);
    EXPECT_EQ(w.pointSamples, 221u);
    EXPECT_EQ(w.endSequence, 321);
    EXPECT_EQ(w.serial, 2u);
    for (uint32 i = 0; i < OrvaneVocliss::kWaveformCapacity; ++i)
        ASSERT_TRUE(samePoint(w.points[i], WaveformPoint{})) << i;
    EXPECT_EQ(controller->meterSnapshot().serial, 2u);
}

// A block is taken only with version 3, a count of 0..512, 1..1536000 samples per point when there
// are points, an end sequence present and not negative, a binary of exactly the points' size, each
// min at most its max, and only finite values. Any failure leaves the whole waveform snapshot as
// it was.
TEST_F(MeterReplyIntakeTest, MalformedBlocksAreRefusedWhole) {
    storeBaseline();
    const WaveformSnapshot before = waveform();
    struct Case {
        const char* what;
        Reply reply;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, Reply r) { cases.push_back({what, std::move(r)}); };
    {
        Reply r = withBlock(2);
        r.version = 2;
        add("version 2", r);
        r.version.reset();
        add("version missing", r);
    }
    {
        Reply r = withBlock(2);
        // The block still carries two points; 513 is refused as a count.
        r.pointCount = 513;
        add("513 points", r);
        r.pointCount = -1;
        add("negative count", r);
    }
    {
        Reply r = withBlock(2);
        r.pointSamples = 1536001;
        add("samples per point too large", r);
        r.pointSamples = -1;
        add("negative samples per point", r);
        r.pointSamples = 0;
        add("zero samples per point with points", r);
        r.pointSamples.reset();
        add("samples per point missing", r);
    }
    {
        Reply r = withBlock(2);
        r.endSequence = -1;
        add("negative end sequence", r);
        r.endSequence.reset();
        add("end sequence missing", r);
    }
    {
        Reply r = withBlock(10);
        r.waveformBytes = 319;
        add("319 bytes for 10 points", r);
        r.waveformBytes = 321;
        add("321 bytes for 10 points", r);
        // The count stays 10 but no binary is attached.
        r.points.reset();
        add("waveform missing", r);
    }
    {
        Reply r = withBlock(5);
        (*r.points)[3].inputMin = 0.9f;
        add("input min above max", r);
    }
    {
        Reply r = withBlock(5);
        (*r.points)[4].noiseMin = 0.9f;
        add("noise min above max", r);
    }
    {
        Reply r = withBlock(5);
        (*r.points)[0].outputMax = kInfF;
        add("infinite value", r);
    }
    {
        Reply r = withBlock(5);
        (*r.points)[2].voiceMax = std::numeric_limits<float>::quiet_NaN();
        add("NaN value", r);
    }

    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.reply.inputPeak = 0.0625;
        c.reply.latencySamples = 4000;
        EXPECT_EQ(send(c.reply), kInvalidArgument);
        const MeterSnapshot m = controller->meterSnapshot();
        EXPECT_EQ(m.inputPeak, 0.0625) << "peaks are stored before the block is checked";
        EXPECT_EQ(m.latencySamples, 4000);
        EXPECT_EQ(m.serial, 1u);
        const WaveformSnapshot w = waveform();
        // The whole snapshot, serial and every slot included, is byte-identical to before, so a
        // refused block writes nothing into it.
        EXPECT_EQ(std::memcmp(&w, &before, sizeof(WaveformSnapshot)), 0);
    }

    // After all the refusals an exact 10-point block is accepted and the waveform serial reaches
    // only 2.
    Reply exact = withBlock(10);
    ASSERT_EQ(send(exact), kResultOk);
    EXPECT_EQ(waveform().pointCount, 10u);
    EXPECT_EQ(waveform().serial, 2u);
}

// Trace: 8 points (meter 1, waveform 1), version 4 refused, 512 points (2, 2), no block (3, 2),
// NaN peak refused, empty block (4, 3).
TEST_F(MeterReplyIntakeTest, SerialsCountOnlyAcceptedReplies) {
    EXPECT_EQ(send(withBlock(8, 0.1f, 8)), kResultOk);
    Reply bad = withBlock(8);
    bad.version = 4;
    EXPECT_EQ(send(bad), kInvalidArgument);
    EXPECT_EQ(send(withBlock(512, 0.2f, 520)), kResultOk);
    EXPECT_EQ(send(Reply{}), kResultOk); // no block
    Reply badPeak = withBlock(1);
    badPeak.outputPeak = kNaN;
    EXPECT_EQ(send(badPeak), kInvalidArgument);
    EXPECT_EQ(send(withBlock(0, 0.0f, 520)), kResultOk);

    EXPECT_EQ(waveform().serial, 3u);
    EXPECT_EQ(controller->meterSnapshot().serial, 4u);
}

// Null and id-less messages are refused. The request id and a differently cased "voicemeter" get
// `kResultFalse`, so the id match is exact. A "TextMessage" is handled with `kResultOk`, and no
// meter field changes.
TEST_F(MeterReplyIntakeTest, OtherMessagesGoToTheBaseHandler) {
    EXPECT_EQ(connection->notify(nullptr), kInvalidArgument);

    auto noId = owned(new HostMessage());
    EXPECT_EQ(connection->notify(noId), kInvalidArgument);

    // The request id is the processor's to answer, not the controller's.
    EXPECT_EQ(connection->notify(makeMessage(withBlock(2), "RequestVoiceMeter")), kResultFalse);
    EXPECT_EQ(connection->notify(makeMessage(withBlock(2), "voicemeter")), kResultFalse);
    auto text = owned(new HostMessage());
    text->setMessageID("TextMessage");
    text->getAttributes()->setString("Text", u"hello");
    EXPECT_EQ(connection->notify(text), kResultOk);
    EXPECT_EQ(controller->meterSnapshot().serial, 0u);
    EXPECT_EQ(controller->meterSnapshot().inputPeak, 0.0);
}

// A message whose attribute list is missing.
class BareMessage : public U::Implements<U::Directly<IMessage>> {
public:
    // Carries the reply id, so the refusal below comes only from the null attribute list.
    const char* PLUGIN_API getMessageID() override { return "VoiceMeter"; }
    void PLUGIN_API setMessageID(const char*) override {}
    IAttributeList* PLUGIN_API getAttributes() override { return nullptr; }
};

TEST_F(MeterReplyIntakeTest, ReplyWithoutAttributeListIsRefused) {
    auto message = owned(new BareMessage());
    EXPECT_EQ(connection->notify(message), kInvalidArgument);
    EXPECT_EQ(controller->meterSnapshot().serial, 0u);
}

// Stands in for the processor's connection point: answers each request at
// once, from inside the request, as a directly connected processor does.
class AnsweringPeer : public U::Implements<U::Directly<IConnectionPoint>> {
public:
    // Keeps a plain pointer without a reference, so the controller's connection point must outlive
    // the peer.
    explicit AnsweringPeer(IConnectionPoint* controller) : controller(controller) {}
    tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
    // Answers from inside the request's `notify`, so the reply is stored before `requestMeter`
    // returns. Request n gets n points, end sequence n and input peak 0.1 × n.
    tresult PLUGIN_API notify(IMessage* message) override {
        if (!message || std::strcmp(message->getMessageID(), "RequestVoiceMeter") != 0)
            return kResultFalse;
        ++requests;
        int64 unused = 0;
        // Counts requests that carry a "waveformPointCount" attribute; the test expects none.
        attributesInRequest +=
            message->getAttributes()->getInt("waveformPointCount", unused) == kResultOk;
        Reply r = withBlock(requests, 0.5f, requests);
        r.inputPeak = 0.1 * requests;
        return controller->notify(makeMessage(r));
    }
    int requests = 0;
    int attributesInRequest = 0;

private:
    IConnectionPoint* controller;
};

// With no peer the request fails. The first answered request stores 1 point and peak 0.1 with
// serial 1, the second stores 2 points with serial 2. After disconnecting, the request fails
// again.
TEST_F(MeterReplyIntakeTest, RequestIsAnsweredBeforeItReturns) {
    EXPECT_EQ(controller->requestMeter(), kResultFalse) << "no peer connected";

    auto peer = owned(new AnsweringPeer(connection));
    ASSERT_EQ(connection->connect(peer), kResultOk);
    ASSERT_EQ(controller->requestMeter(), kResultOk);
    EXPECT_EQ(peer->requests, 1);
    EXPECT_EQ(peer->attributesInRequest, 0);
    EXPECT_EQ(controller->meterSnapshot().serial, 1u);
    EXPECT_DOUBLE_EQ(controller->meterSnapshot().inputPeak, 0.1);
    EXPECT_EQ(controller->requestMeter(), kResultOk);
    EXPECT_EQ(waveform().pointCount, 2u);
    EXPECT_EQ(waveform().serial, 2u);
    EXPECT_EQ(connection->disconnect(peer), kResultOk);
    EXPECT_EQ(controller->requestMeter(), kResultFalse);
}

TEST(MeterRequestWithoutHost, FailsWithoutAMessageSource) {
    // Without a host application there is nothing to allocate the message from.
    auto controller = Steinberg::owned(new VoiceController());
    ASSERT_EQ(controller->initialize(nullptr), kResultOk);
    // A peer is connected, so the failure comes from the missing host, and the peer is never
    // asked.
    auto peer = owned(new AnsweringPeer(controller));
    ASSERT_EQ(controller->connect(peer), kResultOk);
    EXPECT_EQ(controller->requestMeter(), kResultFalse);
    EXPECT_EQ(peer->requests, 0);
    controller->terminate();
}

// Zoom is clamped to 0..2 and overlay to 0..1. 0xFFFFFFFF counts as a large unsigned value and
// clamps to the top, e.g. zoom 0xFFFFFFFF stores 2.
TEST_F(MeterReplyIntakeTest, DisplaySettingsAreClamped) {
    struct Case {
        uint32 zoom, overlay;
        int32 storedZoom, storedOverlay;
    };
    const Case cases[] = {
        {1, 1, 1, 1}, {7, 5, 2, 1}, {0, 0, 0, 0}, {2, 0xFFFFFFFFu, 2, 1}, {0xFFFFFFFFu, 0, 2, 0}};
    for (const Case& c : cases) {
        controller->setDisplayZoom(c.zoom);
        controller->setDisplayOverlay(c.overlay);
        EXPECT_EQ(controller->displayZoom(), c.storedZoom) << c.zoom;
        EXPECT_EQ(controller->displayOverlay(), c.storedOverlay) << c.overlay;
    }
}

// Replies arriving on another thread while the view copies: every copy is one
// whole block, never a mix of two. The writer goes on replying until the
// reader has seen 100 different blocks between its copies, so copies and
// writes interleave however the threads are scheduled.
TEST_F(MeterReplyIntakeTest, CopiesAreNeverTornByConcurrentReplies) {
    constexpr int kBlocks = 64;
    constexpr int kBlocksSeen = 100;
    // Built up front: block k has 512 points of level k and end sequence k, so every accepted
    // block is recognisable by its content.
    std::vector<IPtr<IMessage>> messages;
    for (int k = 1; k <= kBlocks; ++k)
        messages.push_back(makeMessage(withBlock(512, static_cast<float>(k), k)));

    std::atomic<bool> readerRunning{false}, enough{false}, refused{false};
    std::atomic<uint64> sent{0};
    std::thread writer([&] {
        while (!readerRunning.load()) std::this_thread::yield();
        for (std::size_t i = 0; !enough.load(); ++i) {
            // A refusal ends the writer and, through `refused`, the reader's loop, so neither
            // waits forever.
            if (connection->notify(messages[i % kBlocks]) != kResultOk) {
                refused = true;
                return;
            }
            ++sent;
        }
    });
    auto copy = std::make_unique<WaveformSnapshot>();
    int torn = 0, blocksSeen = 0;
    uint64 lastSerial = 0;
    readerRunning = true;
    while (blocksSeen < kBlocksSeen && !refused.load()) {
        controller->copyWaveform(*copy);
        // Serial 0 means no block has arrived yet, so there is nothing to check.
        if (copy->serial == 0) continue;
        // Block k carries sequence k and points of level k; serials count them in order.
        const WaveformPoint expected = pointOf(static_cast<float>(copy->endSequence));
        torn += copy->pointCount != 512;
        // Serial s is the s-th accepted message, `messages[(s - 1) % 64]`, e.g. serial 65 must
        // carry sequence 1.
        torn += copy->endSequence != static_cast<int64>((copy->serial - 1) % kBlocks + 1);
        for (uint32 i = 0; i < copy->pointCount; ++i) torn += !samePoint(copy->points[i], expected);
        EXPECT_GE(copy->serial, lastSerial);
        // Counts distinct blocks seen, not copies, so the loop ends only after 100 different
        // blocks.
        blocksSeen += copy->serial != lastSerial;
        lastSerial = copy->serial;
    }
    enough = true;
    writer.join();
    ASSERT_FALSE(refused.load());
    EXPECT_EQ(torn, 0);
    // Read after `join`, so every accepted send has advanced the waveform serial exactly once.
    EXPECT_EQ(waveform().serial, sent.load());
}

} // namespace
