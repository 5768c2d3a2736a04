// The waveform display: when it redraws (new points, zoom, overlay, stall),
// the window it spans, and what it draws in each mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "offscreen_canvas.h"
#include "tests/common/shared_host_application.h"

#include "editor/views/waveform_view.h"
#include "editor/voice_controller.h"
#include "pluginterfaces/base/funknownimpl.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

using namespace VSTGUI;
using namespace Steinberg;
using namespace Steinberg::Vst;
using OrvaneVocliss::VoiceController;
using OrvaneVocliss::WaveformPoint;
using OrvaneVocliss::Test::DrawCall;
using OrvaneVocliss::Test::Drawing;
using OrvaneVocliss::Test::drawView;
using OrvaneVocliss::Ui::WaveformView;

namespace {

// One millisecond is 1,000,000 ns; times written in kMs stay in the view's nanosecond units, for
// example 500 * kMs = 5e8.
constexpr std::int64_t kMs = 1000000; // steady-clock nanoseconds

// The view with its clock under the test's control, counting its redraw requests.
class ClockedWaveformView : public WaveformView {
public:
    using WaveformView::WaveformView;
    // Counts every invalidation before passing it on, so a test can read how many redraws one idle
    // tick asked for.
    void invalidRect(const CRect& rect) override {
        ++redraws;
        WaveformView::invalidRect(rect);
    }
    // The clock starts at 1000 ms; tests set it before each tick.
    std::int64_t now = 1000 * kMs;
    int redraws = 0;

protected:
    // Replaces the view's clock source, so every time check in the view sees only now.
    std::int64_t nowNanoseconds() const override { return now; }
};

// One waveform block as the processor's reply carries it.
struct Block {
    std::vector<WaveformPoint> points;
    // Sequence number of the newest point; a changed value is what marks new points in the stall
    // test.
    std::int64_t endSequence = 100;
    double sampleRate = 48000.0;
    // 240 samples at 48 kHz make 5 ms per point, so 500 points span 2.5 s.
    std::int64_t pointSamples = 240;
};

// Every point carries the same pairs for all four signals, each from -level to +level.
Block blockOf(std::size_t count, float level = 0.5f, std::int64_t endSequence = 100) {
    Block b;
    // Each point holds a min and a max for input, output, processed voice and the non-voice
    // estimate, in the order distinctPoint labels them.
    b.points.assign(count,
                    WaveformPoint{-level, level, -level, level, -level, level, -level, level});
    b.endSequence = endSequence;
    return b;
}

class WaveformViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        OrvaneVocliss::Test::initVstguiForTests();
        host = OrvaneVocliss::Testing::sharedHostApplication();
        controller = Steinberg::owned(new VoiceController());
        ASSERT_EQ(controller->initialize(host), kResultOk);
        // The same 912 x 244 size the custom view factory produces, so the drawing constants below
        // match it.
        view = makeOwned<ClockedWaveformView>(CRect(0, 0, 912, 244), controller.get());
    }
    void TearDown() override { controller->terminate(); }

    // Delivers a "VoiceMeter" reply carrying the block, as the processor sends it.
    void deliver(const Block& b) {
        auto message = Steinberg::owned(new HostMessage());
        message->setMessageID("VoiceMeter");
        IAttributeList* a = message->getAttributes();
        // Both peaks are zero; only the waveform attributes vary between blocks.
        a->setFloat("inputPeak", 0.0);
        a->setFloat("outputPeak", 0.0);
        a->setFloat("sampleRate", b.sampleRate);
        a->setInt("latencySamples", 2720);
        // The point count travels apart from the binary data, and the two must agree.
        a->setInt("waveformPointCount", static_cast<int64>(b.points.size()));
        a->setInt("waveformVersion", 3);
        a->setInt("waveformPointSamples", b.pointSamples);
        a->setInt("waveformEndSequence", b.endSequence);
        // An empty block sends only a count of zero and no binary attribute.
        if (!b.points.empty())
            a->setBinary("waveform", b.points.data(),
                         static_cast<uint32>(b.points.size() * sizeof(WaveformPoint)));
        // A failed ASSERT in this void helper returns only from the helper; the calling test
        // carries on.
        ASSERT_EQ(controller->notify(message), kResultOk);
    }

    // One idle tick at the given time; answers how many redraws it asked for.
    int idleAt(std::int64_t time) {
        // The clock is set before the tick, so the view sees that time; the counter's difference
        // is the redraws this tick alone asked for.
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
    // 40 ticks 33 ms apart, about 1.3 s in all, with nothing delivered.
    for (int tick = 0; tick < 40; ++tick) EXPECT_EQ(idleAt(1000 * kMs + tick * 33 * kMs), 0);
    EXPECT_FALSE(view->hasData());
}

