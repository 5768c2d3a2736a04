// The meter view: request pacing on the 50 ms grid with catch-up, levels with
// decay and timeout, clip hold, and what it draws for given peaks. Time is a
// stepped clock; replies come from a peer that answers inside the request, as
// a directly connected processor does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "editor/views/meter_view.h"
#include "editor/views/theme.h"
#include "editor/voice_controller.h"
#include "offscreen_canvas.h"
#include "pluginterfaces/base/funknownimpl.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "tests/common/shared_host_application.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace OrvaneVocliss;
namespace Kit = OrvaneVocliss::Test;
using OrvaneVocliss::Test::DrawCall;
using OrvaneVocliss::Test::Drawing;
using VSTGUI::CColor;
using VSTGUI::CRect;

namespace {

constexpr std::int64_t kMs = 1000000;
// Far from 0, as a steady clock is.
constexpr std::int64_t kStart = 5000 * 1000 * kMs;

std::int64_t gNow = kStart;
std::int64_t fakeNow() { return gNow; }

const CColor kUnlit{0x31, 0x39, 0x31, 0xFF};
const CColor kDivider{0x45, 0x4B, 0x40, 0xFF};

struct Peaks {
    double input = 0.0;
    double output = 0.0;
    double sampleRate = 48000.0;
    int64 latency = 2720;
};

// Answers every request at once with `reply`, or stays silent while it is empty.
class ProcessorStandIn : public U::Implements<U::Directly<IConnectionPoint>> {
public:
    explicit ProcessorStandIn(IConnectionPoint* controller) : controller(controller) {}
    tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify(IMessage* message) override {
        if (!message || std::strcmp(message->getMessageID(), "RequestVoiceMeter") != 0)
            return kResultFalse;
        ++requests;
        if (!reply) return kResultOk;
        auto answer = owned(new HostMessage());
        answer->setMessageID("VoiceMeter");
        IAttributeList* a = answer->getAttributes();
        a->setFloat("inputPeak", reply->input);
        a->setFloat("outputPeak", reply->output);
        a->setFloat("sampleRate", reply->sampleRate);
        a->setInt("latencySamples", reply->latency);
        return controller->notify(answer);
    }
    std::optional<Peaks> reply;
    int requests = 0;

private:
    IConnectionPoint* controller;
};

// The panel with one text on it, drawn as the meter view draws its texts.
class TextOnPanel : public VSTGUI::CView {
public:
    TextOnPanel(const char* text, const CRect& where, CColor colour)
        : CView(CRect(0, 0, 912, 64)), text(text), where(where), colour(colour) {}
    void draw(VSTGUI::CDrawContext* context) override {
        context->setDrawMode(VSTGUI::kAntiAliasing | VSTGUI::kNonIntegralMode);
        context->setFillColor(Ui::Theme::kPanel);
        context->drawRect(getViewSize(), VSTGUI::kDrawFilled);
        context->setFont(font);
        context->setFontColor(colour);
        context->drawString(text, where, VSTGUI::kRightText);
    }

private:
    const char* text;
    CRect where;
    CColor colour;
    VSTGUI::SharedPointer<VSTGUI::CFontDesc> font = Ui::Theme::makeViewFont();
};

// Counts the redraws the view asks for.
class CountingMeterView : public Ui::MeterView {
public:
    using MeterView::MeterView;
    void invalid() override { ++redraws; }
    int redraws = 0;
};

class MeterViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        Kit::initVstguiForTests();
        gNow = kStart;
        host = OrvaneVocliss::Testing::sharedHostApplication();
        controller = Steinberg::owned(new VoiceController());
        ASSERT_EQ(controller->initialize(host), kResultOk);
        IConnectionPoint* connection = controller.get();
        processor = owned(new ProcessorStandIn(connection));
        ASSERT_EQ(connection->connect(processor), kResultOk);
        view =
            VSTGUI::makeOwned<CountingMeterView>(CRect(0, 0, 912, 64), controller.get(), &fakeNow);
    }
    void TearDown() override {
        view = nullptr;
        controller->disconnect(processor);
        controller->terminate();
    }

    // Moves the clock to `ms` after the start and runs one idle tick.
    void tickAt(double ms) {
        gNow = kStart + static_cast<std::int64_t>(std::llround(ms * kMs));
        view->onIdle();
    }

    // The 48 segment rectangles of one meter (0 input, 1 output), in order.
    static std::vector<DrawCall> segments(const Drawing& d, int meter) {
        std::vector<DrawCall> rects = d.callsOf(DrawCall::Kind::Rect);
        // The panel first, then 48 segments per meter.
        EXPECT_EQ(rects.size(), 1u + 2 * 48);
        if (rects.size() != 1u + 2 * 48) return {};
        return std::vector<DrawCall>(rects.begin() + 1 + 48 * meter,
                                     rects.begin() + 1 + 48 * (meter + 1));
    }
    static int litCount(const std::vector<DrawCall>& bar) {
        int lit = 0;
        for (const DrawCall& s : bar) lit += s.fillColor != kUnlit;
        return lit;
    }

    // Where a meter's value text stands in the 912 x 64 view.
    static CRect valueRect(int meter) {
        const double x = meter == 0 ? 16.0 : 464.0;
        return CRect(x + 432 - 50, 6, x + 432, 28);
    }
    // Whether a meter's value box holds exactly `text` in `colour`, pixel for
    // pixel. Thin glyphs such as "−∞" need this rather than a coverage test.
    static bool showsValue(const Drawing& d, int meter, const std::string& text,
                           CColor colour = Ui::Theme::kText) {
        const CRect box = valueRect(meter);
        TextOnPanel reference(text.c_str(), box, colour);
        const Drawing r = Kit::drawView(reference);
        int differing = 0;
        for (double y = box.top; y < box.bottom; ++y)
            for (double x = box.left; x < box.right; ++x)
                differing += d.pixel(x, y) != r.pixel(x, y);
        return differing == 0;
    }
    IPtr<HostApplication> host;
    IPtr<VoiceController> controller;
    IPtr<ProcessorStandIn> processor;
    VSTGUI::SharedPointer<CountingMeterView> view;
};

