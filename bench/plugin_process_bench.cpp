// Cost of VoiceProcessor::process against the engine alone, 512-sample blocks
// at 48 kHz stereo. "vs_engine" is the time per block relative to the engine
// benchmark, which runs first.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "parameter_ids.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"
#include "public.sdk/source/vst/hosting/processdata.h"
#include "voice_engine.h"
#include "voice_processor.h"

using namespace OrvaneVocliss;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int kBlock = 512;
constexpr double kRate = 48000.0;
double engineSecondsPerBlock = 0.0;

using Clock = std::chrono::steady_clock;

void fillVoiceLike(std::vector<float>& x, int channel) {
    for (std::size_t i = 0; i < x.size(); ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(kRate);
        x[i] = 0.3f * std::sin(2.0f * 3.14159265f * (140.0f + 20.0f * channel) * t) +
               0.02f * static_cast<float>(static_cast<int>((i * 2654435761u) >> 20) % 200 - 100) / 100.0f;
    }
}

void BM_EngineAlone(benchmark::State& state) {
    VoiceEngine engine;
    if (!engine.prepare(kRate, 2)) {
        state.SkipWithError("engine preparation failed");
        return;
    }
    engine.reset();
    std::vector<float> in[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    std::vector<float> out[2], voice[2], noise[2];
    for (int c = 0; c < 2; ++c) {
        fillVoiceLike(in[c], c);
        out[c].resize(kBlock);
        voice[c].resize(kBlock);
        noise[c].resize(kBlock);
    }
    const float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    float* voices[2] = {voice[0].data(), voice[1].data()};
    float* noises[2] = {noise[0].data(), noise[1].data()};
    EngineSettings settings;
    settings.noiseAmount = 0.6f;
    std::int64_t blocks = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        // The processor hands the engine chunks of at most 256 samples.
        engine.process(ins, outs, 256, settings, voices, noises);
        const float* ins2[2] = {ins[0] + 256, ins[1] + 256};
        float* outs2[2] = {outs[0] + 256, outs[1] + 256};
        float* voices2[2] = {voices[0] + 256, voices[1] + 256};
        float* noises2[2] = {noises[0] + 256, noises[1] + 256};
        engine.process(ins2, outs2, 256, settings, voices2, noises2);
        benchmark::DoNotOptimize(out[0].data());
        ++blocks;
    }
    engineSecondsPerBlock = std::chrono::duration<double>(Clock::now() - start).count() / blocks;
}

enum class Automation { kNone, kMonitorStep, kNoiseRamp };

void runProcessor(benchmark::State& state, Automation automation) {
    IPtr<HostApplication> host = owned(new HostApplication());
    IPtr<VoiceProcessor> processor = owned(new VoiceProcessor());
    ProcessSetup setup{kRealtime, kSample32, kBlock, kRate};
    if (processor->initialize(host.get()) != kResultOk || processor->setupProcessing(setup) != kResultOk ||
        processor->setActive(true) != kResultOk || processor->setProcessing(true) != kResultOk) {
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
    ParameterChanges changes(4);
    data.inputParameterChanges = &changes;
    std::int64_t blocks = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        int32 index = 0;
        if (automation == Automation::kMonitorStep) {
            changes.addParameterData(kMonitorId, index)->addPoint(256, (blocks % 2) ? 0.0 : 0.5, index);
        } else if (automation == Automation::kNoiseRamp) {
            // A ramp across the whole block: one engine call per sample.
            changes.addParameterData(kNoiseReductionId, index)
                ->addPoint(kBlock - 1, (blocks % 2) ? 0.2 : 0.9, index);
        }
        processor->process(data);
        changes.clearQueue();
        ++blocks;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / blocks;
    if (engineSecondsPerBlock > 0.0) {
        state.counters["vs_engine"] = seconds / engineSecondsPerBlock;
    }
    processor->setProcessing(false);
    processor->setActive(false);
    processor->terminate();
}

void BM_ProcessNoAutomation(benchmark::State& state) { runProcessor(state, Automation::kNone); }
void BM_ProcessMonitorStep(benchmark::State& state) { runProcessor(state, Automation::kMonitorStep); }
void BM_ProcessNoiseRamp(benchmark::State& state) { runProcessor(state, Automation::kNoiseRamp); }

} // namespace

BENCHMARK(BM_EngineAlone)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_ProcessNoAutomation)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_ProcessMonitorStep)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_ProcessNoiseRamp)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

BENCHMARK_MAIN();
