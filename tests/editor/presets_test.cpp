// Presets: one grouped edit through the host with only the parameters that
// differ, recognition of the current preset with its tolerances, and the
// "Presets" sub-controller that creates the buttons and applies a press.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "contract/parameter_table.h"
#include "editor/control_tags.h"
#include "editor/preset_controller.h"
#include "editor/presets.h"
#include "editor/views/preset_button.h"
#include "editor/views/theme.h"
#include "editor/voice_controller.h"
#include "offscreen_canvas.h"
#include "pluginterfaces/base/funknownimpl.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "tests/common/shared_host_application.h"
#include "vstgui/lib/cgradient.h"
#include "vstgui/lib/controls/cbuttons.h"
#include "vstgui/uidescription/uiattributes.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace OrvaneVocliss;
namespace Kit = OrvaneVocliss::Test;

namespace {

// Records every edit call the controller makes to the host, in order, with
// the controller's own value of the parameter at the moment of performEdit.
class RecordingHandler : public U::Implements<U::Directly<IComponentHandler, IComponentHandler2>> {
public:
    // The controller pointer is not owned; the controller must stay alive while edits are logged.
    explicit RecordingHandler(VoiceController* controller) : controller(controller) {}

    tresult PLUGIN_API beginEdit(ParamID id) override { return log("begin", id); }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override {
        std::ostringstream s;
        // Logs the value sent together with the controller's own value at that moment, showing
        // whether the controller was updated before the host was told.
        s << "perform " << id << " " << value << " own " << controller->getParamNormalized(id);
        calls.push_back(s.str());
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(ParamID id) override { return log("end", id); }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
    tresult PLUGIN_API setDirty(TBool) override { return kResultOk; }
    tresult PLUGIN_API requestOpenEditor(FIDString) override { return kResultOk; }
    tresult PLUGIN_API startGroupEdit() override { return log("startGroup"); }
    tresult PLUGIN_API finishGroupEdit() override { return log("finishGroup"); }

    std::vector<std::string> calls;

private:
    // Calls without an id log just the word; an id of 0 would log the same way.
    tresult log(const char* what, ParamID id = 0) {
        calls.push_back(id ? std::string(what) + " " + std::to_string(id) : what);
        return kResultOk;
    }
    VoiceController* controller;
};

// The same without the group-edit interface, as some hosts have it.
class PlainHandler : public U::Implements<U::Directly<IComponentHandler>> {
public:
    tresult PLUGIN_API beginEdit(ParamID) override { return kResultOk; }
    // Only the ids are kept: which parameters reach the host, in order.
    tresult PLUGIN_API performEdit(ParamID id, ParamValue) override {
        performed.push_back(id);
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
    std::vector<ParamID> performed;
};

// Normalized values in parameter id order, 100 to 104, as the edit logs below show.
struct Values {
    double noise, room, output, monitor, bypass;
};

class PresetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = OrvaneVocliss::Testing::sharedHostApplication();
        controller = Steinberg::owned(new VoiceController());
        ASSERT_EQ(controller->initialize(host), kResultOk);
        handler = Steinberg::owned(new RecordingHandler(controller));
        // Each test gets a fresh controller with the recording handler attached, so the log starts
        // empty.
        controller->setComponentHandler(handler);
    }
    void TearDown() override { controller->terminate(); }

    // Writes through setParamNormalized, which reaches the handler with nothing: tests below see
    // an empty log right after set.
    void set(const Values& v) {
        controller->setParamNormalized(kNoiseReductionId, v.noise);
        controller->setParamNormalized(kRoomReductionId, v.room);
        controller->setParamNormalized(kOutputId, v.output);
        controller->setParamNormalized(kMonitorId, v.monitor);
        controller->setParamNormalized(kBypassId, v.bypass);
    }
    Values values() {
        return {controller->getParamNormalized(kNoiseReductionId),
                controller->getParamNormalized(kRoomReductionId),
                controller->getParamNormalized(kOutputId),
                controller->getParamNormalized(kMonitorId),
                controller->getParamNormalized(kBypassId)};
    }

