// The whole editor in a real X11 window (run under Xvfb by run_with_xvfb.sh):
// every view the description promises is there and bound, the meter view's
// requests reach a playing processor and its replies reach the controller,
// and opening and closing the editor many times leaves the controller as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "editor/control_tags.h"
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
#include "processor_harness.h"
#include "vstgui/lib/cframe.h"
#include "vstgui/lib/cgradient.h"
#include "vstgui/lib/controls/csegmentbutton.h"
#include "vstgui/lib/platform/linux/linuxfactory.h"
#include "vstgui/lib/platform/platformfactory.h"
#include "vstgui/uidescription/uiattributes.h"
#include "vstgui/uidescription/uidescription.h"
#include "x11_plug_frame.h"

using namespace Steinberg;
using namespace VSTGUI;
using OrvaneVocliss::StudioEditor;
using OrvaneVocliss::VoiceController;
using OrvaneVocliss::Test::X11PlugFrame;
using OrvaneVocliss::Testing::ProcessorHarness;
namespace Ui = OrvaneVocliss::Ui;

namespace {

constexpr double kToneAmplitude = 0.5;
constexpr int kBlock = 480;

// A controller and a processor connected directly, as a host that delivers
// messages synchronously connects them.
class EditorWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        OrvaneVocliss::Test::initVstguiForTests();
        getPlatformFactory().asLinuxFactory()->setResourcePath(ORVANE_RESOURCE_DIR "/");
    }

    void SetUp() override {
        ASSERT_TRUE(frame->hasDisplay()) << "needs an X display (run under run_with_xvfb.sh)";
        ASSERT_EQ(controller->initialize(processor.host.get()), kResultOk);
        ASSERT_TRUE(processor.start(48000.0, 1));
        processor.bindBuffers(kBlock);
        processor.processor->disconnect(processor.peer);
        processor.processor->connect(controller);
        controller->connect(processor.processor);
    }

    void TearDown() override {
        frame->close();
        controller->disconnect(processor.processor);
        processor.processor->disconnect(controller);
        controller->terminate();
        processor.processor->setActive(false);
        processor.processor->terminate();
        // The SDK's host object ignores release (it is meant to be static): free it
        // here, once nothing refers to it, so the leak check sees only the editor.
        Steinberg::Vst::HostApplication* host = processor.host.get();
        processor.host = nullptr;
        delete host;
    }

    // One block of a steady tone, as the audio thread would deliver it between idle ticks.
    void playBlock() {
        for (int i = 0; i < kBlock; ++i) {
            processor.in32[0][i] = static_cast<float>(
                kToneAmplitude * std::sin(2.0 * M_PI * 440.0 * (phase + i) / 48000.0));
        }
        phase += kBlock;
        ASSERT_EQ(processor.process(), kResultOk);
    }

    IPtr<IPlugView> openEditor() {
        IPtr<IPlugView> view = Steinberg::owned(controller->createView("editor"));
        EXPECT_TRUE(view);
        if (view) {
            EXPECT_TRUE(frame->open(view));
        }
        return view;
    }

    template <typename T>
    static std::vector<T*> viewsOf(CFrame* cframe) {
        std::vector<T*> found;
        cframe->getChildViewsOfType<T>(found, true);
        return found;
    }

    static CControl* controlWithTag(CFrame* cframe, int32_t tag) {
        for (CControl* control : viewsOf<CControl>(cframe)) {
            if (control->getTag() == tag) return control;
        }
        return nullptr;
    }

    ProcessorHarness processor;
    IPtr<VoiceController> controller = Steinberg::owned(new VoiceController());
    IPtr<X11PlugFrame> frame = Steinberg::owned(new X11PlugFrame());
    long long phase = 0;
};