// A reply with the same end sequence, count, rate and samples per point is no
// change: it neither redraws nor delays the stall, which comes strictly after
// 500 ms with one redraw.
TEST_F(WaveformViewTest, StallsStrictlyAfter500MsWithOneRedraw) {
    const std::int64_t t0 = 5000 * kMs;
    deliver(blockOf(100));
    // The first tick after data arrives redraws once.
    EXPECT_EQ(idleAt(t0), 1);
    EXPECT_EQ(idleAt(t0 + 100 * kMs), 0);
    deliver(blockOf(100)); // same header, new serial
    EXPECT_EQ(idleAt(t0 + 300 * kMs), 0);
    // At exactly 500 ms since the change it has not stalled yet, and the repeated block did not
    // restart that interval.
    EXPECT_EQ(idleAt(t0 + 500 * kMs), 0);
    // One nanosecond past 500 ms, the stall redraws once.
    EXPECT_EQ(idleAt(t0 + 500 * kMs + 1), 1);
    EXPECT_EQ(idleAt(t0 + 600 * kMs), 0);
    // Once stalled it stays quiet, even seconds later.
    EXPECT_EQ(idleAt(t0 + 5000 * kMs), 0);

    // New points: updating again with one redraw, then stalled 500 ms later.
    const std::int64_t t1 = t0 + 6000 * kMs;
    // endSequence 101 differs from 100, so this counts as new points.
    deliver(blockOf(100, 0.5f, 101));
    EXPECT_EQ(idleAt(t1), 1);
    EXPECT_EQ(idleAt(t1 + 500 * kMs), 0);
    // The next stall comes 500 ms after t1, the tick that saw the change.
    EXPECT_EQ(idleAt(t1 + 501 * kMs), 1);
}

TEST_F(WaveformViewTest, ZoomAndOverlayChangesRedrawOnce) {
    // Without any data, zoom and overlay changes still redraw.
    EXPECT_EQ(idleAt(1000 * kMs), 0);
    controller->setDisplayZoom(2);
    // The change is picked up on the next tick, and only once.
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
    // Zero points: a count of 0 and no binary attribute.
    deliver(blockOf(0));
    // Going from data to none is a change in itself and redraws once.
    EXPECT_EQ(idleAt(1100 * kMs), 1);
    EXPECT_FALSE(view->hasData());
    EXPECT_EQ(idleAt(3000 * kMs), 0); // no data: never stalled
}

// A reopened editor gets a new view: the controller's held points count as a
// change on its first tick, and it stalls 500 ms later.
TEST_F(WaveformViewTest, ANewViewShowsHeldPointsAsUpdatingThenStalls) {
    deliver(blockOf(100));
    EXPECT_EQ(idleAt(1000 * kMs), 1);
    // Assigning releases the old view; the new one has seen no tick yet.
    view = makeOwned<ClockedWaveformView>(CRect(0, 0, 912, 244), controller.get());
    // At 9 s, long after the data arrived, the new view still treats the held points as a change.
    EXPECT_EQ(idleAt(9000 * kMs), 1);
    EXPECT_TRUE(view->hasData());
    EXPECT_EQ(idleAt(9500 * kMs), 0);
    // The stall falls 500 ms after the new view's first tick, not after the delivery.
    EXPECT_EQ(idleAt(9501 * kMs), 1);
}

