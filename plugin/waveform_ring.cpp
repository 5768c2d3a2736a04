/*
 * Collects pointSamples consecutive pushes into one point by keeping a running minimum and maximum
 * of each signal, then publishes it in slot (sequence - 1) mod capacity. reset moves firstSequence
 * past the newest point, so readers see only later history. read walks from the oldest slot not
 * yet overwritten, or firstSequence if later, up to endSequence, and keeps the trailing run of
 * untorn points.
 */
#include "plugin/waveform_ring.h"

#include <cstring>

namespace OrvaneVocliss {

static_assert(std::atomic<float>::is_always_lock_free, "ring values must be lock-free");
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "ring sequences must be lock-free");

WaveformRing::WaveformRing() = default;

void WaveformRing::push(float inputMin, float inputMax, float outputMin, float outputMax,
                        float voiceMin, float voiceMax, float noiseMin, float noiseMax) {
    const float v[8] = {inputMin, inputMax, outputMin, outputMax,
                        voiceMin, voiceMax, noiseMin,  noiseMax};
    // The first push of a point copies its values. Later pushes lower the even entries, which are
    // minima, and raise the odd entries, which are maxima.
    if (accumulatedCount == 0) {
        for (int k = 0; k < 8; ++k) {
            accumulator[k] = v[k];
        }
    } else {
        for (int k = 0; k < 8; k += 2) {
            if (v[k] < accumulator[k]) {
                accumulator[k] = v[k];
            }
            if (v[k + 1] > accumulator[k + 1]) {
                accumulator[k + 1] = v[k + 1];
            }
        }
    }
    ++accumulatedCount;
    // With the default 240, a point is published on every 240th push.
    if (accumulatedCount < pointSamples.load()) {
        return;
    }
    // Sequences start at 1, so the first point goes into slot 0 with sequence 1.
    const std::uint64_t s = written;
    written = s + 1;
    WaveformSlot& slot = slots[s % kWaveformCapacity];
    slot.sequence.store(0);
    for (int k = 0; k < 8; ++k) {
        slot.values[k].store(accumulator[k]);
    }
    slot.sequence.store(s + 1);
    endSequence.store(s + 1);
    accumulatedCount = 0;
}

void WaveformRing::reset(std::uint32_t newPointSamples) {
    // Both 0 and 1 mean one push per point.
    pointSamples.store(newPointSamples <= 1 ? 1u : newPointSamples);
    // firstSequence becomes the sequence the next point will get, so read returns 0 until a new
    // point is published, because end < first.
    firstSequence.store(written + 1);
    accumulatedCount = 0;
    for (float& value : accumulator) {
        value = 0.0f;
    }
}

std::uint32_t WaveformRing::read(WaveformPoint (&out)[kWaveformCapacity], std::uint64_t& endOut,
                                 std::uint32_t& pointSamplesOut) const {
    const std::uint64_t first = firstSequence.load();
    const std::uint64_t end = endSequence.load();
    const std::uint32_t samples = pointSamples.load();
    endOut = end;
    pointSamplesOut = samples;
    if (end < first) {
        return 0;
    }
    // The slots older than this bound have been overwritten. For a capacity C and end C + 5, the
    // lower bound is 6.
    const std::uint64_t lower = end >= kWaveformCapacity ? end - (kWaveformCapacity - 1) : 1;
    std::uint32_t count = 0;
    for (std::uint64_t i = first > lower ? first : lower; i <= end; ++i) {
        const WaveformSlot& slot = slots[(i - 1) % kWaveformCapacity];
        const std::uint64_t before = slot.sequence.load();
        float v[8];
        for (int k = 0; k < 8; ++k) {
            v[k] = slot.values[k].load();
        }
        const std::uint64_t after = slot.sequence.load();
        if (before == i && after == i) {
            std::memcpy(&out[count], v, sizeof(v));
            ++count;
        } else {
            // Only a complete run ending with the newest point is returned.
            count = 0;
        }
    }
    if (firstSequence.load() != first) {
        return 0; // a reset overlapped the read
    }
    return count;
}

} // namespace OrvaneVocliss
