// The controller's editor side: which view names open the editor, its zoom
// factors and knob mode, and which own views and sub-controllers the
// description's names produce.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/display_controller.h"
#include "editor/preset_controller.h"
#include "editor/studio_editor.h"
#include "editor/views/meter_view.h"
#include "editor/views/pause_button.h"
#include "editor/views/preset_button.h"
#include "editor/views/status_view.h"
#include "editor/views/studio_knob.h"
#include "editor/views/waveform_view.h"
#include "editor/voice_controller.h"
#include "offscreen_canvas.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "vstgui/lib/platform/linux/linuxfactory.h"
#include "vstgui/lib/platform/platformfactory.h"
#include "vstgui/uidescription/uiattributes.h"
#include "vstgui/uidescription/uidescription.h"

using namespace Steinberg;
using namespace VSTGUI;
using OrvaneVocliss::StudioEditor;
using OrvaneVocliss::VoiceController;
namespace Ui = OrvaneVocliss::Ui;

namespace {

// The editor's allowed zoom factors are protected; a member pointer taken
// through a derived class reads them without changing the editor.
struct ZoomFactorsOf : VST3Editor {
    // The member pointer is formed through the derived class, where access is allowed, but its
    // type is a member of VST3Editor, so it binds to any editor. The vector is returned by
    // reference and lives only as long as that editor.
    static const std::vector<double>& of(VST3Editor& editor) {
        return editor.*(&ZoomFactorsOf::allowedZoomFactors);
    }
};

// Created on the first call and shared by every test in this file, so each initialize receives the
// same host pointer.
Steinberg::Vst::HostApplication& hostApplication() {
    static Steinberg::Vst::HostApplication host; // the SDK's host object is never freed
    return host;
}

class ViewFactory : public ::testing::Test {
protected:
    // Runs once before the suite's first test: VSTGUI is set up for tests and the Linux platform
    // factory is given the resource directory, with a trailing slash. The editor tests below
    // expect the description to load from that directory.
    static void SetUpTestSuite() {
        OrvaneVocliss::Test::initVstguiForTests();
        getPlatformFactory().asLinuxFactory()->setResourcePath(ORVANE_RESOURCE_DIR "/");
    }
    // Each test gets a freshly initialised controller; a fatal failure here makes gtest skip the
    // test body.
    void SetUp() override { ASSERT_EQ(controller->initialize(&hostApplication()), kResultOk); }
    // terminate pairs with the initialize in SetUp; the controller object itself is released by
    // its IPtr when the fixture is destroyed.
    void TearDown() override { controller->terminate(); }

    // createView hands back a new reference or null; owned() adopts it without adding another, so
    // the editor is released when the returned pointer goes out of scope, and a null result
    // converts to false.
    IPtr<IPlugView> editorFor(const char* name) {
        return Steinberg::owned(controller->createView(name));
    }
    // Passes the fixture's empty attribute set with no description and no parent view, so the
    // caller holds the only reference to the result and must forget it.
    CView* customView(const char* name) {
        return controller->createCustomView(name, attributes, nullptr, nullptr);
    }

    // The new controller starts with one reference, which owned() takes over, so the fixture is
    // its only holder.
    IPtr<VoiceController> controller = Steinberg::owned(new VoiceController());
    UIAttributes attributes;
};

TEST_F(ViewFactory, OnlyTheExactNameEditorOpensTheStudioEditor) {
    IPtr<IPlugView> editor = editorFor("editor");
    ASSERT_TRUE(editor);
    EXPECT_NE(dynamic_cast<StudioEditor*>(editor.get()), nullptr);
    // Names that differ only in case, surrounding spaces or length, and unrelated names, all yield
    // no editor; the message quotes the name so empty and space-padded names can be told apart.
    for (const char* name : {"Editor", "EDITOR", "editor ", " editor", "edito", "", "view"})
        EXPECT_FALSE(editorFor(name)) << '"' << name << '"';
    // A null name also yields null; the raw pointer is compared, so no reference needs to be
    // adopted.
    EXPECT_EQ(controller->createView(nullptr), nullptr);
}

TEST_F(ViewFactory, EditorReadsTheMainTemplateOfTheDescription) {
    IPtr<IPlugView> view = editorFor("editor");
    auto* editor = dynamic_cast<StudioEditor*>(view.get());
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->getUIDescription(), nullptr);
    // Only checks that a template named main exists in the loaded description; its contents are
    // not inspected.
    EXPECT_NE(editor->getUIDescription()->getViewAttributes("main"), nullptr);
}

