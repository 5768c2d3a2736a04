// The processor against the engine it wraps: a bare engine, driven one sample
// at a time with the settings each sample should have, must give the
// processor's output and its display lanes bit for bit. This is where the
// processor's chunking shows in the sound: a point applied one sample early or
// late, or a ramp held over a chunk, changes the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "processor_harness.h"
#include "tests/common/test_signals.h"

using namespace OrvaneVocliss;
using namespace OrvaneVocliss::Testing;

namespace {

constexpr double kRate = 48000.0;
constexpr int kChannels = 2;
constexpr int kPointSamples = 240; // 5 ms at 48 kHz

using Signal = std::vector<std::vector<float>>; // per channel

struct Point {
    ParamID id;
    std::int32_t offset;
    double value;
};
using Schedule = std::vector<std::vector<Point>>; // the points of each block

// A voice-like tone with noise, different on each channel, within +-1 so that
// the processor's input limiting plays no part.
Signal testInput(int frames) {
    Signal in(kChannels, std::vector<float>(frames));
    for (int c = 0; c < kChannels; ++c) {
        GlidingVoice voice{kRate, 140.0 + 40.0 * c, 20.0, 8, 3.0};
        WhiteNoise noise(11 + c, 0.08);
        for (int n = 0; n < frames; ++n)
            in[c][n] = static_cast<float>(0.2 * voice.next(n) + noise.next());
    }
    return in;
}

// What the processor played and what it showed.
struct ProcessorRun {
    Signal output;
    MeterReply reply;
    int latency = 0;
};

ProcessorRun runProcessor(const Signal& in, const Schedule& schedule, int block) {
    ProcessorHarness h;
    EXPECT_TRUE(h.start(kRate, kChannels));
    h.bindBuffers(block);
    ProcessorRun run;
    run.latency = static_cast<int>(h.processor->getLatencySamples());
    run.output.assign(kChannels, std::vector<float>());
    for (std::size_t b = 0; b < schedule.size(); ++b) {
        for (int c = 0; c < kChannels; ++c)
            std::copy_n(in[c].begin() + b * block, block, h.in32[c].begin());
        for (const Point& p : schedule[b]) h.addPoint(p.id, p.offset, p.value);
        EXPECT_EQ(h.process(), kResultOk);
        for (int c = 0; c < kChannels; ++c)
            run.output[c].insert(run.output[c].end(), h.out32[c].begin(), h.out32[c].end());
    }
    run.reply = h.requestMeter();
    return run;
}

// The normalized values of the five parameters at every sample, written from
// the automation rules: Noise, Room and Output move in a straight line from the
// value they had one sample before the block (or at their last point) to their
// next point in the same block; Monitor and Bypass change only at a point.
std::vector<std::array<double, kParameterCount>> valuesPerSample(const Schedule& schedule,
                                                                 int block) {
    std::array<double, kParameterCount> current = {0.6, 0.0, 0.5, 0.0, 0.0};
    std::vector<std::array<double, kParameterCount>> out(schedule.size() * block);
    for (std::size_t b = 0; b < schedule.size(); ++b) {
        for (int k = 0; k < kParameterCount; ++k) {
            std::vector<Point> mine;
            for (const Point& p : schedule[b])
                if (p.id == static_cast<ParamID>(kFirstParameterId + k)) mine.push_back(p);
            double from = current[k];
            std::int32_t fromOffset = -1;
            std::size_t next = 0;
            for (int a = 0; a < block; ++a) {
                while (next < mine.size() && mine[next].offset <= a) {
                    from = mine[next].value;
                    fromOffset = mine[next].offset;
                    ++next;
                }
                double v = from;
                if (k <= 2 && next < mine.size()) {
                    const double to = mine[next].value;
                    v = from + (to - from) * (a - fromOffset) / (mine[next].offset - fromOffset);
                }
                out[b * block + a][k] = v;
                current[k] = v;
            }
        }
    }
    return out;
}

struct EngineRun {
    Signal output, voice, nonVoice;
};

// A bare engine, prepared and reset as the processor's start does, run one
// sample at a time with each sample's settings.
EngineRun runEngine(const Signal& in,
                    const std::vector<std::array<double, kParameterCount>>& values) {
    VoiceEngine engine;
    EXPECT_TRUE(engine.prepare(kRate, kChannels));
    EXPECT_TRUE(engine.reset());
    const std::size_t frames = in[0].size();
    EngineRun run;
    run.output.assign(kChannels, std::vector<float>(frames));
    run.voice = run.output;
    run.nonVoice = run.output;
    for (std::size_t n = 0; n < frames; ++n) {
        const auto& v = values[n];
        EngineSettings s;
        s.noiseAmount = static_cast<float>(v[0]);
        s.roomAmount = static_cast<float>(v[1]);
        s.gainDb = static_cast<float>(24.0 * v[2] - 12.0);
        // The schedules use the entries' own values 0, 0.5 and 1.
        s.monitorMode = v[3] == 0.0   ? kMonitorProcessed
                        : v[3] == 0.5 ? kMonitorRemoved
                                      : kMonitorOriginal;
        s.bypass = v[4] > 0.5;
        const float* inputs[kChannels] = {&in[0][n], &in[1][n]};
        float* outputs[kChannels] = {&run.output[0][n], &run.output[1][n]};
        float* voices[kChannels] = {&run.voice[0][n], &run.voice[1][n]};
        float* nonVoices[kChannels] = {&run.nonVoice[0][n], &run.nonVoice[1][n]};
        engine.process(inputs, outputs, 1, s, voices, nonVoices);
    }
    return run;
}

// Index of the first sample where the two signals differ in any bit, or -1.
long firstDifference(const Signal& a, const Signal& b) {
    for (std::size_t n = 0; n < a[0].size(); ++n)
        for (int c = 0; c < kChannels; ++c)
            if (!sameBits(a[c][n], b[c][n])) return static_cast<long>(n);
    return -1;
}

} // namespace

