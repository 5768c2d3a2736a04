#pragma once
// A host's state stream for the state fuzz targets: hands out the fuzzed bytes
// at most `chunkLimit` bytes per read (0: no limit), as a network or archive
// stream may, and answers kResultOk whatever it delivers.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "contract/voice_state.h"
#include "fuzz_input.h"
#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/base/ibstream.h"

namespace OrvaneVocliss::Fuzz {

class ChunkedStream : public Steinberg::U::Implements<Steinberg::U::Directly<Steinberg::IBStream>> {
public:
    ChunkedStream(const std::uint8_t* data, std::size_t size, std::size_t chunkLimit)
        : data(data), size(size), chunkLimit(chunkLimit) {}

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override {
        std::size_t n = numBytes > 0 ? static_cast<std::size_t>(numBytes) : 0;
        n = std::min(n, size - position);
        if (chunkLimit > 0) n = std::min(n, chunkLimit);
        if (n > 0) std::memcpy(buffer, data + position, n);
        position += n;
        if (numBytesRead) *numBytesRead = static_cast<Steinberg::int32>(n);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API write(void*, Steinberg::int32,
                                        Steinberg::int32* written) override {
        if (written) *written = 0;
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64, Steinberg::int32,
                                       Steinberg::int64*) override {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override {
        if (pos) *pos = static_cast<Steinberg::int64>(position);
        return Steinberg::kResultOk;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t chunkLimit;
    std::size_t position = 0;
};

// What a reader must make of the bytes, worked out independently of it: the
// record's five values when it is valid and every field arrives whole.
inline bool expectedRecord(const std::uint8_t* data, std::size_t size, std::size_t chunkLimit,
                           double (&values)[5]) {
    if (size < static_cast<std::size_t>(kVoiceStateSize) || (chunkLimit > 0 && chunkLimit < 8))
        return false;
    const std::uint8_t magic[4] = {'O', 'R', 'Q', '1'};
    const std::uint8_t version[4] = {1, 0, 0, 0};
    if (std::memcmp(data, magic, 4) != 0 || std::memcmp(data + 4, version, 4) != 0) return false;
    for (int i = 0; i < 5; ++i) {
        std::memcpy(&values[i], data + 8 + 8 * i, 8); // the machine is little-endian
        if (!(values[i] >= 0.0 && values[i] <= 1.0)) return false;
    }
    return true;
}

// The first byte picks how the stream delivers the rest.
inline std::size_t chunkLimitFor(std::uint8_t selector) {
    static const std::size_t kLimits[] = {0, 0, 0, 0, 0, 1, 3, 4, 7, 8, 16, 47};
    return kLimits[selector % (sizeof kLimits / sizeof kLimits[0])];
}

} // namespace OrvaneVocliss::Fuzz
