#pragma once
#include <cstdint>

namespace OrvaneVocliss {

enum MonitorMode : std::int32_t {
    kMonitorProcessed = 0,
    kMonitorRemoved = 1,
    kMonitorOriginal = 2,
};

// Per-chunk control record from the processor to the engine: a plain value,
// copied on every process call. The engine limits what it reads: non-finite
// amounts count as 0, amounts are limited to 0..1, a non-finite gain counts as
// 0 dB and gains to -60..24 dB, modes to 0..2. Bypass crossfades to the
// original at unity gain, whatever the mode and gain.
struct EngineSettings {
    float noiseAmount = 0.8f;
    float roomAmount = 0.0f;
    float gainDb = 0.0f;
    std::int32_t monitorMode = kMonitorProcessed;
    bool bypass = false;
};

} // namespace OrvaneVocliss
