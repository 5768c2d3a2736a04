// The pause button bound to Bypass by the editor, as the UI description binds
// it: its pressed look and its title follow the same rule as the processor,
// whatever value the host writes.
#include <gtest/gtest.h>

#include "contract/parameter_table.h"
#include "editor/studio_editor.h"
#include "editor/views/pause_button.h"
#include "editor/voice_controller.h"
#include "offscreen_canvas.h"
#include "tests/common/shared_host_application.h"
#include "vstgui/lib/cgradient.h"

using namespace Steinberg;
using namespace VSTGUI;
using OrvaneVocliss::kBypassId;
using OrvaneVocliss::StudioEditor;
using OrvaneVocliss::VoiceController;
namespace Kit = OrvaneVocliss::Test;
namespace Ui = OrvaneVocliss::Ui;

namespace {

// Two single-colour looks far apart, so one read pixel tells which gradient was drawn.
const CColor kReleased(0x20, 0x40, 0x60);
const CColor kPressed(0xE0, 0xA0, 0x50);

class PauseButtonBinding : public ::testing::Test {
protected:
    void SetUp() override {
        Kit::initVstguiForTests();
        ASSERT_EQ(controller->initialize(OrvaneVocliss::Testing::sharedHostApplication()),
                  kResultOk);
        // The editor view must be a StudioEditor, since the button takes it as its listener below.
        view = Steinberg::owned(controller->createView("editor"));
        auto* editor = dynamic_cast<StudioEditor*>(view.get());
        ASSERT_NE(editor, nullptr);

        // The button is not added to the editor view; the offscreen kit draws it on its own.
        button = makeOwned<Ui::PauseButton>(CRect(0, 0, 128, 38), controller.get());
        // Both gradient stops are one colour, so every fill pixel equals that colour exactly.
        button->setGradient(VSTGUI::owned(CGradient::create(0, 1, kReleased, kReleased)));
        button->setGradientHighlighted(VSTGUI::owned(CGradient::create(0, 1, kPressed, kPressed)));
        // What the description's control tag does: the editor becomes the
        // listener and binds the button to Bypass.
        button->setListener(editor);
        button->setTag(kBypassId);
    }
    // Releases the button and the view before terminating the controller the button was given.
    void TearDown() override {
        button = nullptr;
        view = nullptr;
        controller->terminate();
    }

    // The fill left of the title, inside the frame.
    CColor fill() const { return Kit::drawView(*button).pixel(6, 19); }

    IPtr<VoiceController> controller = Steinberg::owned(new VoiceController());
    IPtr<IPlugView> view;
    SharedPointer<Ui::PauseButton> button;
};

TEST_F(PauseButtonBinding, LooksPressedAndOffersResumeExactlyWhileBypassPauses) {
    const struct {
        double bypass;
        bool paused;
    } cases[] = {{0.0, false}, {0.3, false}, {0.5, false}, {0.51, true}, {0.7, true}, {1.0, true}};
    for (const auto& c : cases) {
        ASSERT_EQ(c.paused, OrvaneVocliss::bypassFromNormalized(c.bypass)) << c.bypass;
        controller->setParamNormalized(kBypassId, c.bypass);
        ASSERT_FLOAT_EQ(button->getValueNormalized(), static_cast<float>(c.bypass))
            << "the binding carries the value as the host wrote it";

        // The fill is expected from drawing alone, while the title is compared only after onIdle
        // has run.
        EXPECT_EQ(fill(), c.paused ? kPressed : kReleased) << c.bypass;
        button->onIdle();
        EXPECT_EQ(button->getTitle(), c.paused ? "処理を再開" : "処理を休止") << c.bypass;

        // Drawing leaves the bound value as it was.
        EXPECT_FLOAT_EQ(button->getValueNormalized(), static_cast<float>(c.bypass)) << c.bypass;
        EXPECT_FALSE(button->isDirty()) << c.bypass;
        // Exact equality: neither drawing nor idling writes back to the parameter.
        EXPECT_EQ(controller->getParamNormalized(kBypassId), c.bypass) << c.bypass;
    }
}

TEST_F(PauseButtonBinding, ClickAndReturnToggleWhatTheButtonShows) {
    const double starts[] = {0.0, 0.3, 0.5, 0.51, 0.7, 1.0};
    for (const double start : starts) {
        const bool wasPaused = OrvaneVocliss::bypassFromNormalized(start);
        // Whatever the start, one press goes to the opposite end: a paused start becomes 0.0 and a
        // running one 1.0, so 0.3 becomes 1.0 and 0.7 becomes 0.0.
        const double expected = wasPaused ? 0.0 : 1.0;

        controller->setParamNormalized(kBypassId, start);
        CPoint centre(64, 19);
        button->onMouseDown(centre, CButtonState(kLButton));
        button->onMouseUp(centre, CButtonState(kLButton));
        EXPECT_EQ(controller->getParamNormalized(kBypassId), expected) << "click from " << start;

        // Reset so the Return key is checked from the same start as the click.
        controller->setParamNormalized(kBypassId, start);
        KeyboardEvent ret;
        ret.type = EventType::KeyDown;
        ret.virt = VirtualKey::Return;
        button->onKeyboardEvent(ret);
        EXPECT_TRUE(static_cast<bool>(ret.consumed));
        EXPECT_EQ(controller->getParamNormalized(kBypassId), expected) << "Return from " << start;
    }
}

} // namespace
