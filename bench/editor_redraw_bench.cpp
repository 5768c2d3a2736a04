// One full redraw of every own view of the editor into an offscreen bitmap with
// VSTGUI's cairo context, at zoom 1.0 and 2.0, with live-looking data: meters
// near full scale with a clip, 500 waveform points, knobs away from their ends.
// The reference, timed by turns in the same loop, fills each view's rectangle
// once with the panel colour: "vs_fill" is the redraw's cost in such fills.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "contract/meter_message.h"
#include "contract/waveform_point.h"
#include "editor/voice_controller.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "vstgui/lib/ccolor.h"
#include "vstgui/lib/coffscreencontext.h"
#include "vstgui/lib/controls/ccontrol.h"
#include "vstgui/lib/cview.h"
#include "vstgui/lib/vstguiinit.h"
#include "vstgui/uidescription/uiattributes.h"

namespace {

using namespace VSTGUI;
using OrvaneVocliss::VoiceController;

constexpr std::uint32_t kPoints = 500;

// A meter reply as the processor sends it while a voice plays.
void feedReply(VoiceController& controller) {
    std::vector<OrvaneVocliss::WaveformPoint> points(kPoints);
    for (std::uint32_t i = 0; i < kPoints; ++i) {
        const float a = 0.6f * static_cast<float>(std::fabs(std::sin(i * 0.07)));
        points[i] = OrvaneVocliss::WaveformPoint{-a,        a,        -0.8f * a, 0.8f * a,
                                                 -0.7f * a, 0.7f * a, -0.1f * a, 0.1f * a};
    }
    auto message = Steinberg::owned(new Steinberg::Vst::HostMessage());
    message->setMessageID(OrvaneVocliss::kMeterReplyMessageId);
    Steinberg::Vst::IAttributeList* a = message->getAttributes();
    a->setFloat(OrvaneVocliss::kAttrInputPeak, 0.5);
    a->setFloat(OrvaneVocliss::kAttrOutputPeak, 1.2);
    a->setFloat(OrvaneVocliss::kAttrSampleRate, 48000.0);
    a->setInt(OrvaneVocliss::kAttrLatencySamples, 2720);
    a->setInt(OrvaneVocliss::kAttrWaveformPointCount, kPoints);
    a->setInt(OrvaneVocliss::kAttrWaveformVersion, 3);
    a->setInt(OrvaneVocliss::kAttrWaveformPointSamples, 240);
    a->setInt(OrvaneVocliss::kAttrWaveformEndSequence, 10000);
    a->setBinary(
        OrvaneVocliss::kAttrWaveform, points.data(),
        static_cast<Steinberg::uint32>(points.size() * sizeof(OrvaneVocliss::WaveformPoint)));
    controller.notify(message);
}

struct Target {
    CView* view;
    SharedPointer<COffscreenContext> context;
};

// Every own view as the description places them: one of each, three knobs, three preset buttons.
std::vector<Target> makeTargets(VoiceController& controller, double scale) {
    static const UIAttributes noAttributes;
    const struct {
        const char* name;
        std::int32_t tag;
        float value;
    } views[] = {{"VoiceMeter", -1, 0},
                 {"WorkflowStatus", -1, 0},
                 {"PauseButton", 104, 0},
                 {"WaveformView", -1, 0},
                 {"StudioKnob", 100, 0.6f},
                 {"StudioKnob", 101, 0.3f},
                 {"StudioKnob", 102, 0.25f},
                 {"PresetNaturalButton", 20001, 0},
                 {"PresetStandardButton", 20002, 0},
                 {"PresetStrongButton", 20003, 0}};
    std::vector<Target> targets;
    for (const auto& v : views) {
        CView* view = controller.createCustomView(v.name, noAttributes, nullptr, nullptr);
        if (auto* control = dynamic_cast<CControl*>(view)) {
            control->setTag(v.tag);
            control->setValueNormalized(v.value);
        }
        view->onIdle(); // takes in the controller's data as on the first idle tick
        targets.push_back({view, COffscreenContext::create(view->getViewSize().getSize(), scale)});
    }
    return targets;
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void BM_EditorFullRedraw(benchmark::State& state) {
    const double scale = state.range(0) / 100.0;
    auto controller = Steinberg::owned(new VoiceController());
    feedReply(*controller);
    std::vector<Target> targets = makeTargets(*controller, scale);
    const CColor panel(0x19, 0x1D, 0x1B);

    double redraw = 0.0, fill = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (Target& t : targets) {
            t.context->beginDraw();
            t.view->draw(t.context);
            t.context->endDraw();
        }
        const auto t1 = std::chrono::steady_clock::now();
        state.PauseTiming();
        for (Target& t : targets) {
            t.context->beginDraw();
            t.context->setFillColor(panel);
            t.context->drawRect(t.view->getViewSize(), kDrawFilled);
            t.context->endDraw();
        }
        fill += seconds(std::chrono::steady_clock::now() - t1);
        state.ResumeTiming();
        redraw += seconds(t1 - t0);
    }
    state.counters["vs_fill"] = fill > 0.0 ? redraw / fill : 0.0;
    for (Target& t : targets) t.view->forget();
}
BENCHMARK(BM_EditorFullRedraw)->Arg(100)->Arg(200)->ArgName("zoom%")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    VSTGUI::init(nullptr);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    VSTGUI::exit();
    return 0;
}
