// The audio path must neither allocate nor lock: heap calls (operator new and
// the C allocator) and mutex locks made while `process` runs are counted.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>

#include "processor_harness.h"
#include "tests/common/audio_thread_probe.h"

using namespace OrvaneVocliss;
using namespace OrvaneVocliss::Testing;

// Proves the probe can see: one malloc and one lock between start and stop must read as exactly
// one of each, so the zeros in the next test mean nothing happened rather than that the counters
// are blind.
TEST(ProcessorAllocation, CountersSeeAllocationsAndLocks) {
    AudioThreadProbe::start();
    // The volatile pointer keeps the compiler from dropping the malloc and free pair.
    void* volatile probe = std::malloc(16);
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&mutex);
    pthread_mutex_unlock(&mutex);
    AudioThreadProbe::stop();
    // Freed after stop so the free is not counted.
    std::free(probe);
    EXPECT_EQ(AudioThreadProbe::allocations(), 1);
    EXPECT_EQ(AudioThreadProbe::locks(), 1);
    // Resets the counters so the next test starts from zero.
    AudioThreadProbe::clear();
}

// Twelve configurations, three rates by two channel counts by two sample sizes, each run for 24
// blocks.
TEST(ProcessorAllocation, ProcessNeverAllocatesOrLocks) {
    for (double rate : {48000.0, 44100.0, 96000.0}) {
        for (int channels : {1, 2}) {
            for (int32 sampleSize : {kSample32, kSample64}) {
                ProcessorHarness h;
                ASSERT_TRUE(h.start(rate, channels, sampleSize));
                h.bindBuffers(512, sampleSize);
                for (int block = 0; block < 24; ++block) {
                    // Only the vectors of the bound sample size were filled by bindBuffers; the
                    // other set is empty and its loop does nothing.
                    for (auto& ch : h.in32)
                        for (std::size_t i = 0; i < ch.size(); ++i)
                            ch[i] = 0.1f * ((i * 7 + block) % 13) - 0.6f;
                    for (auto& ch : h.in64)
                        for (std::size_t i = 0; i < ch.size(); ++i)
                            ch[i] = 0.1 * ((i * 7 + block) % 13) - 0.6;
                    // Automation of every kind: a ramp, a step and a switch.
                    h.addPoint(kNoiseReductionId, 300, (block % 5) * 0.2);
                    h.addPoint(kRoomReductionId, 511, (block % 3) * 0.5);
                    h.addPoint(kMonitorId, 100, (block % 3) * 0.5);
                    h.addPoint(kBypassId, 400, block % 2);
                    // The probe brackets only the process call, so queuing points and clearing the
                    // queue are not counted.
                    AudioThreadProbe::start();
                    const tresult result = h.processor->process(h.data);
                    AudioThreadProbe::stop();
                    // Cleared every block so points do not pile up across blocks.
                    h.changes.clearQueue();
                    ASSERT_EQ(result, kResultOk);
                }
                EXPECT_EQ(AudioThreadProbe::allocations(), 0)
                    << rate << " Hz, " << channels << " channels";
                EXPECT_EQ(AudioThreadProbe::locks(), 0)
                    << rate << " Hz, " << channels << " channels";
                AudioThreadProbe::clear();
            }
        }
    }
}