    IPtr<HostApplication> host;
    IPtr<VoiceController> controller;
    IPtr<RecordingHandler> handler;
};

using Calls = std::vector<std::string>;

TEST(PresetTable, RowsNamesAndTargets) {
    // Three rows with noise targets 0.35, 0.6 and 0.85, and room 0 in every row.
    ASSERT_EQ(kNumPresets, 3u);
    EXPECT_STREQ(kPresets[0].name, "自然な声");
    EXPECT_STREQ(kPresets[1].name, "標準");
    EXPECT_STREQ(kPresets[2].name, "強め");
    EXPECT_STREQ(kCustomPresetName, "カスタム");
    EXPECT_DOUBLE_EQ(kPresets[0].noise, 0.35);
    EXPECT_DOUBLE_EQ(kPresets[1].noise, 0.6);
    EXPECT_DOUBLE_EQ(kPresets[2].noise, 0.85);
    for (const PresetDefinition& p : kPresets) EXPECT_EQ(p.room, 0.0);
}

TEST_F(PresetsTest, DefaultsAreTheStandardPresetByPointer) {
    // The status line compares the pointers, so the same preset must always
    // come back as the same pointer.
    EXPECT_EQ(controller->currentPresetName(), kPresets[1].name);
    set({0.1, 0.0, 0.5, 0.0, 0.0});
    // The cast makes both sides plain pointers, so EXPECT_EQ compares addresses rather than text.
    EXPECT_EQ(controller->currentPresetName(), static_cast<const char*>(kCustomPresetName));
}

TEST_F(PresetsTest, RecognitionUsesNoiseRoomAndOutputWithinTolerance) {
    struct Case {
        Values v;
        const char* expected;
    };
    // Noise, room and output must each lie within a tolerance between 5e-7 and 2e-6 of a row's
    // targets, output's target being 0.5; any miss gives the custom name.
    const Case cases[] = {
        {{0.35, 0.0, 0.5, 0.0, 0.0}, "自然な声"},
        {{0.35 + 5e-7, 0.0, 0.5, 0.0, 0.0}, "自然な声"},
        {{0.35 - 5e-7, 0.0, 0.5, 0.0, 0.0}, "自然な声"},
        {{0.35 + 2e-6, 0.0, 0.5, 0.0, 0.0}, "カスタム"},
        {{0.85, 0.0, 0.5, 0.0, 0.0}, "強め"},
        // Monitor and Bypass take no part in the match.
        {{0.85, 0.0, 0.5, 0.5, 1.0}, "強め"},
        {{0.6, 0.0, 0.5, 1.0, 1.0}, "標準"},
        {{0.6, 0.0, 0.5 + 2e-6, 0.0, 0.0}, "カスタム"},
        {{0.6, 0.0, 0.5 + 5e-7, 0.0, 0.0}, "標準"},
        {{0.6, 2e-6, 0.5, 0.0, 0.0}, "カスタム"},
        {{0.6, 0.3, 0.5, 0.0, 0.0}, "カスタム"},
        {{0.0, 0.0, 0.5, 0.0, 0.0}, "カスタム"},
    };
    for (const Case& c : cases) {
        set(c.v);
        EXPECT_STREQ(controller->currentPresetName(), c.expected)
            << c.v.noise << " " << c.v.room << " " << c.v.output;
    }
}

TEST_F(PresetsTest, ApplyingFromTheDefaultsEditsOnlyNoiseReduction) {
    // The defaults differ from row 0 only in noise, 0.6 against 0.35, so the group holds one
    // begin/perform/end for id 100.
    controller->applyPreset(0);
    // The controller's own parameter already holds the target when the host hears of it.
    EXPECT_EQ(handler->calls, (Calls{"startGroup", "begin 100", "perform 100 0.35 own 0.35",
                                     "end 100", "finishGroup"}));
    EXPECT_STREQ(controller->currentPresetName(), "自然な声");
}

TEST_F(PresetsTest, ApplyingEditsEveryDifferingParameterInIdOrderInOneGroup) {
    set({0.1, 0.4, 0.9, 1.0, 1.0});
    controller->applyPreset(2);
    // Every parameter differs from row 2, so all five ids are edited in ascending order, each in
    // its own begin/perform/end, within one group; monitor and bypass are reset to 0 though
    // recognition ignores them.
    EXPECT_EQ(handler->calls,
              (Calls{"startGroup", "begin 100", "perform 100 0.85 own 0.85", "end 100", "begin 101",
                     "perform 101 0 own 0", "end 101", "begin 102", "perform 102 0.5 own 0.5",
                     "end 102", "begin 103", "perform 103 0 own 0", "end 103", "begin 104",
                     "perform 104 0 own 0", "end 104", "finishGroup"}));
    const Values v = values();
    EXPECT_DOUBLE_EQ(v.noise, 0.85);
    EXPECT_EQ(v.room, 0.0);
    EXPECT_EQ(v.output, 0.5);
    EXPECT_EQ(v.monitor, 0.0);
    EXPECT_EQ(v.bypass, 0.0);
}

TEST_F(PresetsTest, PresetAlreadyInPlaceSendsAnEmptyGroup) {
    // The defaults already equal row 1; the group is still opened and closed, with nothing
    // between.
    controller->applyPreset(1);
    EXPECT_EQ(handler->calls, (Calls{"startGroup", "finishGroup"}));
}

TEST_F(PresetsTest, DifferencesBelowTheEditToleranceAreNotEdited) {
    set({0.6 + 5e-10, 0.0, 0.5 - 5e-10, 0.0, 0.0});
    controller->applyPreset(1);
    EXPECT_EQ(handler->calls, (Calls{"startGroup", "finishGroup"}));

    handler->calls.clear();
    set({0.6 + 2e-9, 0.0, 0.5, 0.0, 0.0});
    controller->applyPreset(1);
    // Five calls: the group around a single begin/perform/end, and calls[1] shows it is noise.
    ASSERT_EQ(handler->calls.size(), 5u);
    EXPECT_EQ(handler->calls[1], "begin 100");
}

TEST_F(PresetsTest, RowOutsideTheTableDoesNothing) {
    set({0.1, 0.4, 0.9, 1.0, 1.0});
    // Rows 3, 4 and the largest uint32 all lie past the three-row table; not even a group is
    // opened and the values stay as set.
    for (std::uint32_t row : {3u, 4u, 0xFFFFFFFFu}) controller->applyPreset(row);
    EXPECT_TRUE(handler->calls.empty());
    EXPECT_DOUBLE_EQ(values().noise, 0.1);
}

TEST_F(PresetsTest, HostsWithoutGroupEditsOrWithoutHandlerStillGetThePreset) {
    auto plain = Steinberg::owned(new PlainHandler());
    controller->setComponentHandler(plain);
    set({0.1, 0.4, 0.5, 0.0, 0.0});
    controller->applyPreset(2);
    // Without the group interface the edits still arrive: only noise (0.1 to 0.85) and room (0.4
    // to 0) differ, since output, monitor and bypass already match row 2.
    EXPECT_EQ(plain->performed, (std::vector<ParamID>{100, 101}));
    EXPECT_STREQ(controller->currentPresetName(), "強め");

    // No handler: the editor still shows the preset, though the host hears nothing.
    controller->setComponentHandler(nullptr);
    controller->applyPreset(0);
    EXPECT_STREQ(controller->currentPresetName(), "自然な声");
}

// The sub-controller's half: which views it creates, and which control
// reports apply a preset.
class PresetControllerTest : public PresetsTest {
protected:
    void SetUp() override {
        // VSTGUI must be started before the sub-controller creates any view.
        Kit::initVstguiForTests();
        PresetsTest::SetUp();
        presets = std::make_unique<Ui::PresetController>(controller.get());
    }
    VSTGUI::SharedPointer<VSTGUI::CView> create(const char* customViewName) {
        VSTGUI::UIAttributes attributes;
        // Without a name the attributes carry no custom-view-name at all; the description passed
        // is null.
        if (customViewName) attributes.setAttribute("custom-view-name", customViewName);
        return VSTGUI::owned(presets->createView(attributes, nullptr));
    }
    std::unique_ptr<Ui::PresetController> presets;
};

TEST_F(PresetControllerTest, CreatesAButtonForEachPresetNameInRowOrder) {
    const char* names[] = {"PresetNaturalButton", "PresetStandardButton", "PresetStrongButton"};
    for (std::uint32_t row = 0; row < kNumPresets; ++row) {
        auto view = create(names[row]);
        auto* button = dynamic_cast<Ui::PresetButton*>(view.get());
        ASSERT_NE(button, nullptr) << names[row];
        // Every row's button comes back 80 by 39, untagged (-1), kick style, without a title and
        // asking for idle.
        EXPECT_EQ(button->getViewSize(), VSTGUI::CRect(0, 0, 80, 39));
        EXPECT_EQ(button->getTag(), -1);
        EXPECT_EQ(button->getStyle(), VSTGUI::CTextButton::kKickStyle);
        EXPECT_TRUE(button->getTitle().empty());
        EXPECT_TRUE(button->wantsIdle());
        // The row shows in which preset lights the button.
        for (std::uint32_t preset = 0; preset < kNumPresets; ++preset) {
            set({kPresets[preset].noise, 0.0, 0.5, 0.0, 0.0});
            EXPECT_EQ(button->isActive(), preset == row) << names[row] << " " << preset;
        }
    }
}

TEST_F(PresetControllerTest, OtherNamesCreateNothing) {
    // Names must match exactly: a trailing space, lower case, a prefix, a suffix, another view's
    // name and the empty string all give null.
    for (const char* name : {"PresetNaturalButton ", "presetnaturalbutton", "PresetNatural",
                             "PresetNaturalButtonX", "PauseButton", ""})
        EXPECT_EQ(create(name), nullptr) << '"' << name << '"';
    EXPECT_EQ(create(nullptr), nullptr) << "no custom-view-name";
}

TEST_F(PresetControllerTest, OnlyAPressOfAPresetTagApplies) {
    auto button = VSTGUI::makeOwned<VSTGUI::CTextButton>(VSTGUI::CRect(0, 0, 80, 39));
    struct Case {
        int32_t tag;
        float value;
        bool applies;
    };
    // A preset applies only for a preset tag at value 1.0; 0.0 and 0.5 are not a press, and tags
    // just outside the preset range or another control's tag are ignored.
    const Case cases[] = {
        {kPresetStrongTag, 1.0f, true},       {kPresetNaturalTag, 1.0f, true},
        {kPresetStrongTag, 0.0f, false},      {kPresetStrongTag, 0.5f, false},
        {kPresetNaturalTag - 1, 1.0f, false}, {kPresetStrongTag + 1, 1.0f, false},
        {kDisplayZoomTag, 1.0f, false},
    };
    for (const Case& c : cases) {
        set({0.1, 0.0, 0.5, 0.0, 0.0});
        handler->calls.clear();
        button->setTag(c.tag);
        button->setValueNormalized(c.value);
        presets->valueChanged(button);
        EXPECT_EQ(!handler->calls.empty(), c.applies) << c.tag << " " << c.value;
        if (c.applies) {
            // The row is the tag's offset from kPresetNaturalTag.
            EXPECT_DOUBLE_EQ(values().noise, kPresets[c.tag - kPresetNaturalTag].noise);
        }
    }
    handler->calls.clear();
    // A null control is ignored.
    presets->valueChanged(nullptr);
    EXPECT_TRUE(handler->calls.empty());
}

TEST_F(PresetControllerTest, ButtonBeyondTheTableIsNeverLit) {
    for (std::uint32_t row : {3u, 7u}) {
        // Rows 3 and 7 have no table entry, so neither lights for any preset's values nor for
        // custom ones.
        auto button =
            VSTGUI::makeOwned<Ui::PresetButton>(VSTGUI::CRect(0, 0, 86, 38), controller.get(), row);
        for (const Values& v : {Values{0.35, 0, 0.5, 0, 0}, Values{0.6, 0, 0.5, 0, 0},
                                Values{0.85, 0, 0.5, 0, 0}, Values{0.2, 0, 0.5, 0, 0}}) {
            set(v);
            EXPECT_FALSE(button->isActive()) << row;
        }
    }
}

// A preset button as the UI description dresses it: distinct colours for the
// normal and the highlighted look, so the drawing shows which one was used.
class PresetButtonLookTest : public PresetControllerTest {
protected:
    // Four colours far apart, so a pixel tells which fill and which text colour the button drew.
    static constexpr VSTGUI::CColor kNormalFill{0x20, 0x30, 0x40, 0xFF};
    static constexpr VSTGUI::CColor kLitFill{0xC0, 0x90, 0x40, 0xFF};
    static constexpr VSTGUI::CColor kNormalText{0xEF, 0xED, 0xE2, 0xFF};
    static constexpr VSTGUI::CColor kLitText{0x19, 0x1D, 0x1B, 0xFF};

