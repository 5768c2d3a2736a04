// The RNNoise adapter: one extra frame of delay on top of the library's own,
// and a reset that leaves the state as good as new.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "tests/common/test_signals.h"
#include "denoiser.h"
#include "rnnoise.h"

namespace OrvaneVocliss {
namespace {

constexpr int kFrame = Denoiser::kFrameSamples;

// Speech-level noise with a tone, at 16-bit full scale.
std::vector<float> testSignal(int frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> dist(0.0f, 1500.0f);
    std::vector<float> x(static_cast<std::size_t>(frames) * kFrame);
    for (std::size_t t = 0; t < x.size(); ++t) x[t] = dist(rng) + tone(310.0, 48000.0, t, 6000.0f);
    return x;
}

std::vector<float> runAdapter(Denoiser& d, const std::vector<float>& in,
                              std::vector<float>* vad = nullptr) {
    std::vector<float> out(in.size());
    float buf[kFrame];
    for (std::size_t start = 0; start < in.size(); start += kFrame) {
        for (int i = 0; i < kFrame; ++i) buf[i] = in[start + i];
        const float p = d.processFrame(buf, buf); // in place, as the frame stage runs it
        if (vad) vad->push_back(p);
        for (int i = 0; i < kFrame; ++i) out[start + i] = buf[i];
    }
    return out;
}

TEST(Denoiser, CreatesWithTheFrameSizeTheEngineNeeds) {
    auto d = Denoiser::create();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Denoiser::frameSize(), 480);
    EXPECT_EQ(Denoiser::kDelaySamples, 960);
    EXPECT_EQ(d->reset(), 0);
}

// Each output frame is the library's output for the frame before, bit for bit;
// the first frame is silence, and the voice probability travels with its frame.
TEST(Denoiser, HoldsEachFrameBackByOneFrame) {
    const std::vector<float> in = testSignal(20, 1);

    std::vector<float> direct(in.size());
    std::vector<float> directVad;
    DenoiseState* st = rnnoise_create(nullptr);
    ASSERT_NE(st, nullptr);
    for (std::size_t start = 0; start < in.size(); start += kFrame)
        directVad.push_back(rnnoise_process_frame(st, &direct[start], &in[start]));
    rnnoise_destroy(st);

    auto d = Denoiser::create();
    ASSERT_NE(d, nullptr);
    std::vector<float> vad;
    const std::vector<float> out = runAdapter(*d, in, &vad);
    for (int i = 0; i < kFrame; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_EQ(vad[0], 0.0f);
    for (std::size_t t = kFrame; t < in.size(); ++t)
        ASSERT_EQ(out[t], direct[t - kFrame]) << "sample " << t;
    for (std::size_t f = 1; f < vad.size(); ++f)
        EXPECT_EQ(vad[f], directVad[f - 1]) << "frame " << f;
}

// A used state after reset behaves exactly like a new one, also after many
// resets in a row: the recurrent state, filters and held frame are all cleared.
TEST(Denoiser, ResetStateMatchesANewOne) {
    const std::vector<float> warm = testSignal(30, 2);
    const std::vector<float> probe = testSignal(30, 3);

    auto fresh = Denoiser::create();
    ASSERT_NE(fresh, nullptr);
    const std::vector<float> expected = runAdapter(*fresh, probe);

    auto used = Denoiser::create();
    ASSERT_NE(used, nullptr);
    for (int round = 0; round < 3; ++round) {
        runAdapter(*used, warm);
        for (int r = 0; r <= round * 10; ++r) ASSERT_EQ(used->reset(), 0);
        const std::vector<float> got = runAdapter(*used, probe);
        for (std::size_t t = 0; t < got.size(); ++t)
            ASSERT_EQ(got[t], expected[t]) << "round " << round << " sample " << t;
    }
}

} // namespace
} // namespace OrvaneVocliss