TEST_F(WaveformViewTest, VisiblePointCountSpansTwoAndAHalfSeconds) {
    // 512 is the capacity, which also caps the 1 kHz case below.
    EXPECT_EQ(view->visiblePointCount(), 512u); // no data
    const struct {
        double rate;
        std::int64_t samples;
        std::uint64_t expected;
    } cases[] = {
        {48000.0, 240, 500},                    // 5 ms points
        {44100.0, 221, 499},                    // ceil(2.5 / (221 / 44100))
        {96000.0, 480, 500},  {1000.0, 1, 512}, // 2500 points would be needed: at most the capacity
        {1000.0, 1536000, 1},                   // one point spans far more than the window
    };
    // Each case gets a new end sequence, so each delivery counts as new points.
    std::int64_t end = 1;
    // Worked cases: 48000 / 240 = 200 points/s, times 2.5 s = 500; 221 / 44100 = 5.011 ms, and 2.5
    // / 0.005011 = 498.9, rounded up to 499; one-sample points at 1 kHz need 2500, capped at 512;
    // a 1536 s point gives ceil(2.5 / 1536) = 1.
    for (const auto& c : cases) {
        Block b = blockOf(10, 0.5f, ++end);
        b.sampleRate = c.rate;
        b.pointSamples = c.samples;
        deliver(b);
        // A tick follows each delivery before the count is read.
        idleAt(1000 * kMs);
        EXPECT_EQ(view->visiblePointCount(), c.expected) << c.rate << " Hz, " << c.samples;
    }
}

TEST_F(WaveformViewTest, IsDisplayOnly) {
    EXPECT_FALSE(view->getMouseEnabled());
    EXPECT_TRUE(view->wantsIdle());
}

// ---- Drawing ----

const CColor kPanel(0x19, 0x1D, 0x1B);
const CColor kTitleText(0xEF, 0xED, 0xE2);
const CColor kDim(0xA5, 0xAC, 0x9D);
const CColor kAmber(0xEF, 0xB8, 0x65);
const CColor kGreen(0x93, 0xDE, 0xB2);
const CColor kInput(0x8A, 0x9A, 0xAC);
const CColor kLaneBackground(0x15, 0x19, 0x17);
const CColor kGrid(0x2A, 0x30, 0x2B);
const CColor kLaneFrame(0x47, 0x4F, 0x46);
const CColor kStackedHint(0xBF, 0xB4, 0x9B);
const CColor kEmptyText(0xAC, 0xB1, 0xA4);

// Text shown in each empty lane, or once over the overlay plot.
const char* const kEmptyLane = "音声入力が始まると、実際の波形を表示します";

// At 912 x 244: the overlay's plot area, and the three stacked lanes (48.67 high, 6 apart).
const CRect kOverlayPlot(46, 53, 896, 201);
// The lane area runs from 43 to 201 with two 6-pixel gaps: (158 - 12) / 3 = 48.67.
const double kLaneHeight = (201.0 - 43.0 - 12.0) / 3.0;
// Lane tops fall at 43, 97.67 and 152.33; all three span x 230 to 896, 666 pixels wide.
const CRect kLanes[3] = {
    CRect(230, 43, 896, 43 + kLaneHeight),
    CRect(230, 43 + kLaneHeight + 6, 896, 43 + 2 * kLaneHeight + 6),
    CRect(230, 43 + 2 * kLaneHeight + 12, 896, 201),
};

// Every signal's pair is different, so a trace shows which pair it drew.
WaveformPoint distinctPoint(float scale = 1.0f) {
    // Each signal's min and max differ from every other signal's, and scale lets a test tell
    // points apart by their index.
    return {-0.25f * scale,   0.5f * scale,   // input
            -0.125f * scale,  0.25f * scale,  // output
            -0.0625f * scale, 0.125f * scale, // processed voice
            -0.5f * scale,    0.75f * scale}; // non-voice estimate
}

