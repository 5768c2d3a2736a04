// The status line's texts, colours and redraw rule, and the pause button's
// title swap, read from the controller's parameters.
#include <gtest/gtest.h>

#include <string>

#include "contract/parameter_table.h"
#include "editor/presets.h"
#include "editor/views/pause_button.h"
#include "editor/views/status_view.h"
#include "editor/views/theme.h"
#include "editor/voice_controller.h"
#include "offscreen_canvas.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "tests/common/shared_host_application.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace OrvaneVocliss;
namespace Kit = OrvaneVocliss::Test;
using VSTGUI::CColor;
using VSTGUI::CRect;

namespace {

// The colour the left-hand preset name must be drawn in; showsPreset checks every preset text
// against it, so it has to match what the status view uses for that text.
const CColor kPresetText{0xAD, 0xB2, 0xA4, 0xFF};
// The right-hand text for the default parameters: Monitor at 0 and Bypass at 0 read as "processed
// voice is playing".
const char* const kProcessed = "処理後を出力中";

// One text drawn where and as the status line draws its right-hand side.
class StatusText : public VSTGUI::CView {
public:
    // The view spans the same 912 by 20 as the status view, so its drawing lines up pixel for
    // pixel with the status view's drawing when showsOnlyStatus compares them.
    StatusText(const char* text, CColor colour)
        : CView(CRect(0, 0, 912, 20)), text(text), colour(colour) {}
    void draw(VSTGUI::CDrawContext* context) override {
        context->setFont(font);
        context->setFontColor(colour);
        // This is the same rectangle and alignment that showsStatus checks, so a reference text
        // lands exactly where the status view puts its own.
        context->drawString(text, CRect(310, 0, 912, 20), VSTGUI::kRightText);
    }

private:
    // The pointer is not copied, so the string must outlive the view; the callers pass literals or
    // case-table texts.
    const char* text;
    CColor colour;
    // The pixel comparison only matches if the status view draws with a font identical to this
    // one.
    VSTGUI::SharedPointer<VSTGUI::CFontDesc> font = Ui::Theme::makeViewFont();
};

class CountingStatusView : public Ui::StatusView {
public:
    using StatusView::StatusView;
    // Counts each redraw request instead of marking the view dirty, so a test can measure redraws
    // without a frame.
    void invalid() override { ++redraws; }
    int redraws = 0;
};

class CountingPauseButton : public Ui::PauseButton {
public:
    using PauseButton::PauseButton;
    // Counts the call and then forwards it, so getTitle still reports the new title after a
    // counted change.
    void setTitle(const VSTGUI::UTF8String& title) override {
        ++titleChanges;
        PauseButton::setTitle(title);
    }
    int titleChanges = 0;
};

class StatusLineTest : public ::testing::Test {
protected:
    // VSTGUI must be initialised before any view is made, and the controller must initialise
    // before the status view is built on it, because the view reads the controller's parameters.
    void SetUp() override {
        Kit::initVstguiForTests();
        host = OrvaneVocliss::Testing::sharedHostApplication();
        controller = Steinberg::owned(new VoiceController());
        ASSERT_EQ(controller->initialize(host), kResultOk);
        status = VSTGUI::makeOwned<CountingStatusView>(CRect(0, 0, 912, 20), controller.get());
    }
    void TearDown() override {
        // The view is released before terminate, so it never outlives the controller's initialised
        // state.
        status = nullptr;
        controller->terminate();
    }

    // Values are normalised, 0 to 1, as the host would send them.
    void set(ParamID id, double value) { controller->setParamNormalized(id, value); }

    // The right-hand text as drawn: `text` in `colour`, right-aligned from 310 on.
    static bool showsStatus(const Kit::Drawing& d, const char* text, CColor colour) {
        return d.showsText(text, CRect(310, 0, 912, 20), VSTGUI::kRightText, colour);
    }
    // Whether the right-hand side is `text` in `colour` and nothing else, pixel
    // for pixel: texts that end alike ("…を出力中") still tell apart.
    static bool showsOnlyStatus(const Kit::Drawing& d, const char* text, CColor colour) {
        StatusText reference(text, colour);
        const Kit::Drawing r = Kit::drawView(reference);
        // The scan starts at 300, before the text area at 310, so stray drawing in the gap also
        // fails the match. For example, "原音を出力中" and "処理後を出力中" share the ending "を出力中" and are
        // still told apart.
        for (double y = 0; y < 20; ++y)
            for (double x = 300; x < 912; ++x)
                if (d.pixel(x, y) != r.pixel(x, y)) return false;
        return true;
    }
    static bool showsPreset(const Kit::Drawing& d, const std::string& name) {
        // The left text is "設定：" followed by the preset name, drawn left-aligned within 0 to 300.
        return d.showsText(("設定：" + name).c_str(), CRect(0, 0, 300, 20), VSTGUI::kLeftText,
                           kPresetText);
    }