TEST_F(MeterViewTest, DisplayOnlyAndIdleDriven) {
    EXPECT_FALSE(view->getMouseEnabled());
    EXPECT_TRUE(view->wantsIdle());
}

TEST_F(MeterViewTest, RequestsFollowTheFiftyMillisecondGrid) {
    processor->reply = Peaks{0.5, 0.5};
    // Each step: tick time after the start, and whether it requests.
    struct Step {
        double at;
        bool requests;
    };
    const Step steps[] = {
        {0, true},                 // first tick: slot at 0
        {40, false},               // 40 ms after the slot: nothing at all
        {60, true},                // slot moves by 50 to 50, not to 60 ...
        {100, true},               // ... so 100 is already due (slot 100)
        {149, false}, {250, true}, // 150 ms after the slot keeps the grid: slot 150
        {260, true},               // 110 ms late still: slot 200
        {460, true},               // 260 ms after the slot: the grid restarts at 460
        {505, false},              // 45 ms after the restart
        {510, true},
    };
    int requests = 0;
    for (const Step& s : steps) {
        const int redraws = view->redraws;
        tickAt(s.at);
        requests += s.requests;
        EXPECT_EQ(processor->requests, requests) << "tick at " << s.at;
        EXPECT_EQ(view->redraws - redraws, s.requests ? 1 : 0) << "tick at " << s.at;
    }
}

TEST_F(MeterViewTest, IdleTicksEveryThirtyThreeMillisecondsRequestTwentyTimesASecond) {
    processor->reply = Peaks{0.5, 0.5};
    for (int k = 0; k <= 300; ++k) // 10 s of 30 Hz ticks
        tickAt(k * 1000.0 / 30.0);
    // The catch-up keeps 50 ms on average; restarting at each tick would give 15 a second.
    EXPECT_GE(processor->requests, 199);
    EXPECT_LE(processor->requests, 201);
}