TEST_F(EditorWindow, OpensAtTheDescriptionsSizeWithEveryOwnViewBoundToItsTagAndScope) {
    IPtr<IPlugView> view = openEditor();
    ASSERT_TRUE(view);
    auto* editor = dynamic_cast<StudioEditor*>(view.get());
    ASSERT_NE(editor, nullptr);
    CFrame* cframe = editor->getFrame();
    ASSERT_NE(cframe, nullptr);

    const UIAttributes* main = editor->getUIDescription()->getViewAttributes("main");
    ASSERT_NE(main, nullptr);
    CPoint size;
    ASSERT_TRUE(main->getPointAttribute("size", size));
    int width = 0, height = 0;
    ASSERT_TRUE(frame->windowSize(width, height));
    EXPECT_EQ(width, static_cast<int>(size.x));
    EXPECT_EQ(height, static_cast<int>(size.y));

    EXPECT_EQ(viewsOf<Ui::MeterView>(cframe).size(), 1u);
    EXPECT_EQ(viewsOf<Ui::StatusView>(cframe).size(), 1u);
    EXPECT_EQ(viewsOf<Ui::WaveformView>(cframe).size(), 1u);
    const auto pause = viewsOf<Ui::PauseButton>(cframe);
    ASSERT_EQ(pause.size(), 1u);
    EXPECT_EQ(pause[0]->getTag(), 104);

    std::multiset<int32_t> knobTags;
    for (auto* knob : viewsOf<Ui::StudioKnob>(cframe)) knobTags.insert(knob->getTag());
    EXPECT_EQ(knobTags, (std::multiset<int32_t>{100, 101, 102}));

    // Preset buttons answer to the "Presets" sub-controller, each with its row's tag.
    const auto presets = viewsOf<Ui::PresetButton>(cframe);
    ASSERT_EQ(presets.size(), 3u);
    std::set<int32_t> presetTags;
    for (auto* button : presets) {
        presetTags.insert(button->getTag());
        EXPECT_NE(dynamic_cast<Ui::PresetController*>(button->getListener()), nullptr);
    }
    EXPECT_EQ(presetTags, (std::set<int32_t>{20001, 20002, 20003}));

    // The two display controls answer to the "Display" sub-controller.
    for (int32_t tag : {OrvaneVocliss::kDisplayZoomTag, OrvaneVocliss::kDisplayOverlayTag}) {
        CControl* control = controlWithTag(cframe, tag);
        ASSERT_NE(control, nullptr) << tag;
        EXPECT_NE(dynamic_cast<Ui::DisplayController*>(control->getListener()), nullptr) << tag;
    }
    // Monitor is bound through the editor like any parameter control.
    CControl* monitor = controlWithTag(cframe, 103);
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->getListener(), static_cast<IControlListener*>(editor));
}

TEST_F(EditorWindow, DescriptionsControlsEditTheirParametersAndDisplaySettings) {
    IPtr<IPlugView> view = openEditor();
    ASSERT_TRUE(view);
    auto* editor = dynamic_cast<StudioEditor*>(view.get());
    ASSERT_NE(editor, nullptr);
    CFrame* cframe = editor->getFrame();
    // A user's click on a control, as VSTGUI reports it.
    auto click = [](CControl* control, float normalized) {
        control->beginEdit();
        control->setValueNormalized(normalized);
        control->valueChanged();
        control->endEdit();
    };

    // Monitor: three segments for the list's three entries.
    auto* monitor = dynamic_cast<CSegmentButton*>(controlWithTag(cframe, 103));
    ASSERT_NE(monitor, nullptr);
    ASSERT_EQ(monitor->getSegments().size(), 3u);
    EXPECT_STREQ(monitor->getSegments()[0].name.data(), "処理後");
    monitor->setSelectedSegment(1);
    EXPECT_EQ(controller->getParamNormalized(103), 0.5);
    monitor->setSelectedSegment(2);
    EXPECT_EQ(controller->getParamNormalized(103), 1.0);

    for (auto* knob : viewsOf<Ui::StudioKnob>(cframe)) {
        click(knob, 0.25f);
        EXPECT_FLOAT_EQ(static_cast<float>(controller->getParamNormalized(knob->getTag())), 0.25f)
            << knob->getTag();
    }
    CControl* pause = controlWithTag(cframe, 104);
    ASSERT_NE(pause, nullptr);
    click(pause, 1.0f);
    EXPECT_EQ(controller->getParamNormalized(104), 1.0);

    // A preset press reaches the presets through their sub-controller.
    CControl* strong = controlWithTag(cframe, OrvaneVocliss::kPresetStrongTag);
    ASSERT_NE(strong, nullptr);
    click(strong, 1.0f);
    EXPECT_STREQ(controller->currentPresetName(), "強め");

    // Zoom and overlay reach the display settings through theirs.
    auto* zoom =
        dynamic_cast<CSegmentButton*>(controlWithTag(cframe, OrvaneVocliss::kDisplayZoomTag));
    ASSERT_NE(zoom, nullptr);
    ASSERT_EQ(zoom->getSegments().size(), 3u);
    zoom->setSelectedSegment(2);
    EXPECT_EQ(controller->displayZoom(), 2);
    click(controlWithTag(cframe, OrvaneVocliss::kDisplayOverlayTag), 1.0f);
    EXPECT_EQ(controller->displayOverlay(), 1);
}

