/*
 * Saves and loads VoiceState as a little-endian record: a magic number, a version, then every
 * value as a double, in order. Reading fills a local copy and assigns it only after every field
 * has been read and found in range, so a failed read leaves the caller's state as it was.
 */
#include "contract/voice_state.h"

#include <cmath>

#include "base/source/fstreamer.h"

namespace OrvaneVocliss {

using Steinberg::IBStreamer;

bool writeVoiceState(Steinberg::IBStream* stream, const VoiceState& state) {
    if (stream == nullptr) {
        return false;
    }
    IBStreamer streamer(stream, kLittleEndian);
    // A field counts only when the stream takes all of its bytes.
    if (!streamer.writeInt32u(kVoiceStateMagic) || !streamer.writeInt32(kVoiceStateVersion)) {
        return false;
    }
    for (double value : state.values) {
        if (!streamer.writeDouble(value)) {
            return false;
        }
    }
    return true;
}

bool readVoiceState(Steinberg::IBStream* stream, VoiceState& state) {
    if (stream == nullptr) {
        return false;
    }
    IBStreamer streamer(stream, kLittleEndian);
    Steinberg::uint32 magic = 0;
    Steinberg::int32 version = 0;
    if (!streamer.readInt32u(magic) || !streamer.readInt32(version)) {
        return false;
    }
    // A record from another format or version is refused, never converted.
    if (magic != kVoiceStateMagic || version != kVoiceStateVersion) {
        return false;
    }
    VoiceState read;
    for (double& value : read.values) {
        if (!streamer.readDouble(value)) {
            return false;
        }
        // Not clamped: anything outside [0, 1] rejects the whole record.
        if (!std::isfinite(value) || value < 0.0 || value > 1.0) {
            return false;
        }
    }
    state = read;
    return true;
}

} // namespace OrvaneVocliss
