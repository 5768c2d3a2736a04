// The "Display" sub-controller: how its two controls map onto the controller's
// display settings, and how it sets them back when an editor is built again.
#include <gtest/gtest.h>

#include "editor/control_tags.h"
#include "editor/display_controller.h"
#include "editor/voice_controller.h"
#include "vstgui/lib/controls/ccontrol.h"
#include "vstgui/lib/cview.h"
#include "vstgui/uidescription/uiattributes.h"

using namespace VSTGUI;
using OrvaneVocliss::VoiceController;
using OrvaneVocliss::Ui::DisplayController;

namespace {

// A bare control, as the description's zoom or overlay control looks to the sub-controller.
class TestControl : public CControl {
public:
    // The tag decides which display setting a value reaches; a listener is passed only where a
    // test counts notifications or routes them back into a sub-controller.
    TestControl(int32_t tag, IControlListener* listener = nullptr)
        : CControl(CRect(0, 0, 40, 20), listener, tag) {}
    void draw(CDrawContext*) override {}
    CLASS_METHODS(TestControl, CControl)
};

// Counts what reaches a control's listener.
struct CountingListener : IControlListener {
    int calls = 0;
    // Starts at -1, outside the normalized range 0..1, so a listener that was never called cannot
    // be mistaken for one that saw a value.
    float lastValue = -1.0f;
    // Reads the control's value at the moment of notification, so `lastValue` shows what the
    // control held when it told its listener.
    void valueChanged(CControl* control) override {
        ++calls;
        lastValue = control->getValueNormalized();
    }
};

class DisplayControllerTest : public ::testing::Test {
protected:
    // Each call builds a fresh control with no listener and hands it straight to `valueChanged`,
    // so only the sub-controller's mapping decides the stored setting.
    void setZoom(DisplayController& display, float normalized) {
        auto control = makeOwned<TestControl>(OrvaneVocliss::kDisplayZoomTag);
        control->setValueNormalized(normalized);
        display.valueChanged(control);
    }
    void setOverlay(DisplayController& display, float normalized) {
        auto control = makeOwned<TestControl>(OrvaneVocliss::kDisplayOverlayTag);
        control->setValueNormalized(normalized);
        display.valueChanged(control);
    }

