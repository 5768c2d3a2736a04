/*
 * Turns fuzzer bytes into decisions through one forward-only cursor: every helper takes its bytes
 * from the front, so the same input always decodes to the same sequence of choices. Multi-byte
 * reads assemble sizeof(T) bytes in order and reinterpret them in the platform's byte order. The
 * edgy helpers spend one byte choosing among a fixed list of boundary values, a bounded range and
 * raw bits.
 */
#pragma once
// Reads the fuzzer's bytes as a stream of small decisions. Running out of
// bytes gives zeros, so every input decodes to some script.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace OrvaneVocliss::Fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    bool empty() const { return position >= size; }

    // The cursor never passes size, so reads after the end stay at zero without touching memory.
    std::uint8_t byte() { return empty() ? 0 : data[position++]; }
    // Reads exactly sizeof(T) bytes; a read that runs off the end keeps what it got and zero-fills
    // the rest.
    template <typename T>
    T raw() {
        std::uint8_t bytes[sizeof(T)] = {};
        for (std::uint8_t& b : bytes) b = byte();
        T value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    // Uniform enough for choosing among n cases.
    std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : raw<std::uint16_t>() % n; }
    // Only the low bit of the byte counts.
    bool flag() { return byte() & 1; }

    // A double that is often one of the values validation turns on.
    double edgyDouble() {
        static const double kEdges[] = {0.0,
                                        -0.0,
                                        1.0,
                                        0.5,
                                        1.0000001,
                                        -0.5,
                                        64.0,
                                        70.0,
                                        1000.0,
                                        999.999,
                                        1536000.0,
                                        1536000.5,
                                        48000.0,
                                        1e300,
                                        -1e300,
                                        4.9e-324,
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(),
                                        std::numeric_limits<double>::quiet_NaN()};
        // Bytes 0..127 pick one of the 19 edges by index modulo 19. Bytes 128..191 read two more
        // bytes as a fraction of 65535. Bytes 192..255 read eight raw bytes, which can be any
        // double, including NaN or infinity.
        const std::uint8_t choice = byte();
        if (choice < 128) return kEdges[choice % (sizeof kEdges / sizeof kEdges[0])];
        if (choice < 192) return raw<std::uint16_t>() / 65535.0; // within [0, 1]
        return raw<double>();
    }

    std::int64_t edgyInt() {
        static const std::int64_t kEdges[] = {0,
                                              1,
                                              -1,
                                              2,
                                              3,
                                              4,
                                              10,
                                              240,
                                              511,
                                              512,
                                              513,
                                              2000000,
                                              2000001,
                                              1536000,
                                              1536001,
                                              std::numeric_limits<std::int64_t>::max(),
                                              std::numeric_limits<std::int64_t>::min()};
        // Same split as edgyDouble: 17 edges, then 0..599 from two bytes, then any 64-bit value.
        const std::uint8_t choice = byte();
        if (choice < 128) return kEdges[choice % (sizeof kEdges / sizeof kEdges[0])];
        if (choice < 192) return raw<std::uint16_t>() % 600;
        return raw<std::int64_t>();
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

// Bit-for-bit equality, so that NaN == NaN and -0.0 != 0.0.
inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace OrvaneVocliss::Fuzz
