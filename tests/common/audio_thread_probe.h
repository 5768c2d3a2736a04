#pragma once
// Counts heap allocations and lock acquisitions made by the current thread
// while counting is on. Link the orvane_audio_thread_probe target to use it: it
// replaces the C allocator (malloc and its aligned and array forms), every
// operator new and the mutex, rwlock and spin lock entry points, and exports
// them so that modules the program loads with dlopen reach them too.
// Each kind is proved seen by audio_thread_probe_test with realtime_violations.
namespace OrvaneVocliss::Testing {

struct AudioThreadProbe {
    // False where AddressSanitizer owns the allocator: nothing is replaced or
    // counted there, so the counters stay at zero.
    static bool available();
    static void start();
    static void stop();
    static long allocations();
    static long locks();
    static void clear();
};

} // namespace OrvaneVocliss::Testing
