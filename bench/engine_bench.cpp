// Cost of one second of stereo audio through the engine, next to the cost of
// RNNoise alone on the same channels, measured in the same run. Every engine
// case also reports its ratio to that reference.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "rnnoise.h"
#include "voice_engine.h"

using namespace OrvaneVocliss;

namespace {

double referenceSecondsPerSecond = 0.0;

// Voice-like test signal: a gliding harmonic tone in noise, so the denoiser and
// the room analysis do real work.
std::vector<float> testSignal(double rate, std::size_t n) {
    std::vector<float> v(n);
    unsigned seed = 99;
    double phase = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double f0 = 140.0 + 30.0 * std::sin(2.0 * M_PI * 0.7 * t);
        phase += 2.0 * M_PI * f0 / rate;
        double s = 0.0;
        for (int h = 1; h <= 12; ++h) s += std::sin(h * phase) / h;
        seed = seed * 1664525u + 1013904223u;
        const double white = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
        v[i] = static_cast<float>(0.15 * s * (0.5 + 0.5 * std::sin(2.0 * M_PI * 2.0 * t)) + 0.02 * white);
    }
    return v;
}

template <class Body>
double secondsPerIteration(benchmark::State& state, Body&& body) {
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return state.iterations() ? total / static_cast<double>(state.iterations()) : 0.0;
}

void BM_RnnoiseReference(benchmark::State& state) {
    const int channels = 2;
    DenoiseState* st[2] = {rnnoise_create(nullptr), rnnoise_create(nullptr)};
    std::vector<float> in = testSignal(48000.0, 48000);
    for (float& x : in) x *= 32768.0f;
    std::vector<float> out(480);
    const double perSecond = secondsPerIteration(state, [&] {
        for (int c = 0; c < channels; ++c)
            for (std::size_t f = 0; f + 480 <= in.size(); f += 480)
                benchmark::DoNotOptimize(rnnoise_process_frame(st[c], out.data(), in.data() + f));
    });
    referenceSecondsPerSecond = perSecond;
    state.counters["ms_per_audio_s"] = perSecond * 1e3;
    for (DenoiseState* s : st) rnnoise_destroy(s);
}

void BM_Engine(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const float room = static_cast<float>(state.range(1)) / 100.0f;
    auto engine = std::make_unique<VoiceEngine>();
    if (!engine->prepare(rate, 2)) {
        state.SkipWithError("prepare failed");
        return;
    }
    const std::size_t n = static_cast<std::size_t>(rate);
    const std::vector<float> in = testSignal(rate, n);
    std::vector<float> out0(n), out1(n);
    EngineSettings s;
    s.roomAmount = room;
    // Settle past the warm-up of the room reducer before timing.
    for (std::size_t pos = 0; pos + 256 <= n; pos += 256) {
        const float* inputs[2] = {in.data() + pos, in.data() + pos};
        float* outputs[2] = {out0.data() + pos, out1.data() + pos};
        engine->process(inputs, outputs, 256, s);
    }
    const double perSecond = secondsPerIteration(state, [&] {
        for (std::size_t pos = 0; pos < n; pos += 256) {
            const int len = static_cast<int>(std::min<std::size_t>(256, n - pos));
            const float* inputs[2] = {in.data() + pos, in.data() + pos};
            float* outputs[2] = {out0.data() + pos, out1.data() + pos};
            engine->process(inputs, outputs, len, s);
        }
        benchmark::DoNotOptimize(out0.data());
    });
    state.counters["ms_per_audio_s"] = perSecond * 1e3;
    if (referenceSecondsPerSecond > 0.0) state.counters["ratio_to_rnnoise"] = perSecond / referenceSecondsPerSecond;
}

} // namespace

// The reference runs first so every ratio uses this run's figure.
BENCHMARK(BM_RnnoiseReference)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Engine)
    ->ArgNames({"rate", "room_pct"})
    ->Args({48000, 0})
    ->Args({48000, 100})
    ->Args({44100, 0})
    ->Args({44100, 100})
    ->Args({96000, 0})
    ->Args({96000, 100})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

BENCHMARK_MAIN();