    VSTGUI::SharedPointer<Ui::PresetButton> dressed(std::uint32_t row, const char* title) {
        auto button = VSTGUI::makeOwned<CountingPresetButton>(VSTGUI::CRect(0, 0, 86, 38),
                                                              controller.get(), row);
        button->setTitle(title);
        button->setFont(font);
        // Frame width 0 keeps pixel (4, 19) on the fill, which looksLit and looksNormal read.
        button->setFrameWidth(0);
        button->setTextColor(kNormalText);
        button->setTextColorHighlighted(kLitText);
        button->setGradient(
            VSTGUI::owned(VSTGUI::CGradient::create(0, 1, kNormalFill, kNormalFill)));
        button->setGradientHighlighted(
            VSTGUI::owned(VSTGUI::CGradient::create(0, 1, kLitFill, kLitFill)));
        return button;
    }
    static bool looksLit(const Kit::Drawing& d) { return d.pixel(4, 19) == kLitFill; }
    static bool looksNormal(const Kit::Drawing& d) { return d.pixel(4, 19) == kNormalFill; }

    // Counts invalid() calls instead of redrawing, so a test sees how often idle asks for a
    // redraw.
    class CountingPresetButton : public Ui::PresetButton {
    public:
        using PresetButton::PresetButton;
        void invalid() override { ++redraws; }
        int redraws = 0;
    };

