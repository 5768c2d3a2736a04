// The studio knob: its construction settings, the linear drag over 220 pixels
// with the fine-adjust zoom, and what it draws.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "offscreen_canvas.h"

#include "contract/parameter_table.h"
#include "editor/views/studio_knob.h"
#include "vstgui/lib/cbitmap.h"
#include "vstgui/lib/cframe.h"
#include "vstgui/lib/coffscreencontext.h"
#include "vstgui/lib/controls/icontrollistener.h"
#include "vstgui/lib/cviewcontainer.h"
#include "vstgui/lib/events.h"

using namespace VSTGUI;
using OrvaneVocliss::Test::DrawCall;
using OrvaneVocliss::Test::Drawing;
using OrvaneVocliss::Test::drawView;
using OrvaneVocliss::Ui::StudioKnob;

namespace {

// Stands in for the editor: reports the knob mode the frame hands to its knobs.
class KnobModeEditor : public VSTGUIEditorInterface {
public:
    explicit KnobModeEditor(int32_t mode) : mode(mode) {}
    int32_t getKnobMode() const override { return mode; }

private:
    int32_t mode;
};

struct EditCounter : IControlListener {
    int begins = 0;
    int ends = 0;
    void valueChanged(CControl*) override {}
    void controlBeginEdit(CControl*) override { ++begins; }
    void controlEndEdit(CControl*) override { ++ends; }
};

// A knob inside a frame whose editor reports the given knob mode.
class KnobInFrame {
public:
    explicit KnobInFrame(int32_t mode) : editor(mode) {
        OrvaneVocliss::Test::initVstguiForTests(); // events read the platform's clock
        frame = owned(new CFrame(CRect(0, 0, 400, 400), &editor));
        frame->attached(frame);
        knob = new StudioKnob(CRect(100, 100, 258, 258));
        frame->addView(knob);
        knob->setListener(&edits);
    }
    ~KnobInFrame() { frame->removeAll(); }

    template <typename Event>
    void send(CPoint where, Modifiers modifiers) {
        Event event;
        event.mousePosition = where;
        event.buttonState = MouseButton::Left;
        event.modifiers = modifiers;
        knob->dispatchEvent(event);
    }

    // Presses at `start`, moves through `path` and releases at its last point.
    void drag(CPoint start, std::initializer_list<CPoint> path, Modifiers modifiers = {}) {
        send<MouseDownEvent>(start, modifiers);
        for (CPoint p : path) send<MouseMoveEvent>(p, modifiers);
        send<MouseUpEvent>(path.size() ? *(path.end() - 1) : start, modifiers);
    }

