#pragma once
// The processor's persistent state: the five normalized parameter values, and
// their 48-byte little-endian stream form.
#include <cstdint>

#include "contract/parameter_table.h"
#include "pluginterfaces/base/ibstream.h"

namespace OrvaneVocliss {

constexpr std::uint32_t kVoiceStateMagic = 0x3151524F; // "ORQ1" as stored
constexpr std::int32_t kVoiceStateVersion = 1;
constexpr std::int32_t kVoiceStateSize = 48;

struct VoiceState {
    // Id order: noise reduction, room reduction, output, monitor, bypass.
    double values[kParameterCount] = {kParameterDefaults[0], kParameterDefaults[1],
                                      kParameterDefaults[2], kParameterDefaults[3],
                                      kParameterDefaults[4]};
};

// Writes one 48-byte record. Any thread (the host calls it from the message
// thread); allocates nothing itself, the stream may grow. False for a null
// stream or when a field is not transferred whole; bytes written before a
// failure stay in the stream.
bool writeVoiceState(Steinberg::IBStream* stream, const VoiceState& state);

// Reads and validates one record. Any thread; allocates nothing. True when the
// magic, the version and all five values (finite, within [0, 1]) are valid;
// on false `state` is left untouched.
bool readVoiceState(Steinberg::IBStream* stream, VoiceState& state);

} // namespace OrvaneVocliss
