#pragma once
#include <cstdint>

namespace OrvaneVocliss {

enum MonitorMode : std::int32_t {
    kMonitorProcessed = 0,
    kMonitorRemoved = 1,
    kMonitorOriginal = 2,
};

// Per-chunk control record from the processor to the engine.
struct EngineSettings {
    float noiseAmount = 0.8f;
    float roomAmount = 0.0f;
    float gainDb = 0.0f;
    std::int32_t monitorMode = kMonitorProcessed;
    bool bypass = false;
};

} // namespace OrvaneVocliss