    KnobModeEditor editor;
    SharedPointer<CFrame> frame;
    StudioKnob* knob = nullptr; // owned by the frame
    EditCounter edits;
};

const CPoint kCentre(179, 179);
const Modifiers kFine{ModifierKey::Shift};

TEST(StudioKnobSetup, ConstructorSetsCoronaFocusZoomAndRange) {
    auto knob = makeOwned<StudioKnob>(CRect(0, 0, 158, 158));
    EXPECT_EQ(knob->getTag(), -1);
    EXPECT_EQ(knob->getDrawStyle(), CKnob::kCoronaDrawing);
    EXPECT_TRUE(knob->wantsFocus());
    EXPECT_EQ(knob->getZoomFactor(), 10.0f);
    EXPECT_EQ(knob->getLinearDragPixels(), 220.0f);
    EXPECT_FLOAT_EQ(knob->getStartAngle(), 3.0f * 3.14159265f / 4.0f);
    EXPECT_FLOAT_EQ(knob->getRangeAngle(), 3.0f * 3.14159265f / 2.0f);
    EXPECT_EQ(knob->getDrawBackground(), nullptr);
    EXPECT_EQ(knob->getHandleBitmap(), nullptr);
}

// Up and right both turn the knob up; the whole range takes 220 pixels, or
// ten times as many with the fine-adjust modifier held.
TEST(StudioKnobDrag, LinearDragCoversTheRangeOver220Pixels) {
    const struct {
        const char* name;
        float start;
        CPoint to;
        Modifiers modifiers;
        float expected;
    } cases[] = {
        {"220 up", 0.0f, CPoint(179, 179 - 220), {}, 1.0f},
        {"110 up", 0.0f, CPoint(179, 179 - 110), {}, 0.5f},
        {"110 right", 0.0f, CPoint(179 + 110, 179), {}, 0.5f},
        {"200 up is not yet the end", 0.0f, CPoint(179, 179 - 200), {}, 200.0f / 220.0f},
        {"220 down", 1.0f, CPoint(179, 179 + 220), {}, 0.0f},
        {"beyond the range stays at the end", 0.5f, CPoint(179, 179 - 300), {}, 1.0f},
        {"220 up, fine", 0.0f, CPoint(179, 179 - 220), kFine, 0.1f},
        {"2200 up, fine", 0.0f, CPoint(179, 179 - 2200), kFine, 1.0f},
    };
    for (const auto& c : cases) {
        KnobInFrame k(kLinearMode);
        k.knob->setValueNormalized(c.start);
        k.knob->setDirty(false);
        k.drag(kCentre, {c.to}, c.modifiers);
        EXPECT_NEAR(k.knob->getValueNormalized(), c.expected, 1e-5f) << c.name;
        EXPECT_EQ(k.edits.begins, 1) << c.name;
        EXPECT_EQ(k.edits.ends, 1) << c.name;
        EXPECT_FALSE(k.knob->isEditing()) << c.name;
    }
}

// A drag range or zoom factor that is not positive and finite is refused: the
// drag divides by it, and the host would receive NaN or a jump to an end.
TEST(StudioKnobDrag, UnusableDragRangesAndZoomFactorsKeepADragFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float pixels : {0.0f, -0.0f, -220.0f, nan, inf}) {
        KnobInFrame k(kLinearMode);
        k.knob->setLinearDragPixels(pixels);
        EXPECT_EQ(k.knob->getLinearDragPixels(), 220.0f) << pixels;
        k.knob->setValueNormalized(0.0f);
        k.drag(kCentre, {CPoint(179, 179 - 110)});
        EXPECT_NEAR(k.knob->getValueNormalized(), 0.5f, 1e-5f) << pixels;
    }
    KnobInFrame k(kLinearMode);
    k.knob->setLinearDragPixels(110.0f);
    EXPECT_EQ(k.knob->getLinearDragPixels(), 110.0f);

    // The fine-adjust zoom counts only when positive; otherwise the plain speed.
    for (float zoom : {0.0f, -10.0f, nan}) {
        KnobInFrame z(kLinearMode);
        z.knob->setZoomFactor(zoom);
        z.knob->setValueNormalized(0.0f);
        z.drag(kCentre, {CPoint(179, 179 - 110)}, kFine);
        EXPECT_NEAR(z.knob->getValueNormalized(), 0.5f, 1e-5f) << zoom;
    }
}

TEST(StudioKnobDrag, FineAdjustPressedMidDragContinuesFromTheCurrentValue) {
    KnobInFrame k(kLinearMode);
    k.knob->setValueNormalized(0.0f);
    k.send<MouseDownEvent>(kCentre, {});
    k.send<MouseMoveEvent>(CPoint(179, 179 - 110), {});
    EXPECT_NEAR(k.knob->getValueNormalized(), 0.5f, 1e-5f);
    // The move that first carries the modifier still counts at the old speed
    // (as in VSTGUI's knob); from its point on, the speed is a tenth.
    k.send<MouseMoveEvent>(CPoint(179, 179 - 111), kFine);
    const float switched = 111.0f / 220.0f;
    EXPECT_NEAR(k.knob->getValueNormalized(), switched, 1e-5f);
    k.send<MouseMoveEvent>(CPoint(179, 179 - 111 - 220), kFine);
    EXPECT_NEAR(k.knob->getValueNormalized(), switched + 0.1f, 1e-5f);
    k.send<MouseMoveEvent>(CPoint(179, 179 - 111 - 220 - 22), {}); // modifier released
    EXPECT_NEAR(k.knob->getValueNormalized(), switched + 0.11f, 1e-5f);
    k.send<MouseMoveEvent>(CPoint(179, 179 - 111 - 220 - 44), {});
    EXPECT_NEAR(k.knob->getValueNormalized(), switched + 0.21f, 1e-5f);
    k.send<MouseUpEvent>(CPoint(179, 0), {});
    EXPECT_FALSE(k.knob->isEditing());
}

