// Cost of the reflection canceller per second of 48 kHz audio, next to the
// denoiser on the same audio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/common/test_signals.h"
#include "reflection_canceller.h"
#include "rnnoise_reference.h"

namespace {

using OrvaneVocliss::ReflectionCanceller;
using OrvaneVocliss::RnnoiseReference;

constexpr int kRate = 48000;

// Voiced, gliding harmonic sound in syllables with a little noise, plus one
// echo at 0.3 after 1000 samples.
std::vector<float> makeVoiceWithEcho(int seconds) {
    // n samples of a 0.1-scaled voice plus noise; from index 1000 on, each output adds 0.3 times
    // the dry sample 1000 earlier (about 21 ms at 48 kHz), while the first 1000 stay dry.
    const int n = kRate * seconds;
    std::vector<double> dry(n);
    OrvaneVocliss::GlidingVoice voice{kRate, 150.0, 40.0, 20, 3.0};
    OrvaneVocliss::WhiteNoise noise(12345, 0.01);
    for (int i = 0; i < n; ++i) dry[i] = 0.1 * voice.next(i) + noise.next();
    std::vector<float> out(n);
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<float>(dry[i] + (i >= 1000 ? 0.3 * dry[i - 1000] : 0.0));
    return out;
}

// Built once on first use: four seconds, 192000 samples, shared by every benchmark in this file.
const std::vector<float>& audio() {
    static const std::vector<float> samples = makeVoiceWithEcho(4);
    return samples;
}

void BM_ReflectionCancellerSecond(benchmark::State& state) {
    auto canceller = std::make_unique<ReflectionCanceller>();
    const std::vector<float>& x = audio();
    // Warm up past the fill and the first decisions so taps are active.
    for (int i = 0; i < 3 * kRate; ++i) canceller->process(x[i], x[i]);
    std::size_t pos = 0;
    for (auto _ : state) {
        double sink = 0.0;
        for (int i = 0; i < kRate; ++i) {
            const float v = x[pos];
            sink += canceller->process(v, v);
            // The timed loop starts again at sample 0, not where the warm-up stopped, and wraps to
            // 0 after the last of the 192000 samples.
            pos = pos + 1 == x.size() ? 0 : pos + 1;
        }
        benchmark::DoNotOptimize(sink);
    }
    // Reports the canceller's tap count after the timed runs, to show how many taps the timing
    // covered.
    state.counters["taps"] = static_cast<double>(canceller->tapCount);
}
BENCHMARK(BM_ReflectionCancellerSecond)->Unit(benchmark::kMillisecond);

void BM_ReflectionAnalysis(benchmark::State& state) {
    auto canceller = std::make_unique<ReflectionCanceller>();
    const std::vector<float>& x = audio();
    for (int i = 0; i < 2 * kRate; ++i) canceller->process(x[i], x[i]);
    for (auto _ : state) {
        canceller->lastDecision = canceller->clock; // analysis without a decision
        canceller->analyze();
    }
}
BENCHMARK(BM_ReflectionAnalysis)->Unit(benchmark::kMicrosecond);

// Fills the buffer with a sine, then runs the transform on the canceller, switching direction each
// iteration so the figure averages forward and inverse.
void BM_Fft8192Full(benchmark::State& state) {
    auto canceller = std::make_unique<ReflectionCanceller>();
    for (std::size_t i = 0; i < ReflectionCanceller::kFftSize; ++i)
        canceller->fftBuffer[i] = {std::sin(0.1 * i), 0.0};
    bool inverse = false;
    for (auto _ : state) {
        OrvaneVocliss::fft8192(*canceller, inverse);
        inverse = !inverse;
    }
}
BENCHMARK(BM_Fft8192Full)->Unit(benchmark::kMicrosecond);

// The denoiser on the first second of the same audio, one channel, as the yardstick for the
// canceller's per-second figure.
void BM_RnnoiseSecond(benchmark::State& state) {
    RnnoiseReference reference(audio(), 1);
    for (auto _ : state) reference.runOneSecond();
}
BENCHMARK(BM_RnnoiseSecond)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