// Blocks of 2048 samples; the points fall after the 2720-sample latency has
// filled, so every change is heard. Monitor and Bypass switch both inside
// ramps (one-sample chunks) and between them (where a switch ends a chunk).
TEST(ProcessorAgainstEngine, AutomationTakesEffectAtItsExactSample) {
    constexpr int kBlock = 2048;
    const Schedule schedule = {
        {},
        {{kMonitorId, 1000, 0.5}},
        {{kNoiseReductionId, 500, 0.2},
         {kRoomReductionId, 800, 0.5},
         {kOutputId, 600, 0.9},
         {kMonitorId, 300, 1.0},
         {kBypassId, 1200, 1.0}},
        {{kBypassId, 100, 0.0}, {kMonitorId, 700, 0.0}},
        {{kNoiseReductionId, 0, 0.9},
         {kOutputId, 2047, 0.25},
         {kRoomReductionId, 3000, 1.0}}, // beyond the block: ramps toward it, never reached
        {{kMonitorId, 1500, 0.5}},
    };
    const Signal in = testInput(kBlock * static_cast<int>(schedule.size()));
    const ProcessorRun played = runProcessor(in, schedule, kBlock);
    const auto values = valuesPerSample(schedule, kBlock);
    ASSERT_EQ(values.size(), in[0].size());
    const EngineRun expected = runEngine(in, values);

    EXPECT_EQ(firstDifference(played.output, expected.output), -1);

    // The comparison sees a single sample: the same schedule with one switch
    // one sample later sounds different from that sample on.
    for (const auto& [block, index] : {std::pair{2, 3}, {3, 1}}) {
        Schedule late = schedule;
        Point& moved = late[block][index];
        ++moved.offset;
        const EngineRun shifted = runEngine(in, valuesPerSample(late, kBlock));
        EXPECT_EQ(firstDifference(shifted.output, expected.output),
                  block * kBlock + moved.offset - 1);
    }
}

// Each display lane carries its own signal: the input delayed by the latency,
// the output, the engine's processed voice and its non-voice estimate, as
// minimum and maximum over both channels of every 240 samples.
TEST(ProcessorAgainstEngine, WaveformLanesCarryTheirOwnSignals) {
    constexpr int kBlock = 512;
    // Output at +6 dB, so the output lane is not the voice lane.
    Schedule schedule(16);
    schedule[0] = {{kNoiseReductionId, 0, 0.8}, {kRoomReductionId, 0, 0.3}, {kOutputId, 0, 0.75}};
    const Signal in = testInput(kBlock * static_cast<int>(schedule.size()));
    const ProcessorRun played = runProcessor(in, schedule, kBlock);
    const EngineRun engine = runEngine(in, valuesPerSample(schedule, kBlock));
    ASSERT_EQ(firstDifference(played.output, engine.output), -1);

    const int latency = played.latency;
    ASSERT_GT(latency, 0);
    const Signal delayedInput = [&] {
        Signal d(kChannels, std::vector<float>(in[0].size(), 0.0f));
        for (int c = 0; c < kChannels; ++c)
            std::copy(in[c].begin(), in[c].end() - latency, d[c].begin() + latency);
        return d;
    }();
    const Signal* lanes[4] = {&delayedInput, &engine.output, &engine.voice, &engine.nonVoice};
    const char* names[4] = {"input", "output", "voice", "non-voice"};

    const std::size_t count = in[0].size() / kPointSamples;
    const MeterReply& r = played.reply;
    ASSERT_EQ(r.pointSamples, kPointSamples);
    ASSERT_EQ(r.points.size(), count);
    std::vector<WaveformPoint> expected(count);
    for (std::size_t k = 0; k < count; ++k) {
        float* v = &expected[k].inputMin;
        for (int lane = 0; lane < 4; ++lane) {
            float lo = lanes[lane]->at(0)[k * kPointSamples], hi = lo;
            for (int c = 0; c < kChannels; ++c) {
                for (int j = 0; j < kPointSamples; ++j) {
                    lo = std::min(lo, lanes[lane]->at(c)[k * kPointSamples + j]);
                    hi = std::max(hi, lanes[lane]->at(c)[k * kPointSamples + j]);
                }
            }
            v[2 * lane] = lo;
            v[2 * lane + 1] = hi;
        }
    }
    for (std::size_t k = 0; k < count; ++k) {
        const float* got = &r.points[k].inputMin;
        const float* want = &expected[k].inputMin;
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE(sameBits(got[i], want[i]))
                << "point " << k << ", " << names[i / 2] << (i % 2 ? " max" : " min") << ": "
                << got[i] << " instead of " << want[i];
    }

    // No two lanes carry the same values, so a swap of any two shows above.
    for (int a = 0; a < 4; ++a) {
        for (int b = a + 1; b < 4; ++b) {
            int differing = 0;
            for (const WaveformPoint& p : expected) {
                const float* v = &p.inputMin;
                differing += v[2 * a] != v[2 * b] || v[2 * a + 1] != v[2 * b + 1];
            }
            EXPECT_GT(differing, static_cast<int>(count) / 2) << names[a] << " and " << names[b];
        }
    }
}