// Alt switches between linear and circular dragging as in VSTGUI's own knob.
TEST(StudioKnobDrag, AltInCircularModeDragsLinearly) {
    KnobInFrame k(kCircularMode);
    k.knob->setValueNormalized(0.0f);
    k.drag(kCentre, {CPoint(179, 179 - 110)}, Modifiers(ModifierKey::Alt));
    EXPECT_NEAR(k.knob->getValueNormalized(), 0.5f, 1e-5f);
}

// In circular mode the value follows the angle of the pointer (VSTGUI's own
// handling): a press straight above the centre is the middle of the range.
TEST(StudioKnobDrag, CircularModeFollowsTheAngle) {
    for (auto [mode, modifiers] : {std::pair{kCircularMode, Modifiers{}},
                                   std::pair{kLinearMode, Modifiers(ModifierKey::Alt)}}) {
        KnobInFrame k(mode);
        k.knob->setValueNormalized(0.0f);
        k.drag(CPoint(179, 130), {CPoint(179, 120)}, modifiers);
        EXPECT_NEAR(k.knob->getValueNormalized(), 0.5f, 1e-3f) << "mode " << mode;
    }
}

TEST(StudioKnobDrag, CancelRestoresTheValueAndEndsTheEdit) {
    KnobInFrame k(kLinearMode);
    k.knob->setValueNormalized(0.25f);
    k.knob->setDirty(false);
    k.send<MouseDownEvent>(kCentre, {});
    k.send<MouseMoveEvent>(CPoint(179, 179 - 110), {});
    ASSERT_NEAR(k.knob->getValueNormalized(), 0.75f, 1e-5f);
    MouseCancelEvent cancel;
    k.knob->dispatchEvent(cancel);
    EXPECT_FLOAT_EQ(k.knob->getValueNormalized(), 0.25f);
    EXPECT_FALSE(k.knob->isEditing());
    EXPECT_EQ(k.edits.ends, 1);
}

TEST(StudioKnobDrag, OnlyTheLeftButtonDrags) {
    KnobInFrame k(kLinearMode);
    k.knob->setValueNormalized(0.0f);
    MouseDownEvent down;
    down.mousePosition = kCentre;
    down.buttonState = MouseButton::Right;
    k.knob->dispatchEvent(down);
    EXPECT_FALSE(down.consumed);
    EXPECT_FALSE(k.knob->isEditing());
    EXPECT_EQ(k.edits.begins, 0);
}

// ---- Drawing ----

constexpr double kPi = 3.14159265358979323846;
const double kStart = static_cast<float>(3.0 * kPi / 4.0); // VSTGUI's default angles, as floats
const double kRange = static_cast<float>(3.0 * kPi / 2.0);

const CColor kAccent(0xEF, 0xB8, 0x65);
const CColor kUnlitTick(0x7A, 0x7A, 0x6F);
const CColor kTrack(0x45, 0x48, 0x43);
const CColor kPointer(0xFF, 0xE8, 0xC0);

Drawing drawKnob(const CRect& size, int32_t tag, float value) {
    auto knob = makeOwned<StudioKnob>(size);
    knob->setTag(tag);
    knob->setValueNormalized(value);
    return drawView(*knob);
}

CPoint polar(const CPoint& centre, double distance, double angle) {
    return CPoint(centre.x + distance * std::cos(angle), centre.y + distance * std::sin(angle));
}

void expectNear(const CPoint& actual, const CPoint& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-6) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-6) << what;
}

std::set<int> litTicks(const Drawing& d) {
    const auto lines = d.callsOf(DrawCall::Kind::Line);
    std::set<int> lit;
    for (int i = 0; i < 21 && i < static_cast<int>(lines.size()); ++i) {
        if (lines[static_cast<size_t>(i)].frameColor == kAccent)
            lit.insert(i);
        else
            EXPECT_EQ(lines[static_cast<size_t>(i)].frameColor, kUnlitTick) << "tick " << i;
    }
    return lit;
}

