// The waveform display: when it redraws (new points, zoom, overlay, stall),
// the window it spans, and what it draws in each mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "editor/views/waveform_view.h"
#include "editor/voice_controller.h"
#include "pluginterfaces/base/funknownimpl.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

using namespace VSTGUI;
using namespace Steinberg;
using namespace Steinberg::Vst;
using OrvaneVocliss::VoiceController;
using OrvaneVocliss::WaveformPoint;
using OrvaneVocliss::Ui::WaveformView;

namespace {

constexpr std::int64_t kMs = 1000000; // steady-clock nanoseconds

// The view with its clock under the test's control, counting its redraw requests.
class ClockedWaveformView : public WaveformView {
public:
    using WaveformView::WaveformView;
    void invalidRect(const CRect& rect) override {
        ++redraws;
        WaveformView::invalidRect(rect);
    }
    std::int64_t now = 1000 * kMs;
    int redraws = 0;

protected:
    std::int64_t nowNanoseconds() const override { return now; }
};

// One waveform block as the processor's reply carries it.
struct Block {
    std::vector<WaveformPoint> points;
    std::int64_t endSequence = 100;
    double sampleRate = 48000.0;
    std::int64_t pointSamples = 240;
};

Block blockOf(std::size_t count, float level = 0.5f, std::int64_t endSequence = 100) {
    Block b;
    b.points.assign(count, WaveformPoint{-level, level, -level, level, -level, level, -level, level});
    b.endSequence = endSequence;
    return b;
}

class WaveformViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = Steinberg::owned(new HostApplication());
        controller = Steinberg::owned(new VoiceController());
        ASSERT_EQ(controller->initialize(host), kResultOk);
        view = makeOwned<ClockedWaveformView>(CRect(0, 0, 912, 244), controller.get());
    }
    void TearDown() override { controller->terminate(); }

    // Delivers a "VoiceMeter" reply carrying the block, as the processor sends it.
    void deliver(const Block& b) {
        auto message = Steinberg::owned(new HostMessage());
        message->setMessageID("VoiceMeter");
        IAttributeList* a = message->getAttributes();
        a->setFloat("inputPeak", 0.0);
        a->setFloat("outputPeak", 0.0);
        a->setFloat("sampleRate", b.sampleRate);
        a->setInt("latencySamples", 2720);
        a->setInt("waveformPointCount", static_cast<int64>(b.points.size()));
        a->setInt("waveformVersion", 3);
        a->setInt("waveformPointSamples", b.pointSamples);
        a->setInt("waveformEndSequence", b.endSequence);
        if (!b.points.empty())
            a->setBinary("waveform", b.points.data(),
                         static_cast<uint32>(b.points.size() * sizeof(WaveformPoint)));
        ASSERT_EQ(controller->notify(message), kResultOk);
    }

    // One idle tick at the given time; answers how many redraws it asked for.
    int idleAt(std::int64_t time) {
        view->now = time;
        const int before = view->redraws;
        view->onIdle();
        return view->redraws - before;
    }

    IPtr<HostApplication> host;
    IPtr<VoiceController> controller;
    SharedPointer<ClockedWaveformView> view;
};

TEST_F(WaveformViewTest, IdleWithoutDataNeverRedraws) {
    for (int tick = 0; tick < 40; ++tick)
        EXPECT_EQ(idleAt(1000 * kMs + tick * 33 * kMs), 0);
    EXPECT_FALSE(view->hasData());
}

