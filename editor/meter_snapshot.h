#pragma once
// What the controller keeps of the processor's meter replies, in the form the
// editor's views copy out of it.
#include <cstdint>

#include "contract/waveform_point.h"

namespace OrvaneVocliss {

// Meter values of the newest accepted reply; `serial` changes with every
// accepted reply.
struct MeterSnapshot {
    double inputPeak = 0.0;
    double outputPeak = 0.0;
    double sampleRate = 0.0;
    std::int64_t latencySamples = 0;
    std::uint64_t serial = 0;
};

// The last accepted waveform block, oldest point first; entries from
// `pointCount` on are zero.
struct WaveformSnapshot {
    WaveformPoint points[kWaveformCapacity] = {};
    std::uint32_t pointCount = 0;
    std::uint32_t pointSamples = 0;
    std::int64_t endSequence = 0;
    double sampleRate = 0.0;
    std::uint64_t serial = 0; // waveform blocks accepted up to this one
};

} // namespace OrvaneVocliss
