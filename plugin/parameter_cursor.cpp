/*
 * Tracks one cursor per parameter over the host's point queues and applies their points in sample
 * order up to a given offset. advance() loads the next point of a queue, or sets the offset to
 * INT32_MAX and nulls the queue once the points run out or a read fails. applyParameterChanges
 * consumes every point due by the offset, clamps it into 0..1 and publishes it, then interpolates
 * the first three parameters toward their pending point.
 */
#include "plugin/parameter_cursor.h"

#include <cmath>

namespace OrvaneVocliss {

namespace {
// Ramped ids; the others step.
constexpr int kRampedParameters = 3;

// A NaN fails both tests and becomes 0.0, so no stored value ever leaves 0..1.
double clampUnit(double v) {
    if (v > 1.0) {
        return 1.0;
    }
    return v >= 0.0 ? v : 0.0;
}
} // namespace

void ParameterCursor::advance() {
    if (queue != nullptr && nextIndex < queue->getPointCount()) {
        const std::int32_t index = nextIndex++;
        Steinberg::int32 offset = 0;
        Steinberg::Vst::ParamValue value = 0.0;
        if (queue->getPoint(index, offset, value) == Steinberg::kResultOk) {
            nextOffset = offset;
            nextValue = value;
            return;
        }
    }
    // INT32_MAX never satisfies nextOffset <= offset, which ends the while loop for a used-up
    // cursor.
    nextOffset = INT32_MAX;
    queue = nullptr;
}

void applyParameterChanges(ParameterCursor (&cursors)[kParameterCount],
                           std::atomic<double> (&values)[kParameterCount], std::int32_t offset) {
    for (int k = 0; k < kParameterCount; ++k) {
        ParameterCursor& c = cursors[k];
        while (c.queue != nullptr && c.nextOffset <= offset) {
            // A non-finite point is dropped; its offset still ended a chunk.
            if (std::isfinite(c.nextValue)) {
                c.lastOffset = c.nextOffset;
                c.lastValue = clampUnit(c.nextValue);
                values[k].store(c.lastValue, std::memory_order_release);
            }
            c.advance();
        }
        if (k < kRampedParameters && c.queue != nullptr && std::isfinite(c.nextValue)) {
            // Widened so that far-apart host offsets cannot overflow.
            const double done = static_cast<double>(std::int64_t{offset} - c.lastOffset);
            const double span = static_cast<double>(std::int64_t{c.nextOffset} - c.lastOffset);
            const double target = clampUnit(c.nextValue);
            // Worked example: last point 0.2 at offset 0 and next point 0.6 at offset 100; at
            // offset 50 this stores 0.2 + 0.4 * 50 / 100 = 0.4.
            values[k].store(c.lastValue + (target - c.lastValue) * done / span,
                            std::memory_order_release);
        }
    }
}

} // namespace OrvaneVocliss