// The pause button as the description binds it: its pressed look, its title
// and what a click or Return does follow the processor's rule, whatever value
// the host writes.
TEST_F(EditorWindow, PauseButtonLooksAndTogglesAsBypassMeans) {
    IPtr<IPlugView> view = openEditor();
    ASSERT_TRUE(view);
    auto* editor = dynamic_cast<StudioEditor*>(view.get());
    ASSERT_NE(editor, nullptr);
    const auto buttons = viewsOf<Ui::PauseButton>(editor->getFrame());
    ASSERT_EQ(buttons.size(), 1u);
    Ui::PauseButton& button = *buttons[0];
    // Plain fills, so the look reads as one colour each.
    const CColor released(0x20, 0x40, 0x60);
    const CColor pressed(0xE0, 0xA0, 0x50);
    button.setGradient(VSTGUI::owned(CGradient::create(0, 1, released, released)));
    button.setGradientHighlighted(VSTGUI::owned(CGradient::create(0, 1, pressed, pressed)));
    // The fill left of the title, inside the frame.
    const CPoint inside = button.getViewSize().getTopLeft() + CPoint(6, 19);
    auto fill = [&] { return OrvaneVocliss::Test::drawView(button).pixel(inside.x, inside.y); };

    const struct {
        double bypass;
        bool paused;
    } cases[] = {{0.0, false}, {0.3, false}, {0.5, false}, {0.51, true}, {0.7, true}, {1.0, true}};
    for (const auto& c : cases) {
        ASSERT_EQ(c.paused, OrvaneVocliss::bypassFromNormalized(c.bypass)) << c.bypass;
        controller->setParamNormalized(104, c.bypass);
        ASSERT_FLOAT_EQ(button.getValueNormalized(), static_cast<float>(c.bypass))
            << "the binding carries the value as the host wrote it";

        EXPECT_EQ(fill(), c.paused ? pressed : released) << c.bypass;
        button.onIdle();
        EXPECT_EQ(button.getTitle(), c.paused ? "処理を再開" : "処理を休止") << c.bypass;
        // Drawing leaves the bound value as it was.
        EXPECT_FLOAT_EQ(button.getValueNormalized(), static_cast<float>(c.bypass)) << c.bypass;
        EXPECT_EQ(controller->getParamNormalized(104), c.bypass) << c.bypass;

        // A click, and Return, turn what the button shows into its opposite.
        const double toggled = c.paused ? 0.0 : 1.0;
        CPoint centre = button.getViewSize().getCenter();
        button.onMouseDown(centre, CButtonState(kLButton));
        button.onMouseUp(centre, CButtonState(kLButton));
        EXPECT_EQ(controller->getParamNormalized(104), toggled) << "click from " << c.bypass;

        controller->setParamNormalized(104, c.bypass);
        KeyboardEvent ret;
        ret.type = EventType::KeyDown;
        ret.virt = VirtualKey::Return;
        button.onKeyboardEvent(ret);
        EXPECT_TRUE(static_cast<bool>(ret.consumed));
        EXPECT_EQ(controller->getParamNormalized(104), toggled) << "Return from " << c.bypass;
    }
}

