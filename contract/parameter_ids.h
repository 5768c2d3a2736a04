#pragma once
// Parameter ids shared by processor and controller. What each id means (title,
// range, default, steps) is in contract/parameter_table.h.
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

// Any thread, no allocation: true for the five ids above.
inline constexpr bool isParameterId(std::uint32_t id) {
    return id >= kFirstParameterId && id < kFirstParameterId + kParameterCount;
}

// Index of an id in id order (the order of kParameterTable and VoiceState::values).
inline constexpr int parameterIndex(ParameterId id) {
    return static_cast<int>(id - kFirstParameterId);
}

} // namespace OrvaneVocliss
