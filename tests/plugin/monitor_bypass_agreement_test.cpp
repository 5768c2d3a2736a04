// Monitor and Bypass read the same everywhere: for a normalized value the host
// shows through the controller's text, the processor plays the matching mode.
// Values sit on and beside the boundaries where two readings could disagree.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "contract/parameter_table.h"
#include "editor/voice_controller.h"
#include "processor_harness.h"
#include "tests/common/shared_host_application.h"

using namespace OrvaneVocliss;
using namespace OrvaneVocliss::Testing;

namespace {

constexpr double kEps = 1e-9;

// Output of a fresh 48 kHz mono processor for a fixed noisy input, with
// `id` set to `value` from the first sample; long enough to pass the latency.
std::vector<float> playedWith(ParamID id, double value) {
    ProcessorHarness h;
    EXPECT_TRUE(h.start(48000, 1));
    h.bindBuffers(512);
    h.addPoint(id, 0, value);
    std::vector<float> output;
    std::uint32_t seed = 12345;
    for (int block = 0; block < 8; ++block) {
        for (int j = 0; j < 512; ++j) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
            h.in32[0][j] = 0.3f * std::sin(0.03f * (512 * block + j)) + 0.2f * noise;
        }
        EXPECT_EQ(h.process(), kResultOk);
        output.insert(output.end(), h.out32[0].begin(), h.out32[0].end());
    }
    return output;
}

std::u16string hostText(IEditController* controller, ParamID id, double value) {
    String128 text{};
    EXPECT_EQ(controller->getParamStringByValue(id, value, text), kResultOk);
    return std::u16string(reinterpret_cast<const char16_t*>(text));
}

struct Case {
    ParamID id;
    double value;
    int expected; // monitor mode, or bypass 0/1
};

const Case kCases[] = {
    {kMonitorId, 0.0, 0},
    {kMonitorId, 0.25, 0},
    {kMonitorId, 1.0 / 3 - kEps, 0},
    {kMonitorId, 1.0 / 3 + kEps, 1},
    {kMonitorId, 0.5, 1},
    {kMonitorId, 2.0 / 3 - kEps, 1},
    {kMonitorId, 2.0 / 3 + kEps, 2},
    {kMonitorId, 0.75, 2},
    {kMonitorId, 1.0, 2},
    {kBypassId, 0.0, 0},
    {kBypassId, 0.25, 0},
    {kBypassId, 0.5 - kEps, 0},
    {kBypassId, 0.5, 0},
    {kBypassId, 0.5 + kEps, 1},
    {kBypassId, 0.75, 1},
    {kBypassId, 1.0, 1},
};

TEST(MonitorAndBypass, HostTextProcessorAndContractAgreeAtTheBoundaries) {
    // What each mode sounds like, from the values whose meaning saved states rely on.
    const std::vector<float> monitorPlays[3] = {
        playedWith(kMonitorId, 0.0), playedWith(kMonitorId, 0.5), playedWith(kMonitorId, 1.0)};
    const std::vector<float> bypassPlays[2] = {playedWith(kBypassId, 0.0),
                                               playedWith(kBypassId, 1.0)};
    ASSERT_NE(monitorPlays[0], monitorPlays[1]);
    ASSERT_NE(monitorPlays[1], monitorPlays[2]);
    ASSERT_NE(bypassPlays[0], bypassPlays[1]);

    auto host = OrvaneVocliss::Testing::sharedHostApplication();
    IPtr<VoiceController> controller = Steinberg::owned(new VoiceController());
    ASSERT_EQ(controller->initialize(host), kResultOk);
    const std::u16string monitorTexts[3] = {kMonitorEntries[0], kMonitorEntries[1],
                                            kMonitorEntries[2]};
    const std::u16string bypassTexts[2] = {u"Off", u"On"};

    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " value " << c.value);
        if (c.id == kMonitorId) {
            EXPECT_EQ(monitorModeFromNormalized(c.value), c.expected);
            EXPECT_TRUE(hostText(controller, c.id, c.value) == monitorTexts[c.expected]);
            EXPECT_TRUE(playedWith(c.id, c.value) == monitorPlays[c.expected]);
        } else {
            EXPECT_EQ(bypassFromNormalized(c.value), c.expected == 1);
            EXPECT_TRUE(hostText(controller, c.id, c.value) == bypassTexts[c.expected]);
            EXPECT_TRUE(playedWith(c.id, c.value) == bypassPlays[c.expected]);
        }
    }
    controller->terminate();
}

TEST(OutputGain, PlainRangeIsMinus12To12Decibels) {
    EXPECT_EQ(outputGainDb(0.0), -12.0);
    EXPECT_EQ(outputGainDb(0.5), 0.0);
    EXPECT_EQ(outputGainDb(1.0), 12.0);
}

} // namespace