// Applies the gain, clamps to ±1, then maps +1 to the top edge and -1 to the bottom. Example: the
// first lane (43 to 91.67, middle 67.33) puts 0.5 at 67.33 - 48.67 * 0.25 = 55.17.
double yOf(const CRect& lane, float value, double gain = 1.0) {
    const double v = std::max(-1.0, std::min(1.0, value * gain));
    return (lane.top + lane.bottom) / 2 - lane.getHeight() * v * 0.5;
}

// Trace lines: vertical lines of the given colour and width.
std::vector<DrawCall> traces(const Drawing& d, const CColor& colour, double width) {
    std::vector<DrawCall> out;
    // Keeps only vertical lines (equal x), which drops horizontal legend and grid lines of the
    // same colour; colour and width pick the mode: 1.3 for stacked lanes, 2.1 for overlay input,
    // 1.1 for overlay output.
    for (const DrawCall& call : d.callsOf(DrawCall::Kind::Line))
        if (call.frameColor == colour && call.lineWidth == width && call.from().x == call.to().x)
            out.push_back(call);
    return out;
}

class WaveformDrawTest : public WaveformViewTest {
protected:
    // Drawn at zoom 2, where even a short text has pixels its glyphs cover whole.
    Drawing drawAt(std::int64_t time) {
        // The tick comes first, so the drawing shows the view's state at that time, for example
        // stalled.
        idleAt(time);
        return drawView(*view, 2.0);
    }
    Block distinctBlock(std::size_t count, std::int64_t endSequence = 100) {
        Block b;
        b.points.assign(count, distinctPoint());
        b.endSequence = endSequence;
        return b;
    }
};

TEST_F(WaveformDrawTest, WithoutDataShowsWaitingEmptyLanesAndATwoAndAHalfSecondAxis) {
    // Both display modes share the empty-state checks; each pass sets the overlay before it draws.
    for (int overlay : {0, 1}) {
        controller->setDisplayOverlay(static_cast<std::uint32_t>(overlay));
        const Drawing d = drawAt(1000 * kMs);
        // Stacked lanes span x 230 to 896; the overlay plot is wider, starting at 46 and at y 53.
        const CRect plot = overlay ? kOverlayPlot : CRect(230, 43, 896, 201);
        EXPECT_EQ(d.pixel(3, 3), kPanel);
        EXPECT_TRUE(d.showsText("声とノイズの可視化", CRect(16, 7, 202, 31), kLeftText, kTitleText,
                                14, kBoldFace));
        // The amber status text on the right is the waiting status.
        EXPECT_TRUE(d.showsText("音声入力待ち", CRect(496, 7, 677, 31), kRightText, kAmber));
        if (overlay) {
            EXPECT_TRUE(d.showsText(kEmptyLane, kOverlayPlot, kCenterText, kEmptyText));
        } else {
            for (const CRect& lane : kLanes)
                EXPECT_TRUE(d.showsText(kEmptyLane, lane, kCenterText, kEmptyText));
        }
        // No input traces at either mode's width without data.
        EXPECT_TRUE(traces(d, kInput, overlay ? 2.1 : 1.3).empty());
        // These axis labels use the Unicode minus sign, while the lane scale labels use an ASCII
        // hyphen.
        const char* const labels[] = {"−2.5秒", "−2.0秒", "−1.5秒", "−1.0秒", "−0.5秒"};
        for (int i = 0; i < 5; ++i) {
            // Label i sits at i fifths of the plot width: stacked, x = 230 + 666 * 0.2 * i, e.g.
            // 363.2 for i = 1.
            const double x = plot.left + plot.getWidth() * i * 0.2;
            EXPECT_TRUE(d.showsText(labels[i], CRect(x, 202, x + 70, 221), kLeftText, kDim))
                << "overlay " << overlay << ", label " << labels[i];
        }
        // The right end has its own label, right-aligned to the plot's right edge.
        EXPECT_TRUE(
            d.showsText("現在", CRect(plot.right - 65, 202, plot.right, 221), kRightText, kDim));
        // The lanes' frames and labels stand without data too.
        const auto rects = d.callsOf(DrawCall::Kind::Rect);
        // Overlay: panel plus one plot fill and frame = 3; stacked: panel plus three lanes × 2 =
        // 7.
        EXPECT_EQ(rects.size(), overlay ? 3u : 7u) << "panel, then each lane filled and stroked";
    }
}