TEST_F(ViewFactory, EditorOffersFiveZoomFactorsFromOneToTwoInQuarterSteps) {
    IPtr<IPlugView> view = editorFor("editor");
    auto* editor = dynamic_cast<StudioEditor*>(view.get());
    ASSERT_NE(editor, nullptr);
    // Compared as exact doubles; 1.25, 1.5 and 1.75 are exactly representable, so no tolerance is
    // needed.
    EXPECT_EQ(ZoomFactorsOf::of(*editor), (std::vector<double>{1.0, 1.25, 1.5, 1.75, 2.0}));
}

TEST_F(ViewFactory, EditorDragsLinearlyWhateverKnobModeTheHostSets) {
    IPtr<IPlugView> view = editorFor("editor");
    auto* editor = dynamic_cast<StudioEditor*>(view.get());
    ASSERT_NE(editor, nullptr);
    for (Steinberg::Vst::KnobMode mode :
         {Steinberg::Vst::kCircularMode, Steinberg::Vst::kRelativCircularMode,
          Steinberg::Vst::kLinearMode}) {
        // All three modes the host may set are accepted, yet the editor reports VSTGUI's linear
        // mode after each one; the two enums live in different namespaces, hence the full
        // qualification.
        ASSERT_EQ(controller->setKnobMode(mode), kResultTrue);
        EXPECT_EQ(editor->getKnobMode(), VSTGUI::kLinearMode) << mode;
    }
    // The host's choice is kept for everything else the SDK asks it for.
    controller->setKnobMode(Steinberg::Vst::kCircularMode);
    // getHostKnobMode is called on the class, so it reads the class-wide setting rather than this
    // controller; the last setKnobMode decides it.
    EXPECT_EQ(Steinberg::Vst::EditController::getHostKnobMode(), Steinberg::Vst::kCircularMode);
}

TEST_F(ViewFactory, EachCustomViewNameMakesItsViewAtItsSize) {
    struct Case {
        const char* name;
        CCoord width, height;
        // A plain function pointer, so cases checking different view classes fit one array; the
        // captureless lambdas below convert to it.
        bool (*isExpectedClass)(CView*);
        bool displayOnly; // no mouse, idle calls
    };
    // Sizes are in unscaled view coordinates; the three preset names build the same class at the
    // same size.
    const Case cases[] = {
        {"VoiceMeter", 912, 64, [](CView* v) { return dynamic_cast<Ui::MeterView*>(v) != nullptr; },
         true},
        {"WorkflowStatus", 912, 20,
         [](CView* v) { return dynamic_cast<Ui::StatusView*>(v) != nullptr; }, true},
        {"PauseButton", 128, 38,
         [](CView* v) { return dynamic_cast<Ui::PauseButton*>(v) != nullptr; }, false},
        {"WaveformView", 912, 244,
         [](CView* v) { return dynamic_cast<Ui::WaveformView*>(v) != nullptr; }, true},
        {"StudioKnob", 158, 158,
         [](CView* v) { return dynamic_cast<Ui::StudioKnob*>(v) != nullptr; }, false},
        {"PresetNaturalButton", 86, 38,
         [](CView* v) { return dynamic_cast<Ui::PresetButton*>(v) != nullptr; }, false},
        {"PresetStandardButton", 86, 38,
         [](CView* v) { return dynamic_cast<Ui::PresetButton*>(v) != nullptr; }, false},
        {"PresetStrongButton", 86, 38,
         [](CView* v) { return dynamic_cast<Ui::PresetButton*>(v) != nullptr; }, false},
    };
    for (const Case& c : cases) {
        CView* view = customView(c.name);
        ASSERT_NE(view, nullptr) << c.name;
        EXPECT_TRUE(c.isExpectedClass(view)) << c.name;
        // Each view comes back already sized and placed at the origin.
        EXPECT_EQ(view->getViewSize(), CRect(0, 0, c.width, c.height)) << c.name;
        // Display-only views must ignore the mouse and ask for idle calls; for interactive views
        // only mouse input is checked here, and their idle behaviour is covered in the next test.
        if (c.displayOnly) {
            EXPECT_FALSE(view->getMouseEnabled()) << c.name;
            EXPECT_TRUE(view->wantsIdle()) << c.name;
        } else {
            EXPECT_TRUE(view->getMouseEnabled()) << c.name;
        }
        // No parent took the view, so this drops the only reference.
        view->forget();
    }
}