// The track and value arcs: stroked paths in their colours (the body's outlines are other colours).
std::vector<DrawCall> arcs(const Drawing& d) {
    std::vector<DrawCall> out;
    for (const DrawCall& call : d.callsOf(DrawCall::Kind::Path))
        if (call.pathMode == PlatformGraphicsPathDrawMode::Stroked &&
            (call.frameColor == kTrack || call.frameColor == kAccent))
            out.push_back(call);
    return out;
}

std::set<int> range(int first, int last) {
    std::set<int> out;
    for (int i = first; i <= last; ++i) out.insert(i);
    return out;
}

// The value arc from `lo` to `hi` (fractions of the range) is lit on screen, the
// rest of the track is not; sampled on the arcs' radius between the ticks' angles.
void expectValueArc(const Drawing& d, const CPoint& centre, double side, double lo, double hi,
                    const char* name) {
    for (int i = 0; i < 20; ++i) {
        const double t = (i + 0.5) * 0.05;
        const CPoint p = polar(centre, 0.414 * side, kRange * t + kStart);
        const CColor seen = d.pixel(p.x, p.y);
        const CColor expected = (t > lo && t < hi) ? kAccent : kTrack;
        EXPECT_EQ(seen, expected) << name << ": arc at " << t;
    }
}

// Pointer angle, lit ticks and value arc for the cases that matter: each end of
// a unipolar knob, and the bipolar Output knob around its middle.
TEST(StudioKnobDraw, TicksValueArcAndPointerFollowTheValue) {
    const struct {
        const char* name;
        int32_t tag;
        float value;
        std::set<int> lit;
        double lo, hi; // value arc; none when equal
    } cases[] = {
        {"room at 0", OrvaneVocliss::kRoomReductionId, 0.0f, {}, 0.0, 0.0},
        {"noise at 1", OrvaneVocliss::kNoiseReductionId, 1.0f, range(0, 20), 0.0, 1.0},
        {"noise at 0.6", OrvaneVocliss::kNoiseReductionId, 0.6f, range(0, 12), 0.0, 0.6},
        {"untagged at 0.3", -1, 0.3f, range(0, 6), 0.0, 0.3},
        {"output at 0 dB", OrvaneVocliss::kOutputId, 0.5f, {10}, 0.5, 0.5},
        {"output at 0.25", OrvaneVocliss::kOutputId, 0.25f, range(5, 10), 0.25, 0.5},
        {"output at 0", OrvaneVocliss::kOutputId, 0.0f, range(0, 10), 0.0, 0.5},
        {"output at 1", OrvaneVocliss::kOutputId, 1.0f, range(10, 20), 0.5, 1.0},
    };
    const CPoint centre(79, 79);
    const double side = 158;
    for (const auto& c : cases) {
        const Drawing d = drawKnob(CRect(0, 0, 158, 158), c.tag, c.value);
        EXPECT_EQ(litTicks(d), c.lit) << c.name;

        const auto paths = arcs(d);
        ASSERT_EQ(paths.size(), c.hi > c.lo ? 2u : 1u) << c.name;
        EXPECT_EQ(paths[0].frameColor, kTrack) << c.name;
        if (paths.size() == 2) {
            EXPECT_EQ(paths[1].frameColor, kAccent) << c.name;
        }
        expectValueArc(d, centre, side, c.lo, c.hi, c.name);

        const auto lines = d.callsOf(DrawCall::Kind::Line);
        ASSERT_EQ(lines.size(), 22u) << c.name;
        const double p = kRange * static_cast<double>(c.value) + kStart;
        const double r = 0.36 * side;
        expectNear(lines[21].from(), polar(centre, 0.65 * r, p), c.name);
        expectNear(lines[21].to(), polar(centre, 0.88 * r, p), c.name);
    }
}

TEST(StudioKnobDraw, PointerPointsLowerLeftUpAndLowerRight) {
    const struct {
        float value;
        double dx, dy; // direction of the pointer on screen
    } cases[] = {{0.0f, -1, 1}, {0.5f, 0, -1}, {1.0f, 1, 1}};
    for (const auto& c : cases) {
        const Drawing d =
            drawKnob(CRect(0, 0, 158, 158), OrvaneVocliss::kNoiseReductionId, c.value);
        const DrawCall pointer = d.callsOf(DrawCall::Kind::Line).back();
        const CPoint dir = pointer.to() - pointer.from();
        const double length = std::hypot(dir.x, dir.y);
        EXPECT_NEAR(dir.x / length, c.dx / std::hypot(c.dx, c.dy), 1e-6) << c.value;
        EXPECT_NEAR(dir.y / length, c.dy / std::hypot(c.dx, c.dy), 1e-6) << c.value;
    }
}

