// The offline tool's cutting of file-wide automation into per-block points.
#include <gtest/gtest.h>

#include <vector>

#include "tools/offline_host/automation_schedule.h"

using OrvaneVocliss::OfflineHost::AutomationSchedule;
using OrvaneVocliss::OfflineHost::BlockPoint;

namespace {

std::vector<std::vector<double>> flatten(const std::vector<BlockPoint>& points) {
    std::vector<std::vector<double>> out;
    for (const BlockPoint& p : points)
        out.push_back({static_cast<double>(p.id), static_cast<double>(p.offset), p.value});
    return out;
}

TEST(AutomationSchedule, CutsRampsAtBlockEnds) {
    AutomationSchedule s;
    ASSERT_TRUE(s.parseInitial("103=1"));
    ASSERT_TRUE(s.parsePoint("100@50=0"));
    ASSERT_TRUE(s.parsePoint("100@250=1"));
    ASSERT_TRUE(s.parsePoint("104@120=1"));

    using Rows = std::vector<std::vector<double>>;
    // Block 0..99: the initial value, the first point, and the ramp's value at sample 99.
    EXPECT_EQ(flatten(s.pointsForBlock(0, 100)),
              (Rows{{103, 0, 1}, {100, 50, 0}, {100, 99, 0.245}}));
    // Block 100..199: only the ramp's value at its end, and the step of 104.
    EXPECT_EQ(flatten(s.pointsForBlock(100, 100)), (Rows{{100, 99, 0.745}, {104, 20, 1}}));
    // Block 200..299: the ramp's end point; nothing follows it.
    EXPECT_EQ(flatten(s.pointsForBlock(200, 100)), (Rows{{100, 50, 1}}));
    EXPECT_TRUE(s.pointsForBlock(300, 100).empty());
}

TEST(AutomationSchedule, PointOnTheLastSampleNeedsNoExtraPoint) {
    AutomationSchedule s;
    s.addPoint(101, 0, 0.0);
    s.addPoint(101, 63, 0.5);
    s.addPoint(101, 127, 1.0);
    s.addPoint(101, 63, 0.25); // replaces
    using Rows = std::vector<std::vector<double>>;
    EXPECT_EQ(flatten(s.pointsForBlock(0, 64)), (Rows{{101, 0, 0}, {101, 63, 0.25}}));
    EXPECT_EQ(flatten(s.pointsForBlock(64, 64)), (Rows{{101, 63, 1}}));
}

TEST(AutomationSchedule, RejectsMalformedText) {
    AutomationSchedule s;
    for (const char* bad :
         {"", "100", "x=1", "100=", "100=abc", "100@=1", "100@-5=1", "100=1@5", "@5=1"}) {
        EXPECT_FALSE(s.parseInitial(bad)) << bad;
        EXPECT_FALSE(s.parsePoint(bad)) << bad;
    }
    EXPECT_FALSE(s.parsePoint("100=1"));
    EXPECT_FALSE(s.parseInitial("100@5=1"));
}

} // namespace
