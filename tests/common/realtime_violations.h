#pragma once
// Every kind of heap allocation and lock the audio thread must not make, each
// made exactly once on request. The probe's test and the soak make them in the
// program itself and inside a module loaded with dlopen
// (realtime_violations_module.cpp), to prove that the probe sees each kind
// wherever it is made.
#include <cstddef>

namespace OrvaneVocliss::Testing {

struct RealtimeViolation {
    const char* name;
    long allocations; // what one `make` adds to each of the probe's counters
    long locks;
    void (*make)();
};

struct RealtimeViolations {
    const RealtimeViolation* first;
    std::size_t count;
    const RealtimeViolation* begin() const { return first; }
    const RealtimeViolation* end() const { return first + count; }
};

// The table, in the same order in the program and in the module.
RealtimeViolations realtimeViolations();

// The module's one export: makes entry `index` of the module's own table.
using MakeRealtimeViolation = void (*)(std::size_t index);
inline constexpr const char kMakeRealtimeViolationSymbol[] = "orvaneMakeRealtimeViolation";

} // namespace OrvaneVocliss::Testing
