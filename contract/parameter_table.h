#pragma once
// The one table of what the five parameters are: titles, units, plain ranges,
// defaults, step counts, flags and display precision. The controller builds its
// parameters from it; the processor and the editor read values through the
// mappings below, which are the ones the host displays.
//
// Everything here is constexpr or inline: any thread, no allocation.
#include <cstdint>

#include "contract/parameter_ids.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace OrvaneVocliss {

enum class ParameterKind : std::int32_t {
    Range,  // continuous plain range (the SDK's RangeParameter)
    List,   // one of `listEntries` (the SDK's StringListParameter)
    Toggle, // off/on, one step (the SDK's Parameter with stepCount 1)
};

struct ParameterSpec {
    ParameterId id = kNoiseReductionId;
    ParameterKind kind = ParameterKind::Range;
    const char16_t* title = nullptr;
    const char16_t* units = nullptr; // null: no units
    double plainMin = 0.0;
    double plainMax = 1.0;
    double plainDefault = 0.0;
    std::int32_t stepCount = 0;                   // 0: continuous
    std::int32_t flags = 0;                       // Steinberg::Vst::ParameterInfo::ParameterFlags
    std::int32_t precision = 4;                   // digits after the point in the host's text
    const char16_t* const* listEntries = nullptr; // List only, in plain value order
};

// Monitor entries in MonitorMode order (processed, removed, original).
inline constexpr const char16_t* kMonitorEntries[] = {u"処理後", u"削った音", u"原音"};
constexpr std::int32_t kMonitorModeCount = 3;

namespace ParameterFlags {
using Info = Steinberg::Vst::ParameterInfo;
constexpr std::int32_t kAutomate = Info::kCanAutomate;
constexpr std::int32_t kList = Info::kCanAutomate | Info::kIsList;
constexpr std::int32_t kBypass = Info::kCanAutomate | Info::kIsBypass;
} // namespace ParameterFlags

// In id order.
inline constexpr ParameterSpec kParameterTable[kParameterCount] = {
    {kNoiseReductionId, ParameterKind::Range, u"Noise reduction", u"%", 0.0, 100.0, 60.0, 0,
     ParameterFlags::kAutomate, 0, nullptr},
    {kRoomReductionId, ParameterKind::Range, u"Room reduction", u"%", 0.0, 100.0, 0.0, 0,
     ParameterFlags::kAutomate, 0, nullptr},
    {kOutputId, ParameterKind::Range, u"Output", u"dB", -12.0, 12.0, 0.0, 0,
     ParameterFlags::kAutomate, 1, nullptr},
    {kMonitorId, ParameterKind::List, u"Monitor", nullptr, 0.0, kMonitorModeCount - 1, 0.0,
     kMonitorModeCount - 1, ParameterFlags::kList, 4, kMonitorEntries},
    {kBypassId, ParameterKind::Toggle, u"Bypass", nullptr, 0.0, 1.0, 0.0, 1,
     ParameterFlags::kBypass, 4, nullptr},
};

inline constexpr const ParameterSpec& parameterSpec(ParameterId id) {
    return kParameterTable[parameterIndex(id)];
}

// Plain value to normalized the way the SDK's parameter classes do it.
inline constexpr double normalizedFromPlain(const ParameterSpec& spec, double plain) {
    return spec.kind == ParameterKind::Range
               ? (plain - spec.plainMin) / (spec.plainMax - spec.plainMin)
               : plain / spec.stepCount;
}

namespace Detail {
struct ParameterDefaults {
    double values[kParameterCount];
};
inline constexpr ParameterDefaults makeParameterDefaults() {
    ParameterDefaults d{};
    for (int i = 0; i < kParameterCount; ++i)
        d.values[i] = normalizedFromPlain(kParameterTable[i], kParameterTable[i].plainDefault);
    return d;
}
inline constexpr ParameterDefaults kDefaults = makeParameterDefaults();
} // namespace Detail

// Normalized defaults in id order; also the defaults of VoiceState.
inline constexpr const double (&kParameterDefaults)[kParameterCount] = Detail::kDefaults.values;
// Saved states and hosts rely on these exact values.
static_assert(kParameterDefaults[0] == 0.6 && kParameterDefaults[1] == 0.0 &&
                  kParameterDefaults[2] == 0.5 && kParameterDefaults[3] == 0.0 &&
                  kParameterDefaults[4] == 0.0,
              "normalized defaults changed");

// Output gain in dB for a normalized Output value: the table's plain range, linear.
inline double outputGainDb(double normalized) {
    const ParameterSpec& spec = parameterSpec(kOutputId);
    return normalized * (spec.plainMax - spec.plainMin) + spec.plainMin;
}

// Monitor mode (0 processed, 1 removed, 2 original) for a normalized value: the
// list mapping the host displays, min(stepCount, int(v * (stepCount + 1))). 0,
// 0.5 and 1 give 0, 1 and 2.
// Values outside [0, 1] (and NaN) give the nearest end.
inline std::int32_t monitorModeFromNormalized(double normalized) {
    constexpr std::int32_t steps = kMonitorModeCount - 1;
    if (!(normalized > 0.0)) return 0;
    if (normalized >= 1.0) return steps;
    const auto mode = static_cast<std::int32_t>(normalized * (steps + 1));
    return mode < steps ? mode : steps;
}

// Bypass on above one half, as the host's text for a one-step parameter shows it.
inline bool bypassFromNormalized(double normalized) { return normalized > 0.5; }

} // namespace OrvaneVocliss