// A reply with the same end sequence, count, rate and samples per point is no
// change: it neither redraws nor delays the stall, which comes strictly after
// 500 ms with one redraw.
TEST_F(WaveformViewTest, StallsStrictlyAfter500MsWithOneRedraw) {
    const std::int64_t t0 = 5000 * kMs;
    deliver(blockOf(100));
    EXPECT_EQ(idleAt(t0), 1);
    EXPECT_EQ(idleAt(t0 + 100 * kMs), 0);
    deliver(blockOf(100)); // same header, new serial
    EXPECT_EQ(idleAt(t0 + 300 * kMs), 0);
    EXPECT_EQ(idleAt(t0 + 500 * kMs), 0);
    EXPECT_EQ(idleAt(t0 + 500 * kMs + 1), 1);
    EXPECT_EQ(idleAt(t0 + 600 * kMs), 0);
    EXPECT_EQ(idleAt(t0 + 5000 * kMs), 0);

    // New points: updating again with one redraw, then stalled 500 ms later.
    const std::int64_t t1 = t0 + 6000 * kMs;
    deliver(blockOf(100, 0.5f, 101));
    EXPECT_EQ(idleAt(t1), 1);
    EXPECT_EQ(idleAt(t1 + 500 * kMs), 0);
    EXPECT_EQ(idleAt(t1 + 501 * kMs), 1);
}

TEST_F(WaveformViewTest, ZoomAndOverlayChangesRedrawOnce) {
    EXPECT_EQ(idleAt(1000 * kMs), 0);
    controller->setDisplayZoom(2);
    EXPECT_EQ(idleAt(1033 * kMs), 1);
    EXPECT_EQ(idleAt(1066 * kMs), 0);
    controller->setDisplayOverlay(1);
    EXPECT_EQ(idleAt(1100 * kMs), 1);
    EXPECT_EQ(idleAt(1133 * kMs), 0);
    controller->setDisplayZoom(2); // unchanged
    EXPECT_EQ(idleAt(1166 * kMs), 0);
}

TEST_F(WaveformViewTest, EmptyBlockReturnsToWaitingWithoutStalling) {
    deliver(blockOf(50));
    EXPECT_EQ(idleAt(1000 * kMs), 1);
    deliver(blockOf(0));
    EXPECT_EQ(idleAt(1100 * kMs), 1);
    EXPECT_FALSE(view->hasData());
    EXPECT_EQ(idleAt(3000 * kMs), 0); // no data: never stalled
}

// A reopened editor gets a new view: the controller's held points count as a
// change on its first tick, and it stalls 500 ms later.
TEST_F(WaveformViewTest, ANewViewShowsHeldPointsAsUpdatingThenStalls) {
    deliver(blockOf(100));
    EXPECT_EQ(idleAt(1000 * kMs), 1);
    view = makeOwned<ClockedWaveformView>(CRect(0, 0, 912, 244), controller.get());
    EXPECT_EQ(idleAt(9000 * kMs), 1);
    EXPECT_TRUE(view->hasData());
    EXPECT_EQ(idleAt(9500 * kMs), 0);
    EXPECT_EQ(idleAt(9501 * kMs), 1);
}

TEST_F(WaveformViewTest, VisiblePointCountSpansTwoAndAHalfSeconds) {
    EXPECT_EQ(view->visiblePointCount(), 512u); // no data
    const struct {
        double rate;
        std::int64_t samples;
        std::uint64_t expected;
    } cases[] = {
        {48000.0, 240, 500},   // 5 ms points
        {44100.0, 221, 499},   // ceil(2.5 / (221 / 44100))
        {96000.0, 480, 500},
        {1000.0, 1, 512},      // 2500 points would be needed: at most the capacity
        {1000.0, 1536000, 1},  // one point spans far more than the window
    };
    std::int64_t end = 1;
    for (const auto& c : cases) {
        Block b = blockOf(10, 0.5f, ++end);
        b.sampleRate = c.rate;
        b.pointSamples = c.samples;
        deliver(b);
        idleAt(1000 * kMs);
        EXPECT_EQ(view->visiblePointCount(), c.expected) << c.rate << " Hz, " << c.samples;
    }
}

TEST_F(WaveformViewTest, IsDisplayOnly) {
    EXPECT_FALSE(view->getMouseEnabled());
    EXPECT_TRUE(view->wantsIdle());
}

} // namespace