TEST_F(WaveformDrawTest, StackedLanesShowInputNonVoiceAndVoiceWithTheirHeaders) {
    deliver(distinctBlock(500));
    const Drawing d = drawAt(1000 * kMs);
    // Fresh data turns the right-hand status green.
    EXPECT_TRUE(d.showsText("更新中", CRect(496, 7, 677, 31), kRightText, kGreen));

    // Top to bottom: input, non-voice estimate, processed voice; max and min are the pairs
    // distinctPoint gives those signals.
    const struct {
        const char* title;
        const char* subtitle;
        CColor colour;
        double max, min;
    } lanes[3] = {
        {"入力音", "声＋環境音", kInput, 0.5, -0.25},
        {"声以外の推定", "ノブの強さとは独立", kAmber, 0.75, -0.5},
        {"処理後の声", "現在のノイズ・部屋鳴り設定", kGreen, 0.125, -0.0625},
    };
    const auto rects = d.callsOf(DrawCall::Kind::Rect);
    ASSERT_EQ(rects.size(), 7u);
    for (int i = 0; i < 3; ++i) {
        const CRect& lane = kLanes[i];
        const double mid = (lane.top + lane.bottom) / 2;
        // Title just above the lane's middle and subtitle just below it, in the left margin.
        EXPECT_TRUE(d.showsText(lanes[i].title, CRect(16, mid - 18, 180, mid + 2), kLeftText,
                                lanes[i].colour, 13, kBoldFace))
            << lanes[i].title;
        EXPECT_TRUE(
            d.showsText(lanes[i].subtitle, CRect(16, mid + 3, 180, mid + 21), kLeftText, kDim, 11))
            << lanes[i].subtitle;
        // After the panel, rects come in pairs per lane: the fill at 1 + 2i and the frame at 2 +
        // 2i.
        EXPECT_EQ(rects[1 + 2 * i].rect, lane);
        EXPECT_EQ(rects[1 + 2 * i].fillColor, kLaneBackground);
        EXPECT_EQ(rects[2 + 2 * i].rect, lane);
        EXPECT_EQ(rects[2 + 2 * i].frameColor, kLaneFrame);

        const auto lines = traces(d, lanes[i].colour, 1.3);
        ASSERT_EQ(lines.size(), 500u) << lanes[i].title;
        // 500 points over 666 pixels gives a step of 1.332; each line sits at its slot's centre,
        // so the newest is at 896 - 0.666.
        const double step = lane.getWidth() / 500;
        EXPECT_DOUBLE_EQ(lines.back().from().x, lane.right - 0.5 * step);
        EXPECT_DOUBLE_EQ(lines.front().from().x, lane.right - 499.5 * step);
        // Each trace runs from the max, higher up, down to the min.
        EXPECT_DOUBLE_EQ(lines.back().from().y, yOf(lane, lanes[i].max));
        EXPECT_DOUBLE_EQ(lines.back().to().y, yOf(lane, lanes[i].min));
        // Scale labels 1, 0 and -1 sit right-aligned just left of the lane, at its top, middle and
        // bottom.
        EXPECT_TRUE(d.showsText("1",
                                CRect(lane.left - 45, lane.top - 5, lane.left - 6, lane.top + 13),
                                kRightText, kDim, 10.5));
        EXPECT_TRUE(d.showsText("0", CRect(lane.left - 45, mid - 9, lane.left - 6, mid + 9),
                                kRightText, kDim, 10.5));
        EXPECT_TRUE(d.showsText(
            "-1", CRect(lane.left - 45, lane.bottom - 13, lane.left - 6, lane.bottom + 5),
            kRightText, kDim, 10.5));
    }
    EXPECT_TRUE(traces(d, kGreen, 1.1).empty()); // the output is not a stacked lane
    // The stacked mode's footnote runs across the bottom of the panel.
    EXPECT_TRUE(d.showsText("推定には声が混ざることがあります。3段は音量・試聴・休止の切替前。声以"
                            "外の推定はノブ設定から独立。",
                            CRect(16, 223, 896, 241), kLeftText, kStackedHint));
}