TEST_F(EditorWindow, MeterViewRequestsReachAPlayingProcessorAndItsRepliesReachTheController) {
    for (int i = 0; i < 20; ++i)
        playBlock(); // the processor has peaks and points before the editor opens
    const std::uint64_t before = controller->meterSnapshot().serial;
    IPtr<IPlugView> view = openEditor();
    ASSERT_TRUE(view);
    const long long opened = OrvaneVocliss::Test::monotonicMilliseconds();
    // Twenty replies, however long a loaded machine takes for them.
    constexpr std::uint64_t kReplies = 20;
    ASSERT_TRUE(frame->pumpUntil(30000, [&] {
        playBlock();
        return controller->meterSnapshot().serial - before >= kReplies;
    }));
    const long long elapsed = OrvaneVocliss::Test::monotonicMilliseconds() - opened;

    const OrvaneVocliss::MeterSnapshot meter = controller->meterSnapshot();
    // At most one request per 50 ms, and one that opening the editor may have
    // made: a late timer only makes fewer.
    EXPECT_LE(meter.serial - before, static_cast<std::uint64_t>(elapsed / 50 + 2));
    EXPECT_EQ(meter.sampleRate, 48000.0);
    EXPECT_EQ(meter.latencySamples, 2720);
    EXPECT_NEAR(meter.inputPeak, kToneAmplitude, 0.01);
    OrvaneVocliss::WaveformSnapshot waveform;
    controller->copyWaveform(waveform);
    EXPECT_GT(waveform.pointCount, 0u);
    EXPECT_EQ(waveform.sampleRate, 48000.0);

    auto* editor = dynamic_cast<StudioEditor*>(view.get());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(frame->screenshot(ORVANE_SCREENSHOT_DIR "/editor_live_zoom100.png"));
    // At twice the size the host window follows and everything is drawn again.
    editor->setZoomFactor(2.0);
    frame->pump(400, [&] { playBlock(); });
    int width = 0, height = 0;
    ASSERT_TRUE(frame->windowSize(width, height));
    EXPECT_EQ(width, 2 * 944);
    EXPECT_EQ(height, 2 * 692);
    EXPECT_TRUE(frame->screenshot(ORVANE_SCREENSHOT_DIR "/editor_live_zoom200.png"));

    // Closed, the editor sends nothing more.
    frame->close();
    view = nullptr;
    const std::uint64_t closedSerial = controller->meterSnapshot().serial;
    for (int i = 0; i < 10; ++i) playBlock();
    EXPECT_EQ(controller->meterSnapshot().serial, closedSerial);
}

TEST_F(EditorWindow, FiftyOpeningsAndClosingsKeepDisplaySettingsAndMeterState) {
    controller->setDisplayZoom(2);
    controller->setDisplayOverlay(1);
    for (int i = 0; i < 4; ++i) playBlock();

    std::uint64_t serial = controller->meterSnapshot().serial;
    for (int round = 0; round < 50; ++round) {
        IPtr<IPlugView> view = openEditor();
        ASSERT_TRUE(view);
        // Each opening asks the processor at least once.
        EXPECT_TRUE(frame->pumpUntil(5000, [&] {
            return controller->meterSnapshot().serial > serial;
        })) << round;
        auto* editor = dynamic_cast<StudioEditor*>(view.get());
        ASSERT_NE(editor, nullptr);
        // Each new editor shows the kept choice in its controls.
        CControl* zoom = controlWithTag(editor->getFrame(), OrvaneVocliss::kDisplayZoomTag);
        CControl* overlay = controlWithTag(editor->getFrame(), OrvaneVocliss::kDisplayOverlayTag);
        ASSERT_NE(zoom, nullptr);
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(zoom->getValueNormalized(), 1.0f);
        EXPECT_EQ(overlay->getValueNormalized(), 1.0f);
        frame->close();
        // VSTGUI gives back every timer and file descriptor it took from the host.
        EXPECT_EQ(frame->timerCount(), 0) << round;
        EXPECT_EQ(frame->eventHandlerCount(), 0) << round;

        const OrvaneVocliss::MeterSnapshot meter = controller->meterSnapshot();
        serial = meter.serial;
        EXPECT_EQ(meter.sampleRate, 48000.0);
        EXPECT_EQ(meter.latencySamples, 2720);
    }
    EXPECT_EQ(controller->displayZoom(), 2);
    EXPECT_EQ(controller->displayOverlay(), 1);
}

} // namespace
