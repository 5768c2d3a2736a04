// Cost of one second of stereo audio through the engine, next to the cost of
// RNNoise alone on the same channels, measured in the same run, with the ratio
// of the two.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "tests/common/test_signals.h"
#include "denormal_guard.h"
#include "rnnoise_reference.h"
#include "voice_engine.h"

using namespace OrvaneVocliss;

namespace {

// Voice-like test signal: a gliding harmonic tone in noise, so the denoiser and
// the room analysis do real work.
std::vector<float> testSignal(double rate, std::size_t n) {
    std::vector<float> v(n);
    GlidingVoice voice{rate, 140.0, 30.0, 12, 2.0};
    WhiteNoise noise(99, 0.02);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(0.15 * voice.next(i) + noise.next());
    return v;
}

template <class Body>
double timed(Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One second of stereo audio through the engine in 256-sample chunks, at room
// amount `room`, after a second at `roomBefore`. Each iteration also times the
// reference right after, plain and with denormals flushed (as the engine runs
// it), so drifts of a shared machine cancel out of the ratios.
void timeEngine(benchmark::State& state, double rate, float roomBefore, float room) {
    auto engine = std::make_unique<VoiceEngine>();
    if (!engine->prepare(rate, 2)) {
        state.SkipWithError("prepare failed");
        return;
    }
    RnnoiseReference reference(testSignal(48000.0, 48000), 2);
    const std::size_t n = static_cast<std::size_t>(rate);
    const std::vector<float> in = testSignal(rate, n);
    std::vector<float> out0(n), out1(n);
    EngineSettings s;
    auto oneSecond = [&] {
        for (std::size_t pos = 0; pos < n; pos += 256) {
            const int len = static_cast<int>(std::min<std::size_t>(256, n - pos));
            const float* inputs[2] = {in.data() + pos, in.data() + pos};
            float* outputs[2] = {out0.data() + pos, out1.data() + pos};
            engine->process(inputs, outputs, len, s);
        }
        benchmark::DoNotOptimize(out0.data());
    };
    s.roomAmount = roomBefore;
    oneSecond(); // past the room reducer's warm-up
    s.roomAmount = room;
    oneSecond(); // past the glide to the new amount
    double engineTotal = 0.0, plainTotal = 0.0, flushedTotal = 0.0;
    for (auto _ : state) {
        const double t = timed(oneSecond);
        engineTotal += t;
        state.SetIterationTime(t);
        plainTotal += timed([&] { reference.runOneSecond(); });
        DenormalGuard flush;
        flushedTotal += timed([&] { reference.runOneSecond(); });
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["engine_ms_per_audio_s"] = engineTotal / iterations * 1e3;
    state.counters["rnnoise_ms_per_audio_s"] = plainTotal / iterations * 1e3;
    state.counters["ratio_to_rnnoise"] = engineTotal / plainTotal;
    state.counters["ratio_to_rnnoise_ftz"] = engineTotal / flushedTotal;
}

void BM_Engine(benchmark::State& state) {
    const float room = static_cast<float>(state.range(1)) / 100.0f;
    timeEngine(state, static_cast<double>(state.range(0)), room, room);
}

// Room reduction switched off after use must cost what it costs when never
// used: compare room_before_pct 50 with 0 (room 0 throughout).
void BM_EngineRoomOff(benchmark::State& state) {
    timeEngine(state, 48000.0, static_cast<float>(state.range(0)) / 100.0f, 0.0f);
}

} // namespace

BENCHMARK(BM_Engine)
    ->ArgNames({"rate", "room_pct"})
    ->Args({48000, 0})
    ->Args({48000, 100})
    ->Args({44100, 0})
    ->Args({44100, 100})
    ->Args({96000, 0})
    ->Args({96000, 100})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

BENCHMARK(BM_EngineRoomOff)
    ->ArgNames({"room_before_pct"})
    ->Args({0})
    ->Args({50})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

BENCHMARK_MAIN();