TEST_F(WaveformDrawTest, LaneBackgroundHasItsGridFrameAndCentreLine) {
    deliver(distinctBlock(10));
    controller->setDisplayOverlay(1);
    const Drawing d = drawAt(1000 * kMs);
    const CRect& p = kOverlayPlot;
    std::vector<std::pair<CPoint, CPoint>> grid;
    std::vector<std::pair<CPoint, CPoint>> centre;
    for (const DrawCall& call : d.callsOf(DrawCall::Kind::Line)) {
        // A line left in the default colour would fail here.
        EXPECT_NE(call.frameColor, CColor()) << "every line has its colour";
        // Grid lines are kGrid at width 1; the single centre line uses the lane frame colour.
        if (call.frameColor == kGrid && call.lineWidth == 1.0)
            grid.emplace_back(call.from(), call.to());
        if (call.frameColor == kLaneFrame && call.lineWidth == 1.0)
            centre.emplace_back(call.from(), call.to());
    }
    const double mid = (p.top + p.bottom) / 2;
    // Two horizontal quarter lines, then four verticals at fifths; the vectors compare element by
    // element, so drawing order matters.
    const std::vector<std::pair<CPoint, CPoint>> expectedGrid = {
        {CPoint(p.left, p.top + p.getHeight() * 0.25),
         CPoint(p.right, p.top + p.getHeight() * 0.25)},
        {CPoint(p.left, p.top + p.getHeight() * 0.75),
         CPoint(p.right, p.top + p.getHeight() * 0.75)},
        {CPoint(p.left + p.getWidth() * 0.2, p.top), CPoint(p.left + p.getWidth() * 0.2, p.bottom)},
        {CPoint(p.left + p.getWidth() * 0.4, p.top), CPoint(p.left + p.getWidth() * 0.4, p.bottom)},
        {CPoint(p.left + p.getWidth() * 0.6, p.top), CPoint(p.left + p.getWidth() * 0.6, p.bottom)},
        {CPoint(p.left + p.getWidth() * 0.8, p.top), CPoint(p.left + p.getWidth() * 0.8, p.bottom)},
    };
    EXPECT_EQ(grid, expectedGrid);
    ASSERT_EQ(centre.size(), 1u);
    EXPECT_EQ(centre[0], std::make_pair(CPoint(p.left, mid), CPoint(p.right, mid)));
    // Taken at (51, 63), clear of every line, so it shows the background fill.
    EXPECT_EQ(d.pixel(p.left + 5, p.top + 10), kLaneBackground);
}

TEST_F(WaveformDrawTest, OverlayDrawsInputThenOutputOverItWithTheLegend) {
    deliver(distinctBlock(500));
    controller->setDisplayOverlay(1);
    const Drawing d = drawAt(1000 * kMs);
    const CRect& p = kOverlayPlot;

    const auto lines = d.callsOf(DrawCall::Kind::Line);
    const auto input = traces(d, kInput, 2.1);
    const auto output = traces(d, kGreen, 1.1);
    ASSERT_EQ(input.size(), 500u);
    ASSERT_EQ(output.size(), 500u);
    EXPECT_DOUBLE_EQ(input.back().from().y, yOf(p, 0.5));
    EXPECT_DOUBLE_EQ(input.back().to().y, yOf(p, -0.25));
    EXPECT_DOUBLE_EQ(output.back().from().y, yOf(p, 0.25));
    EXPECT_DOUBLE_EQ(output.back().to().y, yOf(p, -0.125));
    // Every input line comes before the first output line.
    size_t lastInput = 0, firstOutput = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].frameColor == kInput && lines[i].lineWidth == 2.1) lastInput = i;
        if (lines[i].frameColor == kGreen && lines[i].lineWidth == 1.1 &&
            firstOutput == lines.size())
            firstOutput = i;
    }
    EXPECT_LT(lastInput, firstOutput);

    // Legend: two short lines at width 2 and their names.
    const auto legend = [&](const CColor& colour) {
        for (const DrawCall& call : lines)
            if (call.frameColor == colour && call.lineWidth == 2.0)
                return std::make_pair(call.from(), call.to());
        return std::make_pair(CPoint(), CPoint());
    };
    // Legend swatches sit at y 42: input over 18 pixels from the plot's left edge, output starting
    // 102 pixels further right.
    EXPECT_EQ(legend(kInput), std::make_pair(CPoint(p.left, 42), CPoint(p.left + 18, 42)));
    EXPECT_EQ(legend(kGreen), std::make_pair(CPoint(p.left + 102, 42), CPoint(p.left + 120, 42)));
    EXPECT_TRUE(d.showsText("入力", CRect(p.left + 26, 32, p.left + 80, 51), kLeftText, kInput));
    EXPECT_TRUE(d.showsText("出力（実際に送る音）", CRect(p.left + 128, 32, p.right, 51), kLeftText,
                            kGreen));
    // The overlay's own footnote replaces the stacked one.
    EXPECT_TRUE(d.showsText(
        "入力と出力の時刻を合わせて表示。出力にはモニター切替・処理休止・音量調整が反映されます。",
        CRect(16, 223, 896, 241), kLeftText, kDim));
    EXPECT_TRUE(traces(d, kInput, 1.3).empty()); // no stacked lanes
}

