#pragma once
// Parameter values and automation points over a whole file, cut into the
// per-block points a host sends: the points inside the block, and while a
// ramp runs past the block's end, the ramp's value at the block's last sample.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/offline_host/plugin_host.h"

namespace OrvaneVocliss::OfflineHost {

class AutomationSchedule {
public:
    // Value sent at the start of the first block.
    void setInitial(Steinberg::Vst::ParamID id, double value);
    // A point at an absolute sample position of the file.
    void addPoint(Steinberg::Vst::ParamID id, std::int64_t sample, double value);

    std::vector<BlockPoint> pointsForBlock(std::int64_t blockStart, std::int32_t numSamples) const;

    // "ID=VALUE" and "ID@SAMPLE=VALUE"; false for text that does not parse.
    bool parseInitial(const std::string& text);
    bool parsePoint(const std::string& text);

private:
    struct Point {
        std::int64_t sample = 0;
        double value = 0.0;
    };
    std::map<Steinberg::Vst::ParamID, double> initial;
    std::map<Steinberg::Vst::ParamID, std::vector<Point>> points; // sorted by sample
};

} // namespace OrvaneVocliss::OfflineHost