TEST(StudioKnobDraw, TicksBodyCapAndPointerHaveTheirGeometryAndColours) {
    const Drawing d = drawKnob(CRect(0, 0, 158, 158), OrvaneVocliss::kNoiseReductionId, 0.6f);
    const CPoint c(79, 79);
    const double s = 158, r = 0.36 * 158;
    const auto lines = d.callsOf(DrawCall::Kind::Line);
    ASSERT_EQ(lines.size(), 22u);
    for (int i = 0; i < 21; ++i) {
        const double a = kRange * (i * 0.05) + kStart;
        const double inner = (i % 5 == 0 ? 0.454 : 0.463) * s;
        expectNear(lines[static_cast<size_t>(i)].from(), polar(c, inner, a), "tick inner end");
        expectNear(lines[static_cast<size_t>(i)].to(), polar(c, 0.485 * s, a), "tick outer end");
        EXPECT_EQ(lines[static_cast<size_t>(i)].lineWidth, 1.0);
    }
    const DrawCall& pointer = lines[21];
    EXPECT_EQ(pointer.frameColor, kPointer);
    EXPECT_EQ(pointer.lineStyle.getLineCap(), CLineStyle::kLineCapRound);
    EXPECT_EQ(pointer.lineStyle.getLineJoin(), CLineStyle::kLineJoinMiter);

    const auto paths = arcs(d);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].lineStyle.getLineCap(), CLineStyle::kLineCapRound);
    EXPECT_EQ(paths[0].lineStyle.getLineJoin(), CLineStyle::kLineJoinMiter);
    // The track spans the arc square's width and reaches its top.
    EXPECT_NEAR(paths[0].rect.left, c.x - 0.414 * s, 0.01);
    EXPECT_NEAR(paths[0].rect.right, c.x + 0.414 * s, 0.01);
    EXPECT_NEAR(paths[0].rect.top, c.y - 0.414 * s, 0.01);

    // Shadow, body and cap as they land on screen, straight down from the
    // centre (the pointer stands elsewhere), at four times the size so each
    // one-pixel outline covers whole pixels.
    auto knob = makeOwned<StudioKnob>(CRect(0, 0, 158, 158));
    knob->setValueNormalized(0.6f);
    const Drawing big = drawView(*knob, 4.0);
    const struct {
        double distance;
        CColor colour;
        const char* what;
    } rings[] = {
        {0.0, CColor(0x29, 0x2C, 0x28), "cap fill at the centre"},
        {r - 3.0, CColor(0x29, 0x2C, 0x28), "cap fill"},
        {r - 2.0, CColor(0x58, 0x59, 0x50), "cap outline"},
        {r - 1.0, CColor(0x37, 0x3A, 0x35), "body fill"},
        {r, CColor(0x12, 0x14, 0x13), "body outline"},
        {r + 3.0, CColor(0x0F, 0x11, 0x10), "shadow below the body"},
    };
    for (const auto& ring : rings)
        EXPECT_EQ(big.pixel(c.x - 0.1, c.y + ring.distance - 0.1), ring.colour) << ring.what;
    // The shadow stands 3 wider than the body on each side, and not above it.
    EXPECT_EQ(big.pixel(c.x - r - 1.5, c.y + 3), CColor(0x0F, 0x11, 0x10));
    EXPECT_EQ(big.pixel(c.x, c.y - r - 1.5).alpha, 0);
    // And the pointer's colour in the middle of the pointer.
    const CPoint mid = polar(c, 0.765 * r, kRange * 0.6 + kStart);
    EXPECT_EQ(d.pixel(mid.x, mid.y), kPointer);
}

