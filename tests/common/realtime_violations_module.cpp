// A module for the allocation probe's checks: loaded with dlopen, it makes any
// entry of the realtime violations table on request, so that the allocation or
// lock happens inside a loaded module, as the plug-in's would.
#include "realtime_violations.h"

extern "C" __attribute__((visibility("default"))) void
orvaneMakeRealtimeViolation(std::size_t index) {
    const OrvaneVocliss::Testing::RealtimeViolations table =
        OrvaneVocliss::Testing::realtimeViolations();
    if (index < table.count) table.first[index].make();
}
