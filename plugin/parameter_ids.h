#pragma once
// Parameter ids shared by processor and controller, and the plain meaning of
// their normalized values.
#include <cmath>
#include <cstdint>

namespace OrvaneVocliss {

enum ParameterId : std::uint32_t {
    kNoiseReductionId = 100,
    kRoomReductionId = 101,
    kOutputId = 102,
    kMonitorId = 103,
    kBypassId = 104,
};

constexpr std::uint32_t kFirstParameterId = kNoiseReductionId;
constexpr int kParameterCount = 5;

// Normalized defaults in id order; also the defaults of VoiceState.
constexpr double kParameterDefaults[kParameterCount] = {0.6, 0.0, 0.5, 0.0, 0.0};

inline constexpr bool isParameterId(std::uint32_t id) {
    return id >= kFirstParameterId && id < kFirstParameterId + kParameterCount;
}

inline double outputGainDb(double normalized) { return 24.0 * normalized - 12.0; }
inline std::int32_t monitorModeFromNormalized(double normalized) {
    return static_cast<std::int32_t>(std::lround(2.0 * normalized));
}
// The processor's test; the editor's displays use >= 0.5.
inline bool bypassFromNormalized(double normalized) { return normalized > 0.5; }

} // namespace OrvaneVocliss