TEST_F(ViewFactory, KnobWaitsForItsTagAndPauseButtonComesBoundToBypass) {
    CView* knobView = customView("StudioKnob");
    auto* knob = dynamic_cast<Ui::StudioKnob*>(knobView);
    ASSERT_NE(knob, nullptr);
    // A tag of -1 means the knob is bound to no parameter yet, and until then it asks for no idle
    // calls.
    EXPECT_EQ(knob->getTag(), -1);
    EXPECT_FALSE(knob->wantsIdle());
    knobView->forget();

    CView* pauseView = customView("PauseButton");
    auto* pause = dynamic_cast<Ui::PauseButton*>(pauseView);
    ASSERT_NE(pause, nullptr);
    // 104 is the id of the Bypass parameter in the controller's parameter table, so the button is
    // bound from creation.
    EXPECT_EQ(pause->getTag(), 104);
    // getTitle returns a UTF-8 string; data() gives its bytes for a byte-wise compare.
    EXPECT_STREQ(pause->getTitle().data(), "処理を休止");
    // On/off style makes the button toggle its state instead of springing back.
    EXPECT_EQ(pause->getStyle(), CTextButton::kOnOffStyle);
    EXPECT_TRUE(pause->wantsIdle());
    pauseView->forget();
}

TEST_F(ViewFactory, PresetButtonNamesStandForTheirRows) {
    const char* names[] = {"PresetNaturalButton", "PresetStandardButton", "PresetStrongButton"};
    // For each applied preset all three buttons are built afresh, so each must read the
    // controller's current preset when created; exactly one row, the applied one, is active.
    for (std::uint32_t applied = 0; applied < 3; ++applied) {
        // The preset index runs 0 to 2 in the same order as names.
        controller->applyPreset(applied);
        for (std::uint32_t row = 0; row < 3; ++row) {
            CView* view = customView(names[row]);
            auto* button = dynamic_cast<Ui::PresetButton*>(view);
            ASSERT_NE(button, nullptr) << names[row];
            EXPECT_EQ(button->isActive(), row == applied)
                << names[row] << " after preset " << applied;
            view->forget();
        }
    }
}

TEST_F(ViewFactory, UnknownOrNullCustomViewNamesMakeNothing) {
    // Case changes, padding, partial names and class names all fail, so lookup is by exact name.
    for (const char* name :
         {"", "voicemeter", "VoiceMeter ", "Knob", "PresetButton", "Presets", "CView"})
        EXPECT_EQ(customView(name), nullptr) << '"' << name << '"';
    EXPECT_EQ(customView(nullptr), nullptr);
}

TEST_F(ViewFactory, SubControllersExistForPresetsAndDisplayOnly) {
    // A null description and a null parent are enough to build the sub-controllers.
    IController* presets = controller->createSubController("Presets", nullptr, nullptr);
    EXPECT_NE(dynamic_cast<Ui::PresetController*>(presets), nullptr);
    // Ownership passes to the caller, who deletes the sub-controller directly.
    delete presets;
    IController* display = controller->createSubController("Display", nullptr, nullptr);
    EXPECT_NE(dynamic_cast<Ui::DisplayController*>(display), nullptr);
    delete display;
    // Only the exact names Presets and Display produce one; Editor, though it is a view name, is
    // not a sub-controller name.
    for (const char* name : {"presets", "Display ", "", "Meter", "Editor"})
        EXPECT_EQ(controller->createSubController(name, nullptr, nullptr), nullptr)
            << '"' << name << '"';
    EXPECT_EQ(controller->createSubController(nullptr, nullptr, nullptr), nullptr);
}

} // namespace