// A short history grows in from the right in slots of a whole window; a long
// one shows only the newest points that fit.
TEST_F(WaveformDrawTest, TraceFillsTheWindowFromTheRight) {
    const CRect& lane = kLanes[0];
    // The window is 500 slots, so one slot is 1.332 pixels.
    const double step = lane.getWidth() / 500;
    {
        // 100 points fill only the right part; slots keep a 500th of the width and are not
        // stretched to fill the lane.
        deliver(distinctBlock(100));
        const auto lines = traces(drawAt(1000 * kMs), kInput, 1.3);
        ASSERT_EQ(lines.size(), 100u);
        EXPECT_DOUBLE_EQ(lines.back().from().x, lane.right - 0.5 * step);
        EXPECT_DOUBLE_EQ(lines.front().from().x, lane.right - 99.5 * step);
        // Front x = 896 - 99.5 * 1.332 = 763.47, right of 230 + 0.8 * 666 = 762.8.
        EXPECT_GT(lines.front().from().x, lane.left + 0.8 * lane.getWidth());
    }
    {
        // 512 points, each scaled by its index: the oldest 12 must not be drawn.
        Block b;
        // Point k is scaled by (k + 1) / 1024, so its input max is 0.5 * (k + 1) / 1024; only 500
        // fit, so points 0 to 11 are dropped.
        for (int k = 0; k < 512; ++k)
            b.points.push_back(distinctPoint(static_cast<float>(k + 1) / 1024.0f));
        b.endSequence = 200;
        deliver(b);
        const auto lines = traces(drawAt(2000 * kMs), kInput, 1.3);
        ASSERT_EQ(lines.size(), 500u);
        EXPECT_DOUBLE_EQ(lines.front().from().x, lane.right - 499.5 * step);
        EXPECT_DOUBLE_EQ(lines.front().from().y, yOf(lane, 0.5f * (13.0f / 1024.0f))); // point 12
        EXPECT_DOUBLE_EQ(lines.back().from().y, yOf(lane, 0.5f * (512.0f / 1024.0f)));
    }
}