TEST_F(MeterViewTest, SegmentsAndValueForGivenPeaks) {
    struct Case {
        double peak;
        int lit;
        const char* value; // nullptr: "CLIP"
    };
    const Case cases[] = {
        {0.5, 44, "-6.0"},   {1.0, 48, nullptr}, {2.0, 48, nullptr}, {0.11, 33, "-19.2"},
        {0.001, 0, "-60.0"}, {1e-6, 0, "−∞"},    {0.0, 0, "−∞"},
    };
    double at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peak);
        // A fresh view per case, so no decay or clip hold carries over.
        view =
            VSTGUI::makeOwned<CountingMeterView>(CRect(0, 0, 912, 64), controller.get(), &fakeNow);
        processor->reply = Peaks{c.peak, 0.0};
        at += 5000;
        tickAt(at);
        const Drawing d = Kit::drawView(*view);
        const auto input = segments(d, 0);
        const auto output = segments(d, 1);
        ASSERT_EQ(input.size(), 48u);
        EXPECT_EQ(litCount(input), c.lit);
        EXPECT_EQ(litCount(output), 0);
        for (int i = 0; i < 48; ++i) {
            CColor want = kUnlit;
            if (i < c.lit)
                want = i >= 46   ? (c.value ? Ui::Theme::kAmber : Ui::Theme::kRed)
                       : i >= 39 ? Ui::Theme::kAmber
                                 : Ui::Theme::kGreen;
            EXPECT_EQ(input[i].fillColor, want) << "segment " << i;
        }
        if (c.value) {
            EXPECT_TRUE(showsValue(d, 0, c.value));
            // The probe tells a value from its neighbours.
            EXPECT_FALSE(showsValue(d, 0, std::string(c.value) + "0"));
            EXPECT_FALSE(showsValue(d, 0, c.value, Ui::Theme::kRed));
        } else {
            EXPECT_TRUE(showsValue(d, 0, "CLIP", Ui::Theme::kRed));
        }
        EXPECT_TRUE(showsValue(d, 1, "−∞"));
    }
}

TEST_F(MeterViewTest, SegmentLitExactlyAboveItsThreshold) {
    // Segment i is lit when the level lies above -60 + 1.25 i dB.
    for (int i : {0, 20, 47}) {
        for (double offset : {-0.01, 0.01}) {
            view = VSTGUI::makeOwned<CountingMeterView>(CRect(0, 0, 912, 64), controller.get(),
                                                        &fakeNow);
            const double dB = -60.0 + 1.25 * i + offset;
            processor->reply = Peaks{0.0, std::pow(10.0, dB / 20.0)};
            tickAt(10000.0 * (i + 1) + (offset > 0 ? 5000 : 0));
            const Drawing d = Kit::drawView(*view);
            const auto output = segments(d, 1);
            ASSERT_EQ(output.size(), 48u);
            EXPECT_EQ(litCount(output), offset > 0 ? i + 1 : i) << dB << " dB";
        }
    }
}