// Arcs and pointer are wider only on knobs whose shorter side exceeds 140.
TEST(StudioKnobDraw, StrokeWidthsSwitchAbove140) {
    const struct {
        CCoord side;
        double arc, pointer;
    } cases[] = {{140, 3.5, 3.5}, {141, 5.0, 4.0}, {158, 5.0, 4.0}};
    for (const auto& c : cases) {
        const Drawing d = drawKnob(CRect(0, 0, c.side, c.side), OrvaneVocliss::kOutputId, 1.0f);
        const auto paths = arcs(d);
        ASSERT_EQ(paths.size(), 2u) << c.side;
        EXPECT_EQ(paths[0].lineWidth, c.arc) << c.side;
        EXPECT_EQ(paths[1].lineWidth, c.arc) << c.side;
        EXPECT_EQ(d.callsOf(DrawCall::Kind::Line).back().lineWidth, c.pointer) << c.side;
    }
}

TEST(StudioKnobDraw, AWideRectangleKeepsACircleCentred) {
    const Drawing d = drawKnob(CRect(0, 0, 200, 158), OrvaneVocliss::kNoiseReductionId, 1.0f);
    const CPoint c(100, 79);
    const double r = 0.36 * 158;
    // The body's outline: round, centred, its edge r from the centre on all four sides.
    const CColor outline(0x12, 0x14, 0x13);
    auto knob = makeOwned<StudioKnob>(CRect(0, 0, 200, 158));
    const Drawing big = drawView(*knob, 4.0);
    EXPECT_EQ(big.pixel(c.x - r, c.y), outline);
    EXPECT_EQ(big.pixel(c.x + r - 0.1, c.y), outline);
    EXPECT_EQ(big.pixel(c.x, c.y - r), outline);
    EXPECT_EQ(big.pixel(c.x, c.y + r - 0.1), outline);
    const auto paths = arcs(d);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_NEAR(paths[0].rect.getCenter().x, c.x, 0.01);
    EXPECT_NEAR(paths[0].rect.getWidth(), 2 * 0.414 * 158, 0.01);
    expectValueArc(d, c, 158, 0.0, 1.0, "wide");
    EXPECT_EQ(litTicks(d), range(0, 20));
    expectNear(d.callsOf(DrawCall::Kind::Line)[20].to(), polar(c, 0.485 * 158, kStart + kRange),
               "last tick");
}

TEST(StudioKnobDraw, DrawingLeavesTheKnobClean) {
    auto knob = makeOwned<StudioKnob>(CRect(0, 0, 158, 158));
    knob->setValueNormalized(0.3f);
    ASSERT_TRUE(knob->isDirty());
    drawView(*knob);
    EXPECT_FALSE(knob->isDirty());
    EXPECT_EQ(knob->getOldValue(), 0.3f);
}

// ---- Focus ----

const CColor kFocus(0x20, 0x60, 0xF0); // a colour no part of the knob uses
const CColor kPanel(0x19, 0x1D, 0x1B);
const CColor kCapFill(0x29, 0x2C, 0x28);

// The editor's arrangement at 100 %: a frame with focus drawing on, a panel,
// the knob in it. A redraw is one pass of the Linux frame: its dirty
// rectangles in order into one back buffer, which keeps what earlier passes drew.
class FocusFrame {
public:
    static constexpr int kSize = 400;

    FocusFrame() : editor(kLinearMode) {
        OrvaneVocliss::Test::initVstguiForTests();
        frame = owned(new CFrame(CRect(0, 0, kSize, kSize), &editor));
        frame->attached(frame);
        frame->onActivate(true); // an inactive frame defers focus changes
        frame->setFocusDrawingEnabled(true);
        frame->setFocusColor(kFocus);
        frame->setFocusWidth(1.5);
        auto* panel = new CViewContainer(frame->getViewSize());
        panel->setBackgroundColor(kPanel);
        frame->addView(panel);
        knob = new StudioKnob(CRect(100, 100, 258, 258));
        knob->setTag(OrvaneVocliss::kNoiseReductionId);
        panel->addView(knob);
        surface = COffscreenContext::create(CPoint(kSize, kSize));
    }
    ~FocusFrame() { frame->removeAll(); }