    IPtr<HostApplication> host;
    IPtr<VoiceController> controller;
    VSTGUI::SharedPointer<CountingStatusView> status;
};

TEST_F(StatusLineTest, DisplayOnlyIdleDrivenAndWithoutBackground) {
    EXPECT_FALSE(status->getMouseEnabled());
    EXPECT_TRUE(status->wantsIdle());
    const Kit::Drawing d = Kit::drawView(*status);
    EXPECT_TRUE(d.callsOf(Kit::DrawCall::Kind::Rect).empty());
    // At 305, between the preset area (ending at 300) and the status area (starting at 310),
    // nothing is drawn.
    EXPECT_EQ(d.pixel(305, 10).alpha, 0) << "the gap between the two texts stays see-through";
}

TEST_F(StatusLineTest, DefaultsShowTheStandardPresetAndTheProcessedVoiceInGreen) {
    const Kit::Drawing d = Kit::drawView(*status);
    EXPECT_TRUE(showsPreset(d, "標準"));
    EXPECT_FALSE(showsPreset(d, "強め"));
    EXPECT_TRUE(showsStatus(d, kProcessed, Ui::Theme::kGreen));
    EXPECT_FALSE(showsStatus(d, kProcessed, Ui::Theme::kAmber));
}

// The line says what the processor plays: Monitor by the host's list reading
// (thirds: 0.3 is still "処理後", 0.7 already "原音"), Bypass only above one half.
TEST_F(StatusLineTest, OutputTextAndColourFollowMonitorAndBypass) {
    struct Case {
        double monitor, bypass;
        const char* text;
        CColor colour;
    };
    // The cases run on one controller, but each one sets both parameters, so no earlier case leaks
    // into a later one. Bypass at exactly 0.5 does not pause; 0.51 does, and then it overrides any
    // Monitor value.
    const Case cases[] = {
        {0.0, 0.0, "処理後を出力中", Ui::Theme::kGreen},
        {0.3, 0.0, "処理後を出力中", Ui::Theme::kGreen},
        {0.5, 0.0, "削った音を出力中", Ui::Theme::kAmber},
        {0.7, 0.0, "原音を出力中", Ui::Theme::kAmber},
        {1.0, 0.0, "原音を出力中", Ui::Theme::kAmber},
        {0.0, 1.0, "処理休止中・原音を出力", Ui::Theme::kAmber},
        {0.5, 1.0, "処理休止中・原音を出力", Ui::Theme::kAmber},
        {1.0, 1.0, "処理休止中・原音を出力", Ui::Theme::kAmber},
        {0.0, 0.5, "処理後を出力中", Ui::Theme::kGreen},
        {0.7, 0.5, "原音を出力中", Ui::Theme::kAmber},
        {0.3, 0.51, "処理休止中・原音を出力", Ui::Theme::kAmber},
    };
    for (const Case& c : cases) {
        set(kMonitorId, c.monitor);
        set(kBypassId, c.bypass);
        const Kit::Drawing d = Kit::drawView(*status);
        EXPECT_TRUE(showsOnlyStatus(d, c.text, c.colour)) << c.monitor << " " << c.bypass;
        EXPECT_TRUE(showsPreset(d, "標準")) << "Monitor and Bypass leave the preset alone";
    }
}

TEST_F(StatusLineTest, LeftSideNamesTheCurrentPresetOrCustom) {
    set(kNoiseReductionId, kPresets[2].noise);
    EXPECT_TRUE(showsPreset(Kit::drawView(*status), "強め"));
    set(kNoiseReductionId, 0.3);
    const Kit::Drawing d = Kit::drawView(*status);
    EXPECT_TRUE(showsPreset(d, "カスタム"));
    EXPECT_FALSE(showsPreset(d, "標準"));
}

TEST_F(StatusLineTest, RedrawsOnlyWhenMonitorBypassOrPresetChanged) {
    struct Step {
        const char* what;
        ParamID id;
        double value;
        bool redraws;
    };
    // The steps depend on their order, since each one starts from the previous one's state. Custom
    // to custom, or Room or Output moved while custom, leaves the shown texts unchanged, so no
    // redraw happens.
    const Step steps[] = {
        {"first tick", kNoiseReductionId, 0.6, true},
        {"nothing changed", kNoiseReductionId, 0.6, false},
        {"monitor", kMonitorId, 0.5, true},
        {"bypass", kBypassId, 1.0, true},
        {"preset only", kNoiseReductionId, kPresets[2].noise, true},
        {"to custom", kNoiseReductionId, 0.3, true},
        {"custom to custom", kNoiseReductionId, 0.4, false},
        {"room while custom", kRoomReductionId, 0.2, false},
        {"output while custom", kOutputId, 0.7, false},
    };
    for (const Step& s : steps) {
        set(s.id, s.value);
        const int before = status->redraws;
        status->onIdle();
        // Exactly one redraw per onIdle when the shown texts change, and none otherwise.
        EXPECT_EQ(status->redraws - before, s.redraws ? 1 : 0) << s.what;
    }
}

TEST_F(StatusLineTest, PauseButtonIsAnOnOffButtonForBypass) {
    auto button = VSTGUI::makeOwned<Ui::PauseButton>(CRect(0, 0, 128, 38), controller.get());
    EXPECT_EQ(button->getTag(), static_cast<int32_t>(kBypassId));
    EXPECT_EQ(button->getTitle(), "処理を休止");
    EXPECT_EQ(button->getStyle(), VSTGUI::CTextButton::kOnOffStyle);
    // There is no listener, so the button does not report clicks through a listener of its own.
    EXPECT_EQ(button->getListener(), nullptr);
    EXPECT_TRUE(button->wantsIdle());
    EXPECT_TRUE(button->getMouseEnabled());
}

TEST_F(StatusLineTest, PauseTitleNamesWhatAClickDoes) {
    auto button = VSTGUI::makeOwned<CountingPauseButton>(CRect(0, 0, 128, 38), controller.get());
    struct Step {
        double bypass;
        const char* title;
        int changes; // setTitle calls on this tick
    };
    // A setTitle call happens only when the paused state flips; repeating 1.0, or going from 0.0
    // to 0.5, keeps the current title.
    const Step steps[] = {
        {0.0, "処理を休止", 0},  {1.0, "処理を再開", 1}, {1.0, "処理を再開", 0},
        {0.0, "処理を休止", 1},  {0.5, "処理を休止", 0}, // not paused at exactly one half
        {0.51, "処理を再開", 1},
    };
    for (const Step& s : steps) {
        set(kBypassId, s.bypass);
        const int before = button->titleChanges;
        button->onIdle();
        EXPECT_EQ(button->getTitle(), s.title) << s.bypass;
        EXPECT_EQ(button->titleChanges - before, s.changes) << s.bypass;
    }
}

TEST_F(StatusLineTest, PauseButtonDrawsItsCurrentTitle) {
    auto button = VSTGUI::makeOwned<Ui::PauseButton>(CRect(0, 0, 128, 38), controller.get());
    auto font = Ui::Theme::makeViewFont();
    // The font, zero frame width and kText colour are set so the drawn title can be matched by
    // showsText in kText.
    button->setFont(font);
    button->setFrameWidth(0);
    button->setTextColor(Ui::Theme::kText);
    const CRect all(0, 0, 128, 38);
    set(kBypassId, 1.0);
    // The button picks up Bypass only on idle; without this call it would still draw "処理を休止".
    button->onIdle();
    const Kit::Drawing d = Kit::drawView(*button);
    EXPECT_TRUE(d.showsText("処理を再開", all, VSTGUI::kCenterText, Ui::Theme::kText));
    EXPECT_FALSE(d.showsText("処理を休止", all, VSTGUI::kCenterText, Ui::Theme::kText));
}

} // namespace