TEST_F(WaveformDrawTest, ZoomScalesTracesClampsThemAndRelabelsTheLanes) {
    Block b;
    // Only the input has values: max 0.02, min -0.001.
    b.points.assign(10, WaveformPoint{-0.001f, 0.02f, 0, 0, 0, 0, 0, 0});
    deliver(b);
    const struct {
        std::uint32_t zoom;
        double gain;
        const char* top;
        const char* bottom;
    } cases[] = {{0, 1, "1", "-1"}, {1, 8, "0.125", "-0.125"}, {2, 64, "0.0156", "-0.0156"}};
    std::int64_t time = 1000 * kMs;
    for (const auto& c : cases) {
        controller->setDisplayZoom(c.zoom);
        // Each step is 33 ms later, so the zoom change lands on a new tick.
        const Drawing d = drawAt(time += 33 * kMs);
        const CRect& lane = kLanes[0];
        const auto lines = traces(d, kInput, 1.3);
        ASSERT_EQ(lines.size(), 10u);
        // Gain 8 gives 0.02 * 8 = 0.16; gain 64 gives 1.28, which yOf clamps to 1.
        EXPECT_DOUBLE_EQ(lines.back().from().y, yOf(lane, 0.02f, c.gain)) << c.gain;
        EXPECT_DOUBLE_EQ(lines.back().to().y, yOf(lane, -0.001f, c.gain)) << c.gain;
        // Top labels are 1 / gain: 1, 0.125, and 0.015625 shown to three significant digits as
        // 0.0156.
        EXPECT_TRUE(d.showsText(c.top,
                                CRect(lane.left - 45, lane.top - 5, lane.left - 6, lane.top + 13),
                                kRightText, kDim, 10.5))
            << c.top;
        EXPECT_TRUE(d.showsText(
            c.bottom, CRect(lane.left - 45, lane.bottom - 13, lane.left - 6, lane.bottom + 5),
            kRightText, kDim, 10.5))
            << c.bottom;
    }
    // At x64 the maximum 0.02 (1.28 of the lane) stops at the lane's top edge.
    const auto lines = traces(drawView(*view), kInput, 1.3);
    // Redrawn at the default scale, still at the last zoom, x64.
    EXPECT_DOUBLE_EQ(lines.back().from().y, kLanes[0].top);
}

TEST_F(WaveformDrawTest, TimeAxisSpansTheVisiblePoints) {
    const struct {
        double rate;
        std::int64_t samples;
        const char* labels[5];
    } cases[] = {
        // 499 points of 221 samples: 2.50068 s.
        {44100.0, 221, {"−2.5秒", "−2.0秒", "−1.5秒", "−1.0秒", "−0.5秒"}},
        // Three one-second points.
        {48000.0, 48000, {"−3.0秒", "−2.4秒", "−1.8秒", "−1.2秒", "−0.6秒"}},
        // One point longer than the window: 1536 s.
        {1000.0, 1536000, {"−1536.0秒", "−1228.8秒", "−921.6秒", "−614.4秒", "−307.2秒"}},
    };
    // Starts past the earlier tests' sequences, so each delivery counts as new.
    std::int64_t end = 300;
    for (const auto& c : cases) {
        // Only ten points are sent, yet the axis spans the visible point count, not the points
        // held.
        Block b = distinctBlock(10, ++end);
        b.sampleRate = c.rate;
        b.pointSamples = c.samples;
        deliver(b);
        const Drawing d = drawAt(1000 * kMs);
        for (int i = 0; i < 5; ++i) {
            // Stacked plot: left edge 230, width 666.
            const double x = 230 + 666 * i * 0.2;
            EXPECT_TRUE(d.showsText(c.labels[i], CRect(x, 202, x + 70, 221), kLeftText, kDim))
                << c.rate << " Hz: " << c.labels[i];
        }
    }
}

TEST_F(WaveformDrawTest, StalledDisplayKeepsItsTracesAndSaysSo) {
    deliver(distinctBlock(500));
    // The data is seen at 1000 ms; drawing at 1501 ms is 501 ms later, past the 500 ms limit.
    idleAt(1000 * kMs);
    const Drawing d = drawAt(1501 * kMs);
    // The amber right-hand status shows the stalled state.
    EXPECT_TRUE(d.showsText("停止中・表示を保持", CRect(496, 7, 677, 31), kRightText, kAmber));
    // All 500 traces stay drawn while stalled.
    EXPECT_EQ(traces(d, kInput, 1.3).size(), 500u);
}

TEST_F(WaveformDrawTest, DrawingLeavesTheViewClean) {
    // Marking the view dirty first shows that drawing clears the flag.
    view->setDirty(true);
    drawView(*view);
    EXPECT_FALSE(view->isDirty());
}

} // namespace
