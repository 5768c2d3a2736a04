// The studio knob: its construction settings, the linear drag over 220 pixels
// with the fine-adjust zoom, and what it draws.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "editor/views/studio_knob.h"
#include "plugin/parameter_ids.h"
#include "vstgui/lib/cframe.h"
#include "vstgui/lib/controls/icontrollistener.h"
#include "vstgui/lib/events.h"
#include "vstgui/lib/vstguiinit.h"
#include <dlfcn.h>

using namespace VSTGUI;
using OrvaneVocliss::Ui::StudioKnob;

namespace {

// TEMPORARY until the shared offscreen fixture lands: events need the platform factory.
struct VstguiEnvironment : ::testing::Environment {
    void SetUp() override { VSTGUI::init(dlopen(nullptr, RTLD_LAZY)); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new VstguiEnvironment);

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
        for (CPoint p : path)
            send<MouseMoveEvent>(p, modifiers);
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
    EXPECT_EQ(knob->getCoronaInset(), 13.0);
    EXPECT_TRUE(knob->wantsFocus());
    EXPECT_EQ(knob->getZoomFactor(), 10.0f);
    EXPECT_EQ(knob->getKnobRange(), 220.0f);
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

} // namespace
