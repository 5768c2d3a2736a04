#pragma once
// Sample-accurate reading of the host's parameter queues within one block.
// Ids 100..102 ramp linearly toward their next point; 103 and 104 switch
// exactly at their points.
#include <atomic>
#include <cstdint>

#include "contract/parameter_ids.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace OrvaneVocliss {

struct ParameterCursor {
    Steinberg::Vst::IParamValueQueue* queue = nullptr; // null when absent or used up
    std::int32_t nextIndex = 0;
    std::int32_t nextOffset = INT32_MAX; // offset of the pending point
    double nextValue = 0.0;              // as the host delivered it
    std::int32_t lastOffset = -1;
    double lastValue = 0.0; // clamped

    // Reads the queue's next point, or marks the cursor used up.
    void advance();
};

// Applies every pending point at or before `offset` and stores the ramped
// values of ids 100..102 for that offset. `values` is indexed by id - 100.
void applyParameterChanges(ParameterCursor (&cursors)[kParameterCount],
                           std::atomic<double> (&values)[kParameterCount], std::int32_t offset);

} // namespace OrvaneVocliss