    void redraw(std::initializer_list<CRect> rects) {
        surface->beginDraw();
        for (const CRect& r : rects) frame->drawRect(surface, r);
        surface->endDraw();
    }
    void mouse(MouseEvent&& event, CPoint where) {
        event.mousePosition = where;
        event.buttonState = MouseButton::Left;
        frame->dispatchEvent(event);
    }
    // The knob's square, row by row.
    std::vector<CColor> knobPixels() const {
        auto access = owned(CBitmapPixelAccess::create(surface->getBitmap(), false));
        std::vector<CColor> out;
        for (uint32_t y = 100; y < 258; ++y)
            for (uint32_t x = 100; x < 258; ++x) {
                access->setPosition(x, y);
                CColor c;
                access->getColor(c);
                out.push_back(c);
            }
        return out;
    }

    KnobModeEditor editor;
    SharedPointer<CFrame> frame;
    StudioKnob* knob = nullptr; // owned by the panel
    SharedPointer<COffscreenContext> surface;
};

bool near(const CColor& a, const CColor& b, int tolerance) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

// Focused by a press and dragged, the knob keeps its face, pointer and arcs
// whatever the frame redraws next: the focus shows only as a thin ring between
// the arcs and the ticks. VSTGUI's own corona focus became a disc over the knob
// as soon as another area was redrawn after it in the same pass.
TEST(StudioKnobFocus, ShowsAThinRingAndLeavesTheKnobVisibleInEveryRedrawOrder) {
    const CRect whole(0, 0, FocusFrame::kSize, FocusFrame::kSize);
    const CRect knobRect(100, 100, 258, 258);
    const CRect valueDisplay(101, 264, 187, 292); // redrawn with the knob while dragging
    const CRect elsewhere(0, 0, 400, 60);
    const CPoint centre(179, 179);
    const double arcsOuterEdge = 0.414 * 158 + 2.5;
    const double ticksInnerEnd = 0.454 * 158;

    FocusFrame unfocused;
    unfocused.knob->setValueNormalized(0.5f);
    unfocused.redraw({whole});
    const std::vector<CColor> reference = unfocused.knobPixels();

    const struct {
        const char* name;
        std::initializer_list<CRect> pass;
    } orders[] = {
        {"the knob, then its value display", {knobRect, valueDisplay}},
        {"another area alone", {elsewhere}},
        {"the knob alone", {knobRect}},
        {"the whole frame", {whole}},
    };
    for (const auto& order : orders) {
        FocusFrame f;
        f.knob->setValueNormalized(0.25f);
        f.redraw({whole});
        f.mouse(MouseDownEvent(), centre);
        f.mouse(MouseMoveEvent(), CPoint(179, 179 - 55)); // a quarter of 220 pixels
        f.mouse(MouseUpEvent(), CPoint(179, 179 - 55));
        ASSERT_EQ(f.frame->getFocusView(), f.knob) << order.name;
        ASSERT_NEAR(f.knob->getValueNormalized(), 0.5f, 1e-5f) << order.name;
        f.redraw({knobRect}); // the drag's own redraw
        f.redraw(order.pass);

        const std::vector<CColor> seen = f.knobPixels();
        EXPECT_EQ(seen[79 * 158 + 79], kCapFill) << order.name << ": the cap at the centre";

        // Where the drawing differs from the unfocused knob, and where it shows the focus colour.
        double bandIn = 1e9, bandOut = 0;
        std::set<int> sectors; // of 10 degrees, holding a pixel in the focus colour
        for (size_t i = 0; i < seen.size(); ++i) {
            if (near(seen[i], reference[i], 2)) continue;
            const double x = static_cast<double>(i % 158) + 0.5 - 79;
            const double y = static_cast<double>(i / 158) + 0.5 - 79;
            const double r = std::hypot(x, y);
            bandIn = std::min(bandIn, r);
            bandOut = std::max(bandOut, r);
            if (near(seen[i], kFocus, 48))
                sectors.insert(static_cast<int>((std::atan2(y, x) + kPi) / kPi * 18) % 36);
        }
        // Edge pixels the ring covers in part lie up to a pixel's diagonal beyond it.
        EXPECT_LE(bandOut - bandIn, 1.5 + 1.5) << order.name << ": about the focus width";
        EXPECT_GE(bandIn, arcsOuterEdge - 0.71) << order.name << ": off the arcs";
        EXPECT_LE(bandOut, ticksInnerEnd + 0.71) << order.name << ": off the ticks";
        EXPECT_EQ(sectors.size(), 36u) << order.name << ": all the way round";
    }
}

} // namespace
