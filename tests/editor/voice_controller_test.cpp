// The edit controller as a host sees it: parameter definitions, string
// conversion and the processor's state record handed over by the host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "contract/parameter_ids.h"
#include "editor/voice_controller.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/utility/memoryibstream.h"
#include "tests/common/shared_host_application.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using OrvaneVocliss::VoiceController;

namespace {

// Copies up to the first zero unit, so the fixed-size text arrays of ParameterInfo and String128
// compare as ordinary strings.
std::u16string str16(const TChar* s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s));
}

// The 48-byte record as the processor writes it, built by hand so the test
// does not depend on the writer it checks against.
std::vector<uint8> stateRecord(const double (&values)[5], uint32 magic = 0x3151524F,
                               int32 version = 1) {
    // An 8-byte header (magic, then version) followed by five 8-byte doubles: 8 + 40 = 48 bytes.
    std::vector<uint8> bytes(8 + 5 * 8);
    // Both header fields are written low byte first: byte i holds bits 8i to 8i+7. The version
    // goes through uint32, so a negative value would shift as its two's-complement bits.
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8>(magic >> (8 * i));
        bytes[4 + i] = static_cast<uint8>(static_cast<uint32>(version) >> (8 * i));
    }
    for (int v = 0; v < 5; ++v) {
        uint64 bits;
        // memcpy takes the double's bit pattern without aliasing problems; those bits are then
        // written low byte first, like the header.
        std::memcpy(&bits, &values[v], 8);
        for (int i = 0; i < 8; ++i) bytes[8 + 8 * v + i] = static_cast<uint8>(bits >> (8 * i));
    }
    return bytes;
}

IPtr<ResizableMemoryIBStream> streamOf(std::vector<uint8> bytes) {
    auto stream = owned(new ResizableMemoryIBStream());
    // An empty vector writes nothing, which leaves a zero-length stream for the empty case.
    if (!bytes.empty()) stream->write(bytes.data(), static_cast<int32>(bytes.size()), nullptr);
    // The write left the cursor at the end; rewinding makes the reader start at byte 0.
    stream->rewind();
    return stream;
}

class VoiceControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = OrvaneVocliss::Testing::sharedHostApplication();
        // The controller is reached through queryInterface, as a host would reach it, rather than
        // through its concrete type.
        FUnknown* instance = VoiceController::createInstance(nullptr);
        ASSERT_NE(instance, nullptr);
        ASSERT_EQ(instance->queryInterface(IEditController::iid, reinterpret_cast<void**>(&raw)),
                  kResultOk);
        // queryInterface added a reference to raw; dropping the factory's own reference leaves raw
        // as the sole holder, which owned() then adopts without another addRef.
        instance->release();
        controller = owned(raw);
        ASSERT_EQ(controller->initialize(host), kResultOk);
    }
    void TearDown() override {
        // SetUp can stop early through a failed ASSERT, before controller is set, so it is checked
        // for null first.
        if (controller) controller->terminate();
    }

    std::vector<ParamValue> values() {
        std::vector<ParamValue> out;
        // Ids 100 to 104 are the five parameters in id order, so element 0 is noise reduction and
        // element 4 is bypass.
        for (ParamID id = 100; id <= 104; ++id) out.push_back(controller->getParamNormalized(id));
        return out;
    }

    IPtr<HostApplication> host;
    IEditController* raw = nullptr;
    IPtr<IEditController> controller;
};

TEST_F(VoiceControllerTest, DefinesTheFiveParametersInIdOrder) {
    struct Expected {
        ParamID id;
        const char16_t* title;
        const char16_t* units;
        int32 stepCount;
        ParamValue defaultValue;
        int32 flags; // as the host reads them: 1 automatable, 8 list, 0x10000 bypass
    };
    // Monitor's flags are 9 = 1 | 8 (automatable list) with two steps, so three entries; bypass is
    // 0x10001 = automatable plus the bypass flag, with one step.
    const Expected table[] = {
        {100, u"Noise reduction", u"%", 0, 0.6, 1}, {101, u"Room reduction", u"%", 0, 0.0, 1},
        {102, u"Output", u"dB", 0, 0.5, 1},         {103, u"Monitor", u"", 2, 0.0, 9},
        {104, u"Bypass", u"", 1, 0.0, 0x10001},
    };
    ASSERT_EQ(controller->getParameterCount(), 5);
    for (int32 index = 0; index < 5; ++index) {
        const Expected& e = table[index];
        SCOPED_TRACE(index);
        // Zero-initialised, so any text field the controller leaves unset reads as empty.
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(index, info), kResultOk);
        EXPECT_EQ(info.id, e.id);
        EXPECT_EQ(str16(info.title), e.title);
        // Every parameter has an empty short title.
        EXPECT_EQ(str16(info.shortTitle), u"");
        EXPECT_EQ(str16(info.units), e.units);
        EXPECT_EQ(info.stepCount, e.stepCount);
        EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, e.defaultValue);
        EXPECT_EQ(info.flags, e.flags);
        EXPECT_EQ(info.unitId, kRootUnitId);
        // Right after initialize, each current value equals its default.
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(e.id), e.defaultValue);
    }
    ParameterInfo beyond{};
    // Index 5 is one past the last parameter and must not succeed.
    EXPECT_NE(controller->getParameterInfo(5, beyond), kResultOk);
}

