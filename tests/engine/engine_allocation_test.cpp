// The audio path must never allocate or lock: every heap call and mutex lock
// made while the engine resets and processes is counted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/common/audio_thread_probe.h"
#include "tests/common/test_signals.h"
#include "voice_engine.h"

using namespace OrvaneVocliss;
using OrvaneVocliss::Testing::AudioThreadProbe;

TEST(EngineAllocation, ProcessingAndResetNeverAllocate) {
    {
        AudioThreadProbe::start();
        void* volatile probe = std::malloc(16);
        AudioThreadProbe::stop();
        std::free(probe);
        ASSERT_EQ(AudioThreadProbe::allocations(), 1)
            << "the allocation counter does not see malloc";
        AudioThreadProbe::clear();
    }
    for (double rate : {48000.0, 44100.0, 96000.0, 8000.0, 192000.0}) {
        for (int channels : {1, 2}) {
            VoiceEngine engine;
            ASSERT_TRUE(engine.prepare(rate, channels));
            std::vector<float> in(4096), out0(4096), out1(4096), pv0(4096), pv1(4096), nv0(4096),
                nv1(4096);
            WhiteNoise noise(5, 0.5);
            for (float& x : in) x = noise.nextFloat();
            const float* inputs[2] = {in.data(), in.data()};
            float* outputs[2] = {out0.data(), out1.data()};
            float* pv[2] = {pv0.data(), pv1.data()};
            float* nv[2] = {nv0.data(), nv1.data()};
            EngineSettings s;
            s.roomAmount = 1.0f;
            AudioThreadProbe::start();
            bool resetOk = engine.reset();
            // A second of audio per mode in chunks of 256, with the room reducer
            // going idle and active again.
            for (int block = 0; block < static_cast<int>(rate) / 256 + 1; ++block) {
                s.monitorMode = block % 3;
                s.roomAmount = (block / 40) % 2 ? 0.0f : 1.0f;
                engine.process(inputs, outputs, 256, s, pv, nv);
            }
            AudioThreadProbe::stop();
            EXPECT_TRUE(resetOk);
            EXPECT_EQ(AudioThreadProbe::allocations(), 0)
                << rate << " Hz, " << channels << " channels";
            EXPECT_EQ(AudioThreadProbe::locks(), 0) << rate << " Hz, " << channels << " channels";
            AudioThreadProbe::clear();
        }
    }
}
