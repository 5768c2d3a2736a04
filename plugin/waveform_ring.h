#pragma once
// Single-writer ring of display points. The audio thread merges samples into
// points and publishes them; any other thread copies out the newest run of
// complete, consecutive points without waiting. A slot's sequence is cleared
// before its values are rewritten and set after, so a reader that sees the
// same expected sequence on both sides of the values has an untorn point.
#include <atomic>
#include <cstdint>

#include "contract/waveform_point.h"

namespace OrvaneVocliss {

struct WaveformSlot {
    std::atomic<std::uint64_t> sequence{0}; // 0 while empty or being rewritten
    std::atomic<float> values[8] = {};
};

class WaveformRing {
public:
    WaveformRing();

    // Audio thread, once per sample; the arguments are in WaveformPoint order.
    void push(float inputMin, float inputMax, float outputMin, float outputMax, float voiceMin,
              float voiceMax, float noiseMin, float noiseMax);

    // Only while nothing pushes: restarts the history after the newest point
    // and drops the point under construction. Sequences keep growing.
    void reset(std::uint32_t pointSamples);

    // Any thread but the writer. Returns the number of points written to out,
    // oldest first; the newest has sequence endSequence.
    std::uint32_t read(WaveformPoint (&out)[kWaveformCapacity], std::uint64_t& endSequence,
                       std::uint32_t& pointSamples) const;

private:
    WaveformSlot slots[kWaveformCapacity];
    std::atomic<std::uint64_t> endSequence{0};
    std::atomic<std::uint64_t> firstSequence{1};
    std::atomic<std::uint32_t> pointSamples{240};
    // Writer side only.
    std::uint64_t written = 0;
    std::uint32_t accumulatedCount = 0;
    float accumulator[8] = {};
};

} // namespace OrvaneVocliss