TEST_F(VoiceControllerTest, ShowsValuesAsTheHostDisplaysThem) {
    struct Case {
        ParamID id;
        ParamValue normalized;
        const char16_t* text;
    };
    // Percent values show as whole numbers; output runs from -12.0 to 12.0 dB with one decimal,
    // with 0.5 at 0.0; the three monitor entries sit at 0, 0.5 and 1; bypass shows Off and On.
    const Case cases[] = {
        {100, 0.6, u"60"},   {100, 0.0, u"0"},     {101, 1.0, u"100"},    {102, 0.5, u"0.0"},
        {102, 1.0, u"12.0"}, {102, 0.0, u"-12.0"}, {103, 0.0, u"処理後"}, {103, 0.5, u"削った音"},
        {103, 1.0, u"原音"}, {104, 0.0, u"Off"},   {104, 1.0, u"On"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        String128 text{};
        ASSERT_EQ(controller->getParamStringByValue(c.id, c.normalized, text), kResultOk);
        EXPECT_EQ(str16(text), c.text);
    }
    // The plain value agrees with the text above: 0.5 is 0 dB.
    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(102, 0.5), 0.0);
    // 0.6 of the 0 to 100 percent range is 60.
    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(100, 0.6), 60.0);
    // Monitor's plain value is its list index, and 1.0 selects index 2 of the three entries.
    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(103, 1.0), 2.0);

    // Seeded with -1, so a call that left it untouched would fail the check below.
    ParamValue parsed = -1.0;
    // The SDK signature takes a non-const TChar pointer, hence the const_cast; the last monitor
    // entry parses back to 1.0.
    ASSERT_EQ(controller->getParamValueByString(103, const_cast<TChar*>(u"原音"), parsed),
              kResultOk);
    EXPECT_DOUBLE_EQ(parsed, 1.0);
}

TEST_F(VoiceControllerTest, ComponentStateSetsTheFiveValues) {
    // The five stored doubles are normalized values, applied to ids 100 to 104 in order.
    auto stream = streamOf(stateRecord({0.35, 0.0, 0.5, 0.0, 0.0}));
    ASSERT_EQ(controller->setComponentState(stream), kResultOk);
    // Exact equality holds because each double reaches the parameter unchanged.
    EXPECT_EQ(values(), (std::vector<ParamValue>{0.35, 0.0, 0.5, 0.0, 0.0}));
    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(102, values()[2]), 0.0);

    // Edges of the range are accepted as they are, -0.0 included.
    auto edges = streamOf(stateRecord({1.0, -0.0, 0.0, 1.0, 1.0}));
    ASSERT_EQ(controller->setComponentState(edges), kResultOk);
    // -0.0 compares equal to 0.0, so this passes whether or not the sign is kept.
    EXPECT_EQ(values(), (std::vector<ParamValue>{1.0, 0.0, 0.0, 1.0, 1.0}));
}

