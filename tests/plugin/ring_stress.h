#pragma once
// Writer and reader threads on one WaveformRing: every read must return a run
// of consecutive points ending at the reported end sequence, each point intact.
// Both start behind a barrier, and the writer goes on past its count until the
// reader has read a few times, so reads overlap writes however the threads are
// scheduled.
#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>

#include "plugin/waveform_ring.h"

namespace OrvaneVocliss::Testing {

// Exact in float32 for every k below 2^22.
inline float ringCode(std::uint64_t sequence, int field) {
    return static_cast<float>(sequence % (1u << 20)) + 0.125f * static_cast<float>(field);
}

struct RingStressResult {
    std::string error; // empty when every read was consistent
    std::uint64_t reads = 0;
    std::uint64_t pointsChecked = 0;
};

// Reads the writer waits for beyond its count, if the reader started late.
constexpr std::uint64_t kMinRingReads = 16;

inline RingStressResult runRingStress(std::uint64_t pushes) {
    static WaveformRing ring; // large; kept off the stack
    ring.reset(1);            // one point per sample: every push publishes
    const std::uint64_t base = [] {
        WaveformPoint scratch[kWaveformCapacity];
        std::uint64_t end = 0;
        std::uint32_t samples = 0;
        ring.read(scratch, end, samples);
        return end;
    }();
    std::atomic<int> arrived{0};
    const auto meet = [&arrived] {
        arrived.fetch_add(1);
        while (arrived.load() < 2) std::this_thread::yield();
    };
    std::atomic<bool> done{false};
    std::atomic<bool> readerStopped{false};
    std::atomic<std::uint64_t> reads{0};
    RingStressResult result;

    std::thread reader([&] {
        static WaveformPoint points[kWaveformCapacity];
        meet();
        while (!done.load() && result.error.empty()) {
            std::uint64_t end = 0;
            std::uint32_t samples = 0;
            const std::uint32_t count = ring.read(points, end, samples);
            reads.fetch_add(1);
            if (count > kWaveformCapacity || count > end - base) {
                result.error = "point count out of range";
                break;
            }
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint64_t sequence = end - count + 1 + i;
                const float* v = &points[i].inputMin;
                for (int f = 0; f < 8; ++f) {
                    if (v[f] != ringCode(sequence, f)) {
                        std::ostringstream text;
                        text << "point " << i << " of " << count << " (sequence " << sequence
                             << ", end " << end << ") field " << f << " holds " << v[f];
                        result.error = text.str();
                        break;
                    }
                }
                ++result.pointsChecked;
            }
        }
        readerStopped.store(true);
    });

    meet();
    for (std::uint64_t n = 1;
         n <= pushes || (reads.load() < kMinRingReads && !readerStopped.load()); ++n) {
        const std::uint64_t s = base + n;
        ring.push(ringCode(s, 0), ringCode(s, 1), ringCode(s, 2), ringCode(s, 3), ringCode(s, 4),
                  ringCode(s, 5), ringCode(s, 6), ringCode(s, 7));
    }
    done.store(true);
    reader.join();
    result.reads = reads.load();
    return result;
}

} // namespace OrvaneVocliss::Testing
