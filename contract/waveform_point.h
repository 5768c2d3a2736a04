#pragma once
// One display point of the waveform exchange: minimum and maximum over one
// point's samples and all channels of four signals. Its byte image is the wire
// form of the "waveform" attribute.
#include <cstdint>

namespace OrvaneVocliss {

struct WaveformPoint {
    float inputMin = 0.0f; // input, delayed to line up with the output
    float inputMax = 0.0f;
    float outputMin = 0.0f;
    float outputMax = 0.0f;
    float voiceMin = 0.0f;
    float voiceMax = 0.0f;
    float noiseMin = 0.0f;
    float noiseMax = 0.0f;
};
static_assert(sizeof(WaveformPoint) == 32, "WaveformPoint wire form is 32 bytes");

constexpr std::uint32_t kWaveformCapacity = 512;
constexpr std::int64_t kWaveformVersion = 3;

} // namespace OrvaneVocliss