TEST_F(VoiceControllerTest, ComponentStateIgnoresBytesAfterTheRecord) {
    std::vector<uint8> bytes = stateRecord({0.1, 0.2, 0.3, 0.5, 1.0});
    // Four extra bytes follow the 48-byte record.
    bytes.insert(bytes.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    auto stream = streamOf(bytes);
    ASSERT_EQ(controller->setComponentState(stream), kResultOk);
    EXPECT_EQ(values(), (std::vector<ParamValue>{0.1, 0.2, 0.3, 0.5, 1.0}));
    // The cursor stops at 48, so the controller reads exactly the record and leaves the trailing
    // bytes unread.
    EXPECT_EQ(stream->getCursor(), 48u);
}

TEST_F(VoiceControllerTest, MalformedComponentStateChangesNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::vector<uint8> bytes;
    };
    std::vector<uint8> truncated = stateRecord({0.2, 0.2, 0.2, 0.2, 0.2});
    // One byte short: the fifth double loses its highest byte.
    truncated.pop_back();
    // Each case breaks one rule: length, the magic (0x4F525131 is the same four bytes reversed),
    // the version (0 and 2 are both refused), or a value outside 0..1 or not finite; the last case
    // shows that the fifth value is checked too.
    const Case cases[] = {
        {"empty", {}},
        {"47 bytes", truncated},
        {"magic bytes in another order", stateRecord({0.2, 0.2, 0.2, 0.2, 0.2}, 0x4F525131)},
        {"version 2", stateRecord({0.2, 0.2, 0.2, 0.2, 0.2}, 0x3151524F, 2)},
        {"version 0", stateRecord({0.2, 0.2, 0.2, 0.2, 0.2}, 0x3151524F, 0)},
        {"output just above 1", stateRecord({0.2, 0.2, 1.0000001, 0.2, 0.2})},
        {"output negative", stateRecord({0.2, 0.2, -0.5, 0.2, 0.2})},
        {"output infinite", stateRecord({0.2, 0.2, inf, 0.2, 0.2})},
        {"output NaN", stateRecord({0.2, 0.2, nan, 0.2, 0.2})},
        {"monitor NaN", stateRecord({0.2, 0.2, 0.2, nan, 0.2})},
        {"last value bad", stateRecord({0.2, 0.2, 0.2, 0.2, 2.0})},
    };
    // Start away from the defaults so that a partial apply would show.
    ASSERT_EQ(controller->setComponentState(streamOf(stateRecord({0.7, 0.4, 0.9, 1.0, 1.0}))),
              kResultOk);
    // Taken after the valid record above, so these values differ from the defaults.
    const std::vector<ParamValue> before = values();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A rejected record answers kResultFalse, and all five values still equal the starting
        // set, so nothing was applied even when only the last value was bad.
        EXPECT_EQ(controller->setComponentState(streamOf(c.bytes)), kResultFalse);
        EXPECT_EQ(values(), before);
    }
    // A null stream is refused in the same way and changes nothing.
    EXPECT_EQ(controller->setComponentState(nullptr), kResultFalse);
    EXPECT_EQ(values(), before);
}

TEST_F(VoiceControllerTest, HasNoStateOfItsOwn) {
    auto stream = owned(new ResizableMemoryIBStream());
    // The controller keeps no state of its own: both calls answer kNotImplemented.
    EXPECT_EQ(controller->getState(stream), kNotImplemented);
    EXPECT_EQ(controller->setState(stream), kNotImplemented);
}

TEST_F(VoiceControllerTest, SecondInitializeFailsAndAddsNothing) {
    // Moves id 100 off its 0.6 default, so re-added parameters would show.
    ASSERT_EQ(controller->setParamNormalized(100, 0.25), kResultOk);
    // A second initialize without terminate is refused and adds no parameters.
    EXPECT_EQ(controller->initialize(host), kResultFalse);
    EXPECT_EQ(controller->getParameterCount(), 5);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(100), 0.25);

    // terminate removes the parameters; a new initialize brings them back at their defaults.
    ASSERT_EQ(controller->terminate(), kResultOk);
    // terminate leaves no parameters at all.
    EXPECT_EQ(controller->getParameterCount(), 0);
    ASSERT_EQ(controller->initialize(host), kResultOk);
    EXPECT_EQ(controller->getParameterCount(), 5);
    // The value is back at 0.6; the earlier 0.25 went with the old parameters.
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(100), 0.6);
}

TEST_F(VoiceControllerTest, AnswersTheHostsInterfaceQueries) {
    // FUnknownPtr queries the interface and converts to false when it is not offered.
    EXPECT_TRUE(FUnknownPtr<IEditController2>(controller));
    EXPECT_TRUE(FUnknownPtr<IConnectionPoint>(controller));
    EXPECT_TRUE(FUnknownPtr<IPluginBase>(controller));
    FUnknownPtr<IUnitInfo> units(controller);
    ASSERT_TRUE(units);
    // IUnitInfo is answered but offers no program lists.
    EXPECT_EQ(units->getProgramListCount(), 0);
}

} // namespace
