// The probe must see every kind of allocation and lock, whether the program
// makes it or a module the program loaded with dlopen does (as a plug-in's
// would), and count only the calling thread while it is started.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/common/audio_thread_probe.h"
#include "tests/common/realtime_violations.h"
#include "tests/common/realtime_violations_module_loader.h"

using namespace OrvaneVocliss::Testing;

namespace {

struct Counts {
    long allocations;
    long locks;
};

template <typename Make>
Counts countedWhile(Make make) {
    AudioThreadProbe::clear();
    AudioThreadProbe::start();
    make();
    AudioThreadProbe::stop();
    const Counts counts{AudioThreadProbe::allocations(), AudioThreadProbe::locks()};
    AudioThreadProbe::clear();
    return counts;
}

class AudioThreadProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!AudioThreadProbe::available())
            GTEST_SKIP() << "AddressSanitizer owns the allocator here; the probe counts nothing";
    }
};

TEST_F(AudioThreadProbeTest, SeesEveryKindMadeByTheProgram) {
    for (const RealtimeViolation& kind : realtimeViolations()) {
        const Counts counts = countedWhile(kind.make);
        EXPECT_EQ(counts.allocations, kind.allocations) << kind.name;
        EXPECT_EQ(counts.locks, kind.locks) << kind.name;
    }
}

TEST_F(AudioThreadProbeTest, SeesEveryKindMadeInsideALoadedModule) {
    const RealtimeViolationsModule module(ORVANE_REALTIME_VIOLATIONS_MODULE);
    ASSERT_EQ(module.loadError(), "");
    std::size_t index = 0;
    for (const RealtimeViolation& kind : realtimeViolations()) {
        const Counts counts = countedWhile([&] { module.make(index); });
        EXPECT_EQ(counts.allocations, kind.allocations) << kind.name;
        EXPECT_EQ(counts.locks, kind.locks) << kind.name;
        ++index;
    }
}

TEST_F(AudioThreadProbeTest, CountsOnlyTheCallingThreadWhileStarted) {
    Counts all{0, 0};
    for (const RealtimeViolation& kind : realtimeViolations()) {
        all.allocations += kind.allocations;
        all.locks += kind.locks;
    }
    const auto makeAll = [] {
        for (const RealtimeViolation& kind : realtimeViolations()) kind.make();
    };
    AudioThreadProbe::clear();
    makeAll(); // not started

    // The main thread counts while another thread makes every kind, and the
    // other way round; each sees only its own.
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    Counts workerCounts{};
    std::thread worker([&] {
        while (!go.load()) std::this_thread::yield();
        AudioThreadProbe::start();
        makeAll();
        AudioThreadProbe::stop();
        workerCounts = {AudioThreadProbe::allocations(), AudioThreadProbe::locks()};
        done = true;
    });
    AudioThreadProbe::start();
    go = true;
    while (!done.load()) std::this_thread::yield();
    AudioThreadProbe::stop();
    worker.join();
    EXPECT_EQ(AudioThreadProbe::allocations(), 0);
    EXPECT_EQ(AudioThreadProbe::locks(), 0);
    EXPECT_EQ(workerCounts.allocations, all.allocations);
    EXPECT_EQ(workerCounts.locks, all.locks);
    AudioThreadProbe::clear();
}

} // namespace
