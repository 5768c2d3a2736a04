/*
 * Tests the stream form of the voice state: a 48-byte record of a 4-byte magic, a 4-byte version
 * and five 8-byte doubles (4 + 4 + 5 × 8). The tests require that defaults write a fixed byte
 * layout, that a round trip keeps every bit, and that reading consumes exactly one record. Every
 * malformed input must be rejected with the destination left as it was. Null streams and streams
 * that take fewer bytes than asked must make the calls fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "contract/voice_state.h"
#include "stream_helpers.h"

using namespace OrvaneVocliss;
using namespace OrvaneVocliss::Testing;

namespace {

// Five values inside 0 to 1 and a valid base record; each malformed case below changes one part of
// it.
const std::vector<double> kValid = {0.35, 0.0, 0.5, 1.0, 0.0};

// Fills values with 0.125, 0.25, … (k + 1) / 8, which match no record the tests write, so a read
// that writes anything before failing is caught.
VoiceState marker() {
    VoiceState s;
    for (int k = 0; k < kParameterCount; ++k) {
        s.values[k] = 0.125 * (k + 1);
    }
    return s;
}

void expectUnchanged(const VoiceState& s) {
    const VoiceState m = marker();
    for (int k = 0; k < kParameterCount; ++k) {
        EXPECT_EQ(s.values[k], m.values[k]) << "value " << k;
    }
}

} // namespace

// The test pins both the text of the first four bytes and the whole layout: version 1 and the
// defaults 0.6, 0.0, 0.5, 0.0, 0.0.
TEST(VoiceState, DefaultsWriteTheDocumentedBytes) {
    auto stream = owned(new Steinberg::ResizableMemoryIBStream());
    ASSERT_TRUE(writeVoiceState(stream, VoiceState()));
    const std::vector<std::uint8_t> bytes = bytesOf(*stream);
    ASSERT_EQ(bytes.size(), 48u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "ORQ1");
    EXPECT_EQ(bytes, recordBytes(kVoiceStateMagic, 1, {0.6, 0.0, 0.5, 0.0, 0.0}));
}

TEST(VoiceState, RoundTripIsBitExact) {
    VoiceState written;
    // 0.1 + 0.2 is not exactly 0.3, the second is the smallest subnormal, and -0.0 equals 0.0
    // under ==, so the check below uses memcmp to see the sign bit.
    const double values[5] = {0.1 + 0.2, std::nextafter(0.0, 1.0), -0.0, 1.0, 0.999999999};
    for (int k = 0; k < 5; ++k) written.values[k] = values[k];
    auto stream = owned(new Steinberg::ResizableMemoryIBStream());
    ASSERT_TRUE(writeVoiceState(stream, written));
    // The write left the cursor after byte 48; the read must start at 0.
    stream->rewind();
    VoiceState read = marker();
    ASSERT_TRUE(readVoiceState(stream, read));
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(std::memcmp(&read.values[k], &written.values[k], 8), 0) << "value " << k;
    }
}

TEST(VoiceState, TrailingBytesAreNotRead) {
    std::vector<std::uint8_t> bytes = recordBytes(kVoiceStateMagic, 1, kValid);
    bytes.insert(bytes.end(), {1, 2, 3, 4});
    auto stream = streamWith(bytes);
    VoiceState s = marker();
    ASSERT_TRUE(readVoiceState(stream, s));
    EXPECT_EQ(s.values[0], 0.35);
    // Cursor 48 shows the four extra bytes were left in the stream.
    EXPECT_EQ(stream->getCursor(), 48u);
}

struct MalformedCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

class VoiceStateMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(VoiceStateMalformed, IsRejectedAndLeavesTheRecord) {
    auto stream = streamWith(GetParam().bytes);
    VoiceState s = marker();
    EXPECT_FALSE(readVoiceState(stream, s));
    expectUnchanged(s);
}

// Truncations: 47 bytes is one short, and 27 is 8 header bytes + 16 for two values + 3 bytes into
// the third. Out-of-range values sit just above 1, below 0, at ±infinity and NaN.
std::vector<MalformedCase> malformedCases() {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<MalformedCase> cases;
    std::vector<std::uint8_t> valid = recordBytes(kVoiceStateMagic, 1, kValid);
    cases.push_back({"empty", {}});
    cases.push_back({"magic_only", {valid.begin(), valid.begin() + 4}});
    cases.push_back({"truncated_47", {valid.begin(), valid.end() - 1}});
    cases.push_back({"truncated_in_third_value", {valid.begin(), valid.begin() + 27}});
    // A magic other than kVoiceStateMagic; versions 0 and 2 bracket the one accepted version 1.
    cases.push_back({"magic_reversed", recordBytes(0x4F525131, 1, kValid)});
    cases.push_back({"version_2", recordBytes(kVoiceStateMagic, 2, kValid)});
    cases.push_back({"version_0", recordBytes(kVoiceStateMagic, 0, kValid)});
    for (double bad : {1.0000001, -0.5, inf, -inf, nan}) {
        std::vector<double> values = kValid;
        values[2] = bad;
        cases.push_back({"bad_output_value", recordBytes(kVoiceStateMagic, 1, values)});
    }
    std::vector<double> lastBad = kValid;
    lastBad[4] = 2.0;
    cases.push_back({"bad_last_value", recordBytes(kVoiceStateMagic, 1, lastBad)});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, VoiceStateMalformed, ::testing::ValuesIn(malformedCases()));

// -0.0 >= 0.0 is true, so negative zero passes the range check and keeps its sign bit.
TEST(VoiceState, NegativeZeroAndOneAreAccepted) {
    auto stream = streamWith(recordBytes(kVoiceStateMagic, 1, {-0.0, 1.0, 0.0, 1.0, -0.0}));
    VoiceState s = marker();
    ASSERT_TRUE(readVoiceState(stream, s));
    EXPECT_TRUE(std::signbit(s.values[0]));
    EXPECT_EQ(s.values[1], 1.0);
}

TEST(VoiceState, NullStreamsAndShortWritesFail) {
    VoiceState s = marker();
    EXPECT_FALSE(readVoiceState(nullptr, s));
    expectUnchanged(s);
    EXPECT_FALSE(writeVoiceState(nullptr, VoiceState()));
    // 3 ends inside the magic, 7 inside the version, 8 just after the header, 20 inside the second
    // value, 47 one byte short; each must fail.
    for (std::size_t capacity : {0u, 3u, 7u, 8u, 20u, 47u}) {
        auto stream = owned(new CappedStream(capacity));
        EXPECT_FALSE(writeVoiceState(stream, VoiceState())) << "capacity " << capacity;
    }
    auto exact = owned(new CappedStream(48));
    EXPECT_TRUE(writeVoiceState(exact, VoiceState()));
}
