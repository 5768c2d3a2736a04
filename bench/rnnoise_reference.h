#pragma once
// RNNoise alone, the yardstick the engine's costs are given against: one state
// per channel, fed one second of 48 kHz audio frame by frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "rnnoise.h"

namespace OrvaneVocliss {

class RnnoiseReference {
public:
    // `audio`: at least one second at 48 kHz, full scale 1.
    RnnoiseReference(const std::vector<float>& audio, int channels) : states(channels), out(480) {
        in.assign(audio.begin(), audio.begin() + 48000);
        for (float& x : in) x *= 32768.0f;
        for (auto& s : states) s = rnnoise_create(nullptr);
    }
    ~RnnoiseReference() {
        for (DenoiseState* s : states) rnnoise_destroy(s);
    }
    RnnoiseReference(const RnnoiseReference&) = delete;
    RnnoiseReference& operator=(const RnnoiseReference&) = delete;

    void runOneSecond() {
        for (DenoiseState* s : states)
            for (std::size_t f = 0; f + 480 <= in.size(); f += 480)
                benchmark::DoNotOptimize(rnnoise_process_frame(s, out.data(), in.data() + f));
    }

private:
    std::vector<DenoiseState*> states;
    std::vector<float> in;
    std::vector<float> out;
};

} // namespace OrvaneVocliss
