/*
 * Tests WaveformRing: each push folds eight sample values into running minima and maxima, and
 * after the number of pushes set by reset (240 on a new ring, 0 treated as 1) a point with the
 * next sequence number is published. The tests expect read to copy the newest consecutive points,
 * at most 512, return their count and report the sequence of the newest in `end`. reset drops the
 * partial point and makes older points unreadable without restarting the sequence. A concurrent
 * stress run checks that a reader never sees torn or gapped points.
 */
#include <gtest/gtest.h>

#include <memory>

#include "plugin/waveform_ring.h"
#include "ring_stress.h"

using namespace OrvaneVocliss;
using namespace OrvaneVocliss::Testing;

namespace {

struct RingFixture : ::testing::Test {
    std::unique_ptr<WaveformRing> ring = std::make_unique<WaveformRing>();
    WaveformPoint points[kWaveformCapacity];
    std::uint64_t end = 0;
    std::uint32_t samples = 0;

    // Fills points and writes the newest sequence and the points' sample length into end and
    // samples.
    std::uint32_t read() { return ring->read(points, end, samples); }

    // Publishes `n` points, the k-th (sequence) coded into every field.
    void publish(std::uint64_t firstSequence, std::uint64_t n) {
        // With reset(1) each push publishes one point, so sequence s lands as one point whose
        // fields all encode s.
        for (std::uint64_t s = firstSequence; s < firstSequence + n; ++s) {
            ring->push(ringCode(s, 0), ringCode(s, 1), ringCode(s, 2), ringCode(s, 3),
                       ringCode(s, 4), ringCode(s, 5), ringCode(s, 6), ringCode(s, 7));
        }
    }

    void expectRun(std::uint64_t firstSequence, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            // Only the first and last fields are checked, enough to catch a shifted or torn point.
            EXPECT_EQ(points[i].inputMin, ringCode(firstSequence + i, 0)) << "point " << i;
            EXPECT_EQ(points[i].noiseMax, ringCode(firstSequence + i, 7)) << "point " << i;
        }
    }
};

} // namespace

TEST_F(RingFixture, FreshRingReportsNothing) {
    EXPECT_EQ(read(), 0u);
    EXPECT_EQ(end, 0u);
    EXPECT_EQ(samples, 240u);
}

TEST_F(RingFixture, KeepsTheNewest512ConsecutivePoints) {
    ring->reset(1);
    publish(1, 100);
    ASSERT_EQ(read(), 100u);
    EXPECT_EQ(end, 100u);
    expectRun(1, 100);

    publish(101, 900);
    ASSERT_EQ(read(), 512u);
    EXPECT_EQ(end, 1000u);
    // 1000 published, newest 512 kept: 1000 − 512 + 1 = 489 is the first.
    expectRun(489, 512);
}

TEST_F(RingFixture, MergesSamplesIntoMinimumAndMaximum) {
    ring->reset(240);
    // 479 samples publish one point and leave 239 in the accumulator.
    for (int i = 0; i < 479; ++i) {
        // For i < 240 this gives −100 … 139; the second argument pair takes −x, so the output
        // range is −139 … 100 and the voice pair at 0.5x gives −50.
        const float x = static_cast<float>(i % 240) - 100.0f;
        ring->push(x, x, -x, -x, 0.5f * x, 0.5f * x, 1.0f, 2.0f);
    }
    ASSERT_EQ(read(), 1u);
    EXPECT_EQ(points[0].inputMin, -100.0f);
    EXPECT_EQ(points[0].inputMax, 139.0f);
    EXPECT_EQ(points[0].outputMin, -139.0f);
    EXPECT_EQ(points[0].outputMax, 100.0f);
    EXPECT_EQ(points[0].voiceMin, -50.0f);
    EXPECT_EQ(points[0].noiseMax, 2.0f);
    // 479 = 240 + 239, so this one push completes the second point.
    ring->push(0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(read(), 2u);
    EXPECT_EQ(end, 2u);
}

TEST_F(RingFixture, ResetMakesOldPointsStaleAndKeepsSequences) {
    ring->reset(1);
    publish(1, 1000);
    ring->reset(7);
    // end stays 1000: sequences continue across reset, and the next point gets 1001.
    EXPECT_EQ(read(), 0u);
    EXPECT_EQ(end, 1000u);
    EXPECT_EQ(samples, 7u);
    ring->reset(1);
    publish(1001, 1);
    ASSERT_EQ(read(), 1u);
    EXPECT_EQ(end, 1001u);
    expectRun(1001, 1);
}

TEST_F(RingFixture, ResetDropsThePartialPointAndClampsTheLength) {
    ring->reset(3);
    ring->push(9, 9, 9, 9, 9, 9, 9, 9);
    ring->push(9, 9, 9, 9, 9, 9, 9, 9);
    ring->reset(0); // behaves as 1
    read();
    EXPECT_EQ(samples, 1u);
    ring->push(1, 2, 3, 4, 5, 6, 7, 8);
    ASSERT_EQ(read(), 1u);
    EXPECT_EQ(points[0].inputMin, 1.0f);
    EXPECT_EQ(points[0].noiseMax, 8.0f);
}

TEST(WaveformRingStress, ReaderSeesOnlyConsecutiveUntornPoints) {
    const RingStressResult result = runRingStress(3000000);
    EXPECT_TRUE(result.error.empty()) << result.error;
    EXPECT_GT(result.reads, 0u);
    EXPECT_GT(result.pointsChecked, 0u);
}
