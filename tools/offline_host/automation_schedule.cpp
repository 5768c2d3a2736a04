/*
 * Holds, per parameter ID, one optional initial value and a list of automation points sorted by
 * absolute sample, and cuts them into the points of one processing block. Points are added in any
 * order; addPoint keeps each list sorted with one point per sample. pointsForBlock emits the
 * initial values at offset 0 of the block starting at sample 0, then each point inside the block.
 * While a ramp crosses the block's end, it also emits the ramp's value at the last sample. The
 * parse methods read "ID=VALUE" and "ID@SAMPLE=VALUE" text into the same two calls.
 */
#include "tools/offline_host/automation_schedule.h"

#include <algorithm>
#include <cstdlib>

namespace OrvaneVocliss::OfflineHost {

void AutomationSchedule::setInitial(Steinberg::Vst::ParamID id, double value) {
    initial[id] = value;
}

void AutomationSchedule::addPoint(Steinberg::Vst::ParamID id, std::int64_t sample, double value) {
    auto& list = points[id];
    // Finds the first point at or after the sample; an equal sample overwrites its value instead
    // of adding a duplicate.
    auto at = std::lower_bound(list.begin(), list.end(), sample,
                               [](const Point& p, std::int64_t s) { return p.sample < s; });
    if (at != list.end() && at->sample == sample)
        at->value = value;
    else
        list.insert(at, Point{sample, value});
}

std::vector<BlockPoint> AutomationSchedule::pointsForBlock(std::int64_t blockStart,
                                                           std::int32_t numSamples) const {
    std::vector<BlockPoint> out;
    // A block of zero or negative size yields nothing, initial values included.
    if (numSamples <= 0) return out;
    if (blockStart == 0) {
        for (const auto& [id, value] : initial) out.push_back({id, 0, value});
    }
    // Block 0 of 512 samples: last = 511.
    const std::int64_t last = blockStart + numSamples - 1;
    for (const auto& [id, list] : points) {
        const Point* before = nullptr; // newest point at or before the block's last sample
        const Point* after = nullptr;  // first point beyond the block
        for (const Point& p : list) {
            if (p.sample > last) {
                after = &p;
                break;
            }
            before = &p;
            if (p.sample >= blockStart)
                out.push_back({id, static_cast<std::int32_t>(p.sample - blockStart), p.value});
        }
        // Points 100→0.0 and 1100→1.0, block 0–511: offset 100 gets 0.0, and t = (511 − 100) /
        // 1000 gives 0.411 at offset 511. In the next block (512–1023) point 100 is still
        // `before`, giving 0.923. A point exactly on the last sample is already emitted, and with
        // no later point the value is held.
        if (before && after && before->sample != last) {
            const double t = static_cast<double>(last - before->sample) /
                             static_cast<double>(after->sample - before->sample);
            out.push_back({id, numSamples - 1, before->value + (after->value - before->value) * t});
        }
    }
    return out;
}

namespace {

// Decimal only; empty text or any trailing character fails.
bool parseId(const std::string& text, Steinberg::Vst::ParamID& id) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0') return false;
    id = static_cast<Steinberg::Vst::ParamID>(v);
    return true;
}

bool parseNumber(const std::string& text, double& value) {
    char* end = nullptr;
    // value is written even on failure; callers ignore it then.
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0';
}

} // namespace

bool AutomationSchedule::parseInitial(const std::string& text) {
    const auto eq = text.find('=');
    Steinberg::Vst::ParamID id = 0;
    double value = 0.0;
    if (eq == std::string::npos || !parseId(text.substr(0, eq), id) ||
        !parseNumber(text.substr(eq + 1), value))
        return false;
    setInitial(id, value);
    return true;
}

bool AutomationSchedule::parsePoint(const std::string& text) {
    const auto at = text.find('@');
    const auto eq = text.find('=');
    Steinberg::Vst::ParamID id = 0;
    double sample = 0.0;
    double value = 0.0;
    if (at == std::string::npos || eq == std::string::npos || eq < at ||
        !parseId(text.substr(0, at), id) ||
        !parseNumber(text.substr(at + 1, eq - at - 1), sample) ||
        !parseNumber(text.substr(eq + 1), value) || sample < 0)
        return false;
    addPoint(id, static_cast<std::int64_t>(sample), value);
    return true;
}

} // namespace OrvaneVocliss::OfflineHost
