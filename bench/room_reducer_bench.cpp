// Cost of the room reducer per second of 48 kHz audio at room amount 1, next to
// the denoiser on the same audio, with its parts timed on their own.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bin_predictor.h"
#include "reflection_canceller.h"
#include "rnnoise_reference.h"
#include "room_reducer.h"

namespace {

using namespace OrvaneVocliss;

constexpr int kRate = 48000;

// Four seconds of Gaussian noise, standard deviation 0.1, from a fixed seed so every run times the
// same samples; built once on first use.
const std::vector<float>& audio() {
    static const std::vector<float> samples = [] {
        std::mt19937_64 rng(42);
        std::normal_distribution<float> g(0.0f, 0.1f);
        std::vector<float> v(4 * kRate);
        for (float& x : v) x = g(rng);
        return v;
    }();
    return samples;
}

// Room amount 1 in the warm-up and the timed loop alike.
void BM_RoomReducerSecond(benchmark::State& state) {
    RoomReducerHolder room;
    const std::vector<float>& x = audio();
    // Past the predictors' fade-in, so every bin runs its full update.
    for (int i = 0; i < 2 * kRate; ++i) room->process(x[i], 1.0f);
    std::size_t pos = 0;
    for (auto _ : state) {
        float sink = 0.0f;
        for (int i = 0; i < kRate; ++i) {
            sink += room->process(x[pos], 1.0f);
            // Wraps after 192000 samples; the timed loop starts at sample 0, not where the warm-up
            // ended.
            pos = pos + 1 == x.size() ? 0 : pos + 1;
        }
        benchmark::DoNotOptimize(sink);
    }
}
BENCHMARK(BM_RoomReducerSecond)->Unit(benchmark::kMillisecond);

// Amount 0 with no warm-up, for the cost of the reducer when switched off.
void BM_RoomReducerIdleSecond(benchmark::State& state) {
    RoomReducerHolder room;
    const std::vector<float>& x = audio();
    std::size_t pos = 0;
    for (auto _ : state) {
        float sink = 0.0f;
        for (int i = 0; i < kRate; ++i) {
            sink += room->process(x[pos], 0.0f);
            pos = pos + 1 == x.size() ? 0 : pos + 1;
        }
        benchmark::DoNotOptimize(sink);
    }
}
BENCHMARK(BM_RoomReducerIdleSecond)->Unit(benchmark::kMillisecond);

// The canceller alone on the same audio, to split the reducer's figure.
void BM_ReflectionCancellerNoiseSecond(benchmark::State& state) {
    // The same noise sample goes in as both arguments, after two seconds of warm-up.
    auto canceller = std::make_unique<ReflectionCanceller>();
    const std::vector<float>& x = audio();
    for (int i = 0; i < 2 * kRate; ++i) canceller->process(x[i], x[i]);
    std::size_t pos = 0;
    for (auto _ : state) {
        double sink = 0.0;
        for (int i = 0; i < kRate; ++i) {
            sink += canceller->process(x[pos], x[pos]);
            pos = pos + 1 == x.size() ? 0 : pos + 1;
        }
        benchmark::DoNotOptimize(sink);
    }
}
BENCHMARK(BM_ReflectionCancellerNoiseSecond)->Unit(benchmark::kMillisecond);

// One frame's 513 predictor updates, in steady state.
void BM_BinPredictorFrame(benchmark::State& state) {
    // After two seconds at amount 1 the predictors hold steady-state history; then only the
    // estimate is timed, on the same frame again each iteration.
    RoomReducerHolder room;
    const std::vector<float>& x = audio();
    for (int i = 0; i < 2 * kRate; ++i) room->process(x[i], 1.0f);
    RoomReducer& r = *room;
    for (auto _ : state) {
        r.bins.estimate(r.spectrumHistory, r.binRe, r.binIm, r.lateRe, r.lateIm);
        // Keeps the estimate's output from being optimized away.
        benchmark::DoNotOptimize(r.lateRe[100]);
    }
}
BENCHMARK(BM_BinPredictorFrame)->Unit(benchmark::kMicrosecond);

void BM_Fft1024(benchmark::State& state) {
    RoomReducerHolder room;
    // The first kStftSize samples of the noise as real input, imaginary parts zero.
    for (std::size_t i = 0; i < RoomReducer::kStftSize; ++i) room->fftBuffer[i] = {audio()[i], 0.0};
    bool inverse = false;
    for (auto _ : state) {
        // Alternates direction each iteration, so the figure averages forward and inverse
        // transforms.
        fft1024(*room, inverse);
        inverse = !inverse;
    }
}
BENCHMARK(BM_Fft1024)->Unit(benchmark::kMicrosecond);

// The yardstick: the denoiser on the first second of the same noise, one channel.
void BM_RnnoiseNoiseSecond(benchmark::State& state) {
    RnnoiseReference reference(audio(), 1);
    for (auto _ : state) reference.runOneSecond();
}
BENCHMARK(BM_RnnoiseNoiseSecond)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
