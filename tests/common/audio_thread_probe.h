#pragma once
// Counts heap allocations (operator new and the C allocator) and mutex locks
// made by the current thread while counting is on. Link audio_thread_probe.cpp
// into a test executable to use it: it replaces the allocator entry points.
namespace OrvaneVocliss::Testing {

struct AudioThreadProbe {
    static void start();
    static void stop();
    static long allocations();
    static long locks();
    static void clear();
};

} // namespace OrvaneVocliss::Testing
