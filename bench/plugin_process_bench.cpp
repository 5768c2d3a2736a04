// Cost of VoiceProcessor::process against the engine alone, 512-sample blocks
// at 48 kHz stereo. "vs_engine" is the processor's time per block relative to
// the engine alone, the two timed by turns in the same loop.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "contract/parameter_ids.h"
#include "plugin/voice_processor.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"
#include "public.sdk/source/vst/hosting/processdata.h"
#include "tests/common/shared_host_application.h"
#include "voice_engine.h"

using namespace OrvaneVocliss;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The processor is set up for and fed blocks of this size; EngineAlone walks each block in
// 256-sample steps and always passes 256, so this must stay a multiple of 256.
constexpr int kBlock = 512;
constexpr double kRate = 48000.0;

using Clock = std::chrono::steady_clock;

// Fills one channel with a 0.3 sine at 140 Hz plus 20 Hz per channel (140 on channel 0, 160 on
// channel 1) and a small noise term: the index times a constant, shifted and folded into -100..99,
// then scaled to at most 0.02.
void fillVoiceLike(std::vector<float>& x, int channel) {
    for (std::size_t i = 0; i < x.size(); ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(kRate);
        x[i] = 0.3f * std::sin(2.0f * 3.14159265f * (140.0f + 20.0f * channel) * t) +
               0.02f * static_cast<float>(static_cast<int>((i * 2654435761u) >> 20) % 200 - 100) /
                   100.0f;
    }
}

// The engine alone on the same audio, fed the way the processor feeds it:
// two chunks of 256 samples per block.
class EngineAlone {
public:
    // Returns false if the engine fails to prepare or reset; otherwise fills both inputs with the
    // same audio the processor gets, so the two timings cover identical input.
    bool prepare() {
        if (!engine.prepare(kRate, 2) || !engine.reset()) return false;
        for (int c = 0; c < 2; ++c) {
            in[c].resize(kBlock);
            fillVoiceLike(in[c], c);
            out[c].resize(kBlock);
            voice[c].resize(kBlock);
            noise[c].resize(kBlock);
        }
        // 0.6 matches the normalized default of Noise reduction in the parameter table.
        settings.noiseAmount = 0.6f;
        return true;
    }
    void runBlock() {
        for (int offset = 0; offset < kBlock; offset += 256) {
            const float* ins[2] = {in[0].data() + offset, in[1].data() + offset};
            float* outs[2] = {out[0].data() + offset, out[1].data() + offset};
            float* voices[2] = {voice[0].data() + offset, voice[1].data() + offset};
            float* noises[2] = {noise[0].data() + offset, noise[1].data() + offset};
            // Each chunk also writes the voice and noise buffers, offset like the output.
            engine.process(ins, outs, 256, settings, voices, noises);
        }
        benchmark::DoNotOptimize(out[0].data());
    }

private:
    VoiceEngine engine;
    EngineSettings settings;
    std::vector<float> in[2], out[2], voice[2], noise[2];
};

template <class Body>
double timed(Body&& body) {
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

enum class Automation { kNone, kMonitorStep, kNoiseRamp };

// Brings the processor up in the host's order (initialize, setup, activate, start processing); any
// failing step skips the benchmark before timing starts. The input buffers are filled once and
// reused by every block.
void runProcessor(benchmark::State& state, Automation automation) {
    IPtr<HostApplication> host = OrvaneVocliss::Testing::sharedHostApplication();
    IPtr<VoiceProcessor> processor = owned(new VoiceProcessor());
    ProcessSetup setup{kRealtime, kSample32, kBlock, kRate};
    if (processor->initialize(host.get()) != kResultOk ||
        processor->setupProcessing(setup) != kResultOk || processor->setActive(true) != kResultOk ||
        processor->setProcessing(true) != kResultOk) {
        state.SkipWithError("processor start failed");
        return;
    }
    HostProcessData data;
    data.prepare(*processor, kBlock, kSample32);
    data.numSamples = kBlock;
    for (int c = 0; c < 2; ++c) {
        std::vector<float> x(kBlock);
        fillVoiceLike(x, c);
        std::copy(x.begin(), x.end(), data.inputs[0].channelBuffers32[c]);
    }
    // Room for up to four parameter queues per block; at most one is added per iteration.
    ParameterChanges changes(4);
    data.inputParameterChanges = &changes;
    EngineAlone engine;
    if (!engine.prepare()) {
        state.SkipWithError("engine preparation failed");
        return;
    }
    // Each block of the processor is followed by one of the engine alone, so
    // drifts of a shared machine cancel out of the ratio.
    std::int64_t blocks = 0;
    double processTotal = 0.0, engineTotal = 0.0;
    for (auto _ : state) {
        int32 index = 0;
        if (automation == Automation::kMonitorStep) {
            // The step lands at sample 256 and flips each block: block 0 sends 0.5 (monitor mode
            // 1, removed), block 1 sends 0.0 (mode 0, processed).
            changes.addParameterData(kMonitorId, index)
                ->addPoint(256, (blocks % 2) ? 0.0 : 0.5, index);
        } else if (automation == Automation::kNoiseRamp) {
            // A ramp across the whole block: one engine call per sample.
            changes.addParameterData(kNoiseReductionId, index)
                ->addPoint(kBlock - 1, (blocks % 2) ? 0.2 : 0.9, index);
        }
        // Only the processor's time is reported as the iteration time; the engine's is kept aside
        // for the counters.
        const double t = timed([&] { processor->process(data); });
        processTotal += t;
        state.SetIterationTime(t);
        // Emptied after each block, so each process call sees only the change added for it.
        changes.clearQueue();
        engineTotal += timed([&] { engine.runBlock(); });
        ++blocks;
    }
    state.counters["engine_us_per_block"] = engineTotal / static_cast<double>(blocks) * 1e6;
    // Above 1 means the processor costs more per block than the engine alone on the same audio.
    state.counters["vs_engine"] = processTotal / engineTotal;
    // Stops in the reverse order of the start.
    processor->setProcessing(false);
    processor->setActive(false);
    processor->terminate();
}

void BM_ProcessNoAutomation(benchmark::State& state) { runProcessor(state, Automation::kNone); }
void BM_ProcessMonitorStep(benchmark::State& state) {
    runProcessor(state, Automation::kMonitorStep);
}
void BM_ProcessNoiseRamp(benchmark::State& state) { runProcessor(state, Automation::kNoiseRamp); }

} // namespace

BENCHMARK(BM_ProcessNoAutomation)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_ProcessMonitorStep)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_ProcessNoiseRamp)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

BENCHMARK_MAIN();