TEST_F(MeterViewTest, GeometryOfTheNineHundredTwelveWideView) {
    processor->reply = Peaks{0.5, 0.5};
    tickAt(0);
    const Drawing d = Kit::drawView(*view);
    const auto rects = d.callsOf(DrawCall::Kind::Rect);
    ASSERT_EQ(rects.size(), 97u);
    EXPECT_EQ(rects[0].rect, CRect(0, 0, 912, 64));
    EXPECT_EQ(rects[0].fillColor, Ui::Theme::kPanel);
    EXPECT_EQ(rects[0].drawMode.modeIgnoringIntegralMode(), VSTGUI::kAntiAliasing);
    EXPECT_FALSE(rects[0].drawMode.integralMode());
    const double pitch = 332.0 / 48.0;
    for (int meter = 0; meter < 2; ++meter) {
        const double start = meter == 0 ? 60.0 : 508.0;
        for (int i : {0, 1, 47}) {
            const CRect& r = rects[1 + 48 * meter + i].rect;
            EXPECT_NEAR(r.left, start + i * pitch, 1e-9);
            EXPECT_NEAR(r.right, start + (i + 1) * pitch - 1.4, 1e-9);
            EXPECT_DOUBLE_EQ(r.top, 12.0);
            EXPECT_DOUBLE_EQ(r.bottom, 24.0);
        }
    }
    EXPECT_NEAR(rects[96].rect.right, 840.0 - 1.4, 1e-9);

    const auto lines = d.callsOf(DrawCall::Kind::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].from(), VSTGUI::CPoint(456, 9));
    EXPECT_EQ(lines[0].to(), VSTGUI::CPoint(456, 40));
    EXPECT_EQ(lines[0].frameColor, kDivider);
    EXPECT_DOUBLE_EQ(lines[0].lineWidth, 1.0);

    using VSTGUI::kCenterText;
    using VSTGUI::kLeftText;
    EXPECT_TRUE(d.showsText("入力", CRect(16, 6, 51, 28), kLeftText, Ui::Theme::kText));
    EXPECT_TRUE(d.showsText("出力", CRect(464, 6, 499, 28), kLeftText, Ui::Theme::kText));
    const char* scale[] = {"-60", "-36", "-12", "0"};
    const double at[] = {0.0, 0.4, 0.8, 1.0};
    for (int k = 0; k < 4; ++k) {
        const double c = 60.0 + at[k] * 332.0;
        EXPECT_TRUE(
            d.showsText(scale[k], CRect(c - 18, 28, c + 18, 44), kCenterText, Ui::Theme::kDimText))
            << scale[k];
    }
    EXPECT_TRUE(
        d.showsText("ピーク · dBFS", CRect(16, 44, 160, 61), kLeftText, Ui::Theme::kDimText));
}

TEST_F(MeterViewTest, BottomLineShowsLatencyAndRateOrWaits) {
    const CRect where(170, 44, 896, 61);
    const auto rightAligned = [&](const Drawing& d, const char* text) {
        return d.showsText(text, where, VSTGUI::kRightText, Ui::Theme::kDimText);
    };
    const char* waiting = "音声入力を待っています";
    const char* measured = "処理遅延 56.7 ms  ·  48.0 kHz";

    EXPECT_TRUE(rightAligned(Kit::drawView(*view), waiting)) << "before the first tick";
    tickAt(0); // no peer reply yet
    {
        const Drawing d = Kit::drawView(*view);
        EXPECT_TRUE(rightAligned(d, waiting));
        EXPECT_FALSE(rightAligned(d, measured));
        EXPECT_EQ(litCount(segments(d, 0)) + litCount(segments(d, 1)), 0);
        EXPECT_TRUE(showsValue(d, 0, "−∞"));
    }
    processor->reply = Peaks{0.5, 0.5, 48000.0, 2720};
    tickAt(50);
    EXPECT_TRUE(rightAligned(Kit::drawView(*view), measured));
    // Replies stop: the last latency stays.
    processor->reply.reset();
    tickAt(3000);
    EXPECT_TRUE(rightAligned(Kit::drawView(*view), measured));
    // An unprepared processor reports rate 0: waiting again.
    processor->reply = Peaks{0.0, 0.0, 0.0, 0};
    tickAt(3050);
    EXPECT_TRUE(rightAligned(Kit::drawView(*view), waiting));
    processor->reply = Peaks{0.0, 0.0, 44100.0, 2890};
    tickAt(3100);
    EXPECT_TRUE(rightAligned(Kit::drawView(*view), "処理遅延 65.5 ms  ·  44.1 kHz"));
}

TEST_F(MeterViewTest, LevelsFallByTheDecayUntilTheyMeetTheNewestPeak) {
    processor->reply = Peaks{0.9, 0.0};
    tickAt(0);
    processor->reply = Peaks{0.01, 0.0};
    // From 0.9 (-0.9 dB) by about -1.97 dB per 50 ms step; the newest peak
    // (-40 dB) lies below all of them.
    const char* const shown[] = {"-2.9", "-4.9", "-6.8", "-8.8", "-10.8", "-12.8"};
    for (int k = 1; k <= 6; ++k) {
        tickAt(50.0 * k);
        EXPECT_TRUE(showsValue(Kit::drawView(*view), 0, shown[k - 1]))
            << "step " << k << " expects " << shown[k - 1];
    }
}