    VSTGUI::SharedPointer<VSTGUI::CFontDesc> font = Ui::Theme::makeViewFont();
};

TEST_F(PresetButtonLookTest, OnlyTheCurrentPresetsButtonIsDrawnLit) {
    const char* titles[] = {"自然な声", "標準", "強め"};
    struct Case {
        Values v;
        int litRow; // -1: none
    };
    // The last case's output is off by 2e-6, so the values are custom and no button is lit.
    const Case cases[] = {
        {{0.6, 0.0, 0.5, 0.0, 0.0}, 1},
        {{0.35, 0.0, 0.5, 1.0, 1.0}, 0},
        {{0.85, 0.0, 0.5, 0.5, 0.0}, 2},
        {{0.85, 0.0, 0.5 + 2e-6, 0.0, 0.0}, -1},
    };
    for (const Case& c : cases) {
        set(c.v);
        for (std::uint32_t row = 0; row < kNumPresets; ++row) {
            // Fresh buttons in every case, so the look comes from the current values, not from
            // earlier idle ticks.
            auto button = dressed(row, titles[row]);
            const Kit::Drawing d = Kit::drawView(*button);
            const bool lit = static_cast<int>(row) == c.litRow;
            const VSTGUI::CRect all(0, 0, 86, 38);
            EXPECT_EQ(looksLit(d), lit) << titles[row] << " with noise " << c.v.noise;
            EXPECT_EQ(looksNormal(d), !lit) << titles[row];
            // The title is checked over the whole button, centred, in the text colour that goes
            // with the look.
            EXPECT_TRUE(
                d.showsText(titles[row], all, VSTGUI::kCenterText, lit ? kLitText : kNormalText))
                << titles[row];
            // Drawing lit leaves the control's own value alone.
            EXPECT_EQ(button->getValue(), 0.0f);
        }
    }
}

TEST_F(PresetButtonLookTest, HeldDownLooksPressedWhetherCurrentOrNot) {
    set({0.1, 0.0, 0.5, 0.0, 0.0});
    auto button = dressed(2, "強め");
    // Max value means held down; with noise 0.1 no preset is current, yet the button draws lit and
    // keeps its value.
    button->setValue(button->getMax());
    EXPECT_TRUE(looksLit(Kit::drawView(*button)));
    EXPECT_EQ(button->getValue(), button->getMax());
}

TEST_F(PresetButtonLookTest, IdleRedrawsOnlyWhenTheLitStateChanges) {
    auto standard =
        VSTGUI::makeOwned<CountingPresetButton>(VSTGUI::CRect(0, 0, 86, 38), controller.get(), 1);
    EXPECT_TRUE(standard->wantsIdle());
    struct Step {
        const char* what;
        double noise;
        bool redraws;
    };
    // A redraw happens only when lit changes: the first tick counts as a change, staying current
    // or going from another preset to custom does not, and becoming current again does.
    const Step steps[] = {
        {"first tick, already current", 0.6, true},
        {"still current", 0.6, false},
        {"another preset", 0.85, true},
        {"custom", 0.3, false},
        {"current again", 0.6, true},
    };
    for (const Step& s : steps) {
        set({s.noise, 0.0, 0.5, 0.0, 0.0});
        const int before = standard->redraws;
        standard->onIdle();
        EXPECT_EQ(standard->redraws - before, s.redraws ? 1 : 0) << s.what;
    }
}

} // namespace
