#pragma once
// In-memory streams for the state tests: a plain byte stream and one that
// accepts only a limited number of bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "pluginterfaces/base/smartpointer.h"
#include "public.sdk/source/vst/utility/memoryibstream.h"

namespace OrvaneVocliss::Testing {

inline Steinberg::IPtr<Steinberg::ResizableMemoryIBStream>
streamWith(const std::vector<std::uint8_t>& bytes) {
    auto stream = Steinberg::owned(new Steinberg::ResizableMemoryIBStream());
    if (!bytes.empty()) {
        Steinberg::int32 written = 0;
        stream->write(const_cast<std::uint8_t*>(bytes.data()),
                      static_cast<Steinberg::int32>(bytes.size()), &written);
    }
    stream->rewind();
    return stream;
}

inline std::vector<std::uint8_t> bytesOf(Steinberg::ResizableMemoryIBStream& stream) {
    const auto* data = static_cast<const std::uint8_t*>(stream.getData());
    return std::vector<std::uint8_t>(data, data + stream.getCursor());
}

// A record in its stream form, built byte by byte (little-endian).
inline std::vector<std::uint8_t> recordBytes(std::uint32_t magic, std::int32_t version,
                                             const std::vector<double>& values) {
    std::vector<std::uint8_t> bytes;
    auto put = [&bytes](const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n); // the test machine is little-endian
    };
    put(&magic, 4);
    put(&version, 4);
    for (double v : values) {
        put(&v, 8);
    }
    return bytes;
}

// Accepts `capacity` bytes, then reports short writes.
class CappedStream : public Steinberg::ResizableMemoryIBStream {
public:
    explicit CappedStream(std::size_t capacity) : room(capacity) {}
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override {
        const auto n = static_cast<Steinberg::int32>(
            std::min<std::size_t>(room, static_cast<std::size_t>(numBytes)));
        room -= static_cast<std::size_t>(n);
        // The SDK's stream would copy zero bytes into a null vector.
        if (n == 0) {
            if (numBytesWritten) *numBytesWritten = 0;
            return Steinberg::kResultOk;
        }
        return ResizableMemoryIBStream::write(buffer, n, numBytesWritten);
    }

private:
    std::size_t room;
};

} // namespace OrvaneVocliss::Testing