TEST_F(MeterViewTest, StallDecaysByHalfASecondAtMostAndRestartsTheGrid) {
    processor->reply = Peaks{0.9, 0.0};
    tickAt(0);
    processor->reply = Peaks{0.0, 0.0};
    tickAt(3000);
    // One step of 0.5 s, not 3 s: 0.9 times 0.103 is -20.7 dB.
    EXPECT_TRUE(showsValue(Kit::drawView(*view), 0, "-20.7"));
    const int requests = processor->requests;
    tickAt(3040);
    EXPECT_EQ(processor->requests, requests) << "the grid restarted at the late tick";
    tickAt(3050);
    EXPECT_EQ(processor->requests, requests + 1);
}

TEST_F(MeterViewTest, WithoutNewRepliesLevelsDropAfterHalfASecond) {
    processor->reply = Peaks{0.9, 0.9};
    tickAt(0);
    processor->reply.reset();
    for (int k = 1; k <= 10; ++k) tickAt(50.0 * k); // 500 ms: still shown, decayed
    {
        const Drawing d = Kit::drawView(*view);
        EXPECT_GT(litCount(segments(d, 0)), 0);
        EXPECT_TRUE(showsValue(d, 1, "-20.7"));
    }
    tickAt(550);
    const Drawing d = Kit::drawView(*view);
    EXPECT_EQ(litCount(segments(d, 0)) + litCount(segments(d, 1)), 0);
    EXPECT_TRUE(showsValue(d, 0, "−∞"));
    EXPECT_TRUE(showsValue(d, 1, "−∞"));
}

TEST_F(MeterViewTest, ClipHoldsForTwoSecondsFromTheReply) {
    processor->reply = Peaks{0.5, 1.0};
    tickAt(0);
    processor->reply = Peaks{0.5, 0.5};
    for (int k = 1; k < 40; ++k) tickAt(50.0 * k);
    gNow = kStart + 1999 * kMs; // the hold is checked when drawing
    {
        const Drawing d = Kit::drawView(*view);
        EXPECT_TRUE(showsValue(d, 1, "CLIP", Ui::Theme::kRed));
        EXPECT_TRUE(showsValue(d, 0, "-6.0"));
    }
    gNow = kStart + 2000 * kMs;
    const Drawing d = Kit::drawView(*view);
    EXPECT_FALSE(showsValue(d, 1, "CLIP", Ui::Theme::kRed));
    EXPECT_TRUE(showsValue(d, 1, "-6.0"));
}

TEST_F(MeterViewTest, ClipOutlastsStoppedReplies) {
    processor->reply = Peaks{1.0, 0.0};
    tickAt(0);
    processor->reply.reset();
    for (int k = 1; k <= 30; ++k) tickAt(50.0 * k);
    const Drawing d = Kit::drawView(*view);
    EXPECT_EQ(litCount(segments(d, 0)), 0) << "dark after 500 ms without replies";
    EXPECT_TRUE(showsValue(d, 0, "CLIP", Ui::Theme::kRed));
    tickAt(2000);
    EXPECT_TRUE(showsValue(Kit::drawView(*view), 0, "−∞"));
}

TEST_F(MeterViewTest, NewViewTakesTheControllersLastReplyOnItsFirstTick) {
    processor->reply = Peaks{0.5, 0.25};
    tickAt(0);
    processor->reply.reset(); // the processor stays silent for the new view
    view = VSTGUI::makeOwned<CountingMeterView>(CRect(0, 0, 912, 64), controller.get(), &fakeNow);
    tickAt(100);
    const Drawing d = Kit::drawView(*view);
    EXPECT_EQ(litCount(segments(d, 0)), 44);
    EXPECT_TRUE(showsValue(d, 1, "-12.0"));
}

} // namespace