    // One controller outlives every sub-controller a test builds, so a second `DisplayController`
    // reads what an earlier one stored.
    Steinberg::IPtr<VoiceController> controller = Steinberg::owned(new VoiceController());
    // Left empty, and `verifyView` also gets no description, so the tests depend only on each
    // view's tag and the stored settings.
    UIAttributes attributes;
};

// Three zoom steps, index = normalized × 2 with halves rounding up: 0.24 gives 0.48 and index 0,
// 0.25 gives 0.5 and index 1, 0.74 gives 1.48 and index 1, 0.75 gives 1.5 and index 2.
TEST_F(DisplayControllerTest, ZoomControlSelectsTheNearestStepWithHalvesRoundingUp) {
    DisplayController display(controller);
    const struct {
        float normalized;
        int32_t zoomIndex;
    } cases[] = {{0.0f, 0}, {0.24f, 0}, {0.25f, 1}, {0.5f, 1}, {0.74f, 1}, {0.75f, 2}, {1.0f, 2}};
    for (const auto& c : cases) {
        setZoom(display, c.normalized);
        EXPECT_EQ(controller->displayZoom(), c.zoomIndex) << "normalized " << c.normalized;
    }
}

TEST_F(DisplayControllerTest, OverlayControlIsOnFromAHalf) {
    DisplayController display(controller);
    const struct {
        float normalized;
        int32_t overlay;
    } cases[] = {{1.0f, 1}, {0.49f, 0}, {0.5f, 1}, {0.0f, 0}};
    for (const auto& c : cases) {
        setOverlay(display, c.normalized);
        EXPECT_EQ(controller->displayOverlay(), c.overlay) << "normalized " << c.normalized;
    }
}

// Both settings start at 1. A null control and a control tagged as a preset must leave them there,
// even though 0.0 would map to 0 for either setting.
TEST_F(DisplayControllerTest, NullAndForeignControlsChangeNothing) {
    controller->setDisplayZoom(1);
    controller->setDisplayOverlay(1);
    DisplayController display(controller);
    display.valueChanged(nullptr);
    auto other = makeOwned<TestControl>(OrvaneVocliss::kPresetNaturalTag);
    other->setValueNormalized(0.0f);
    display.valueChanged(other);
    EXPECT_EQ(controller->displayZoom(), 1);
    EXPECT_EQ(controller->displayOverlay(), 1);
}

// `verifyView` must return the view it was given, write the stored setting into it, and notify its
// listener exactly once. Zoom index 1 of 0..2 gives 1/2, which is exact in float.
TEST_F(DisplayControllerTest, VerifyViewSetsTheControlsFromTheSettingsAndTellsTheirListeners) {
    controller->setDisplayZoom(1);
    controller->setDisplayOverlay(1);
    DisplayController display(controller);
    CountingListener zoomListener;
    CountingListener overlayListener;
    auto zoom = makeOwned<TestControl>(OrvaneVocliss::kDisplayZoomTag, &zoomListener);
    auto overlay = makeOwned<TestControl>(OrvaneVocliss::kDisplayOverlayTag, &overlayListener);

    EXPECT_EQ(display.verifyView(zoom, attributes, nullptr), zoom.get());
    EXPECT_EQ(display.verifyView(overlay, attributes, nullptr), overlay.get());

    EXPECT_EQ(zoom->getValueNormalized(), 0.5f); // x8, exactly
    EXPECT_EQ(overlay->getValueNormalized(), 1.0f);
    EXPECT_EQ(zoomListener.calls, 1);
    EXPECT_EQ(zoomListener.lastValue, 0.5f);
    EXPECT_EQ(overlayListener.calls, 1);
}

// A control with a foreign tag and a plain `CView` both come back unchanged. The control keeps
// 0.25, its listener is not called, and the stored zoom stays 2.
TEST_F(DisplayControllerTest, VerifyViewLeavesOtherViewsAlone) {
    controller->setDisplayZoom(2);
    DisplayController display(controller);
    CountingListener listener;
    auto other = makeOwned<TestControl>(OrvaneVocliss::kPresetStrongTag, &listener);
    other->setValueNormalized(0.25f);
    auto plain = makeOwned<CView>(CRect(0, 0, 10, 10));

    EXPECT_EQ(display.verifyView(other, attributes, nullptr), other.get());
    EXPECT_EQ(display.verifyView(plain, attributes, nullptr), plain.get());
    EXPECT_EQ(other->getValueNormalized(), 0.25f);
    EXPECT_EQ(listener.calls, 0);
    EXPECT_EQ(controller->displayZoom(), 2);
}

// Closing and reopening the editor makes a new sub-controller and new controls.
TEST_F(DisplayControllerTest, SettingsSurviveANewEditor) {
    {
        // The inner scope destroys `first` before `second` exists, as when an editor closes and is
        // opened again.
        DisplayController first(controller);
        setZoom(first, 1.0f);
        setOverlay(first, 1.0f);
    }
    DisplayController second(controller);
    // The sub-controller is its own controls' listener here, so the notification from `verifyView`
    // re-enters `valueChanged`. Values 1.0 map back to zoom 2 and overlay 1.
    auto zoom = makeOwned<TestControl>(OrvaneVocliss::kDisplayZoomTag, &second);
    auto overlay = makeOwned<TestControl>(OrvaneVocliss::kDisplayOverlayTag, &second);
    second.verifyView(zoom, attributes, nullptr);
    second.verifyView(overlay, attributes, nullptr);
    EXPECT_EQ(zoom->getValueNormalized(), 1.0f);
    EXPECT_EQ(overlay->getValueNormalized(), 1.0f);
    // The control's own notification goes back through the sub-controller unchanged.
    EXPECT_EQ(controller->displayZoom(), 2);
    EXPECT_EQ(controller->displayOverlay(), 1);
}

TEST_F(DisplayControllerTest, ANewControllerStartsAtOneTimesWithStackedLanes) {
    DisplayController display(controller);
    auto zoom = makeOwned<TestControl>(OrvaneVocliss::kDisplayZoomTag);
    auto overlay = makeOwned<TestControl>(OrvaneVocliss::kDisplayOverlayTag);
    zoom->setValueNormalized(1.0f);
    overlay->setValueNormalized(1.0f);
    display.verifyView(zoom, attributes, nullptr);
    display.verifyView(overlay, attributes, nullptr);
    EXPECT_EQ(zoom->getValueNormalized(), 0.0f);
    EXPECT_EQ(overlay->getValueNormalized(), 0.0f);
}

} // namespace
