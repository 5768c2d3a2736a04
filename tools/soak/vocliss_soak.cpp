// Long run of the plug-in bundle through the offline host: a voice-like signal
// with noise, room tails and changing automation at 44.1, 48 and 96 kHz, checking
// that the output stays finite and bounded, the latency never changes, the audio
// path never allocates or locks, and the resident memory stays flat.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/audio_thread_probe.h"
#include "tests/common/realtime_violations.h"
#include "tests/common/realtime_violations_module_loader.h"
#include "tools/offline_host/automation_schedule.h"
#include "tools/offline_host/plugin_host.h"

using OrvaneVocliss::OfflineHost::AutomationSchedule;
using OrvaneVocliss::OfflineHost::BlockPoint;
using OrvaneVocliss::OfflineHost::PluginHost;
using OrvaneVocliss::Testing::AudioThreadProbe;
using OrvaneVocliss::Testing::RealtimeViolation;
using OrvaneVocliss::Testing::RealtimeViolationsModule;

namespace {

const char* const kUsage =
    "usage: vocliss_soak --plugin BUNDLE.vst3 [--seconds S] [--seed N]\n"
    "  --seconds S   seconds of audio at each of 44.1, 48 and 96 kHz (default 3600)\n"
    "  --seed N      seed of the signal and automation generator (default 1)\n"
    "Prints one line per rate and a summary; exits 1 when a check fails.\n";

// Output limit: the input stays within +-1, the gain adds at most 12 dB, and
// the removed-sound monitor is input minus processed voice.
constexpr double kOutputLimit = 16.0;
// Resident memory may grow this much after the warm-up of a rate.
constexpr long kRssAllowanceKb = 1024;
// Resident memory is sampled every this many seconds of audio.
constexpr int kRssStepSeconds = 30;
// Host blocks vary in size up to this many samples.
constexpr int kMaxBlock = 4096;
// Automation is planned in windows of this many seconds.
constexpr int kWindowSeconds = 10;

struct Random {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33);
    }
    double uniform() { return next() / 2147483648.0; } // [0, 1)
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

long residentKb() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long pages = 0;
    long resident = 0;
    const int read = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return read == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// A voice-like source: a gliding harmonic tone in syllables, a noise floor, a
// crude room tail (a decaying feedback delay) and now and then a loud burst.
class Source {
public:
    Source(double rate, std::uint64_t seed)
        : rate(rate), random{seed}, tail(static_cast<std::size_t>(rate * 0.05)) {}

    double next() {
        const double t = static_cast<double>(position++) / rate;
        const double syllable = std::fmod(t, 0.37) < 0.25 ? 1.0 : 0.0;
        const double pitch = 140.0 + 40.0 * std::sin(2.0 * M_PI * 0.3 * t);
        phase += 2.0 * M_PI * pitch / rate;
        if (phase > 2.0 * M_PI) phase -= 2.0 * M_PI;
        double voice = 0.0;
        for (int h = 1; h <= 6; ++h) voice += std::sin(h * phase) / h;
        voice *= 0.15 * syllable;
        const double noise = 0.02 * (random.uniform() * 2.0 - 1.0);
        double burst = 0.0;
        if (random.below(static_cast<int>(rate) * 20) == 0)
            burstLeft = static_cast<int>(rate * 0.01);
        if (burstLeft > 0) {
            --burstLeft;
            burst = random.uniform() * 1.6 - 0.8;
        }
        const double dry = voice + noise + burst;
        double& slot = tail[tailIndex];
        const double wet = dry + 0.6 * slot;
        slot = wet;
        tailIndex = (tailIndex + 1) % tail.size();
        return std::clamp(wet * 0.5, -1.0, 1.0);
    }

private:
    double rate;
    Random random;
    std::vector<double> tail;
    std::size_t tailIndex = 0;
    std::int64_t position = 0;
    double phase = 0.0;
    int burstLeft = 0;
};

// Random ramps and switches over one window, as a host's automation lanes.
void planWindow(AutomationSchedule& schedule, std::int64_t start, std::int64_t length,
                Random& random) {
    for (Steinberg::Vst::ParamID id = 100; id <= 104; ++id) {
        const int points = random.below(4);
        for (int p = 0; p < points; ++p) {
            const std::int64_t at = start + static_cast<std::int64_t>(random.uniform() * length);
            double value = random.uniform();
            if (id == 103)
                value = random.below(3) * 0.5;
            else if (id == 104)
                value = random.below(8) == 0 ? 1.0 : 0.0;
            schedule.addPoint(id, at, value);
        }
    }
}

struct RateRun {
    double rate;
    int channels;
    bool use64Bit;
};

struct RateResult {
    bool ok = true;
    double seconds = 0.0;
    double wallSeconds = 0.0;
    std::uint32_t latency = 0;
    long latencyChanges = 0;
    long nonFinite = 0;
    long overLimit = 0;
    long failedBlocks = 0;
    long allocations = 0;
    long locks = 0;
    double outputPeak = 0.0;
    bool rssMeasured = false; // a sample after the warm-up, before the end
    double warmUpSeconds = 0.0;
    long rssStartKb = 0;
    long rssEndKb = 0;
    long rssMaxKb = 0;
};

template <typename Sample>
void fillInput(PluginHost& host, Source& left, Source& right, int count) {
    for (int i = 0; i < count; ++i) {
        const double l = left.next();
        const double r = right.next();
        if constexpr (sizeof(Sample) == 4) {
            host.input32(0)[i] = static_cast<float>(l);
            if (host.channels() > 1) host.input32(1)[i] = static_cast<float>(r);
        } else {
            host.input64(0)[i] = l;
            if (host.channels() > 1) host.input64(1)[i] = r;
        }
    }
}

void checkOutput(const PluginHost& host, bool use64Bit, int count, RateResult& result) {
    for (int c = 0; c < host.channels(); ++c) {
        for (int i = 0; i < count; ++i) {
            const double v = use64Bit ? host.output64(c)[i] : host.output32(c)[i];
            if (!std::isfinite(v)) {
                ++result.nonFinite;
                continue;
            }
            result.outputPeak = std::max(result.outputPeak, std::fabs(v));
            if (std::fabs(v) > kOutputLimit) ++result.overLimit;
        }
    }
}

RateResult soakRate(PluginHost& host, const RateRun& run, double seconds, std::uint64_t seed) {
    RateResult result;
    std::string error;
    if (!host.start(run.rate, run.channels, kMaxBlock, run.use64Bit, error)) {
        std::fprintf(stderr, "soak: %g Hz: %s\n", run.rate, error.c_str());
        result.ok = false;
        return result;
    }
    result.latency = host.latencySamples();
    Random random{seed * 7919 + static_cast<std::uint64_t>(run.rate)};
    Source left(run.rate, seed * 2 + 1);
    Source right(run.rate, seed * 2 + 2);

    // The SDK's parameter queues grow on first use: fill every queue with more
    // points than a block ever carries once, outside the counted region.
    {
        std::vector<BlockPoint> warm;
        for (Steinberg::Vst::ParamID id = 100; id <= 104; ++id)
            for (int p = 0; p < 64; ++p) warm.push_back({id, p, 0.5});
        host.process(0, warm);
    }

    const std::int64_t total = static_cast<std::int64_t>(seconds * run.rate);
    const std::int64_t window = static_cast<std::int64_t>(kWindowSeconds * run.rate);
    const std::int64_t warmUp =
        std::min<std::int64_t>(total / 20, static_cast<std::int64_t>(60 * run.rate));
    result.warmUpSeconds = static_cast<double>(warmUp) / run.rate;
    const auto began = std::chrono::steady_clock::now();
    AutomationSchedule schedule;
    std::int64_t windowStart = -1;
    std::int64_t position = 0;
    std::int64_t nextSample = 0;
    while (position < total) {
        if (position / window != windowStart) {
            windowStart = position / window;
            schedule = AutomationSchedule();
            planWindow(schedule, windowStart * window, window, random);
        }
        // Block sizes as hosts use them, now and then an odd one.
        static const int kSizes[] = {32, 64, 128, 256, 441, 480, 512, 1024, 2048, 4096, 1, 777};
        int block = kSizes[random.below(static_cast<int>(std::size(kSizes)))];
        block = static_cast<int>(std::min<std::int64_t>(block, total - position));
        if (run.use64Bit)
            fillInput<double>(host, left, right, block);
        else
            fillInput<float>(host, left, right, block);
        // Points outside the counted region: the schedule builds a vector.
        const std::vector<BlockPoint> points = schedule.pointsForBlock(position, block);

        AudioThreadProbe::start();
        const Steinberg::tresult processed = host.process(block, points);
        AudioThreadProbe::stop();
        if (processed != Steinberg::kResultOk) ++result.failedBlocks;
        checkOutput(host, run.use64Bit, block, result);
        if (host.latencySamples() != result.latency) ++result.latencyChanges;
        position += block;

        if (position >= nextSample) {
            nextSample = position + static_cast<std::int64_t>(run.rate * kRssStepSeconds);
            const long rss = residentKb();
            // The first sample after the warm-up is the reference; one taken
            // at the very end would only compare the end with itself.
            if (position >= warmUp && position < total && !result.rssMeasured) {
                result.rssMeasured = true;
                result.rssStartKb = rss;
            }
            if (result.rssMeasured) result.rssMaxKb = std::max(result.rssMaxKb, rss);
        }
    }
    result.rssEndKb = residentKb();
    if (result.rssMeasured) result.rssMaxKb = std::max(result.rssMaxKb, result.rssEndKb);
    result.allocations = AudioThreadProbe::allocations();
    result.locks = AudioThreadProbe::locks();
    AudioThreadProbe::clear();
    host.stop();
    result.seconds = static_cast<double>(position) / run.rate;
    result.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Unmeasured, the resident memory neither passes nor fails: the line says so.
    const bool rssFlat =
        !result.rssMeasured || result.rssMaxKb - result.rssStartKb <= kRssAllowanceKb;
    result.ok = result.latencyChanges == 0 && result.nonFinite == 0 && result.overLimit == 0 &&
                result.failedBlocks == 0 && result.allocations == 0 && result.locks == 0 && rssFlat;
    return result;
}

// The resident memory fields of a rate's line.
std::string residentText(const RateResult& r) {
    char text[160];
    if (r.rssMeasured)
        std::snprintf(text, sizeof(text), "rss_kb_after_warmup=%ld rss_kb_end=%ld rss_kb_max=%ld",
                      r.rssStartKb, r.rssEndKb, r.rssMaxKb);
    else
        std::snprintf(text, sizeof(text),
                      "rss=not measured (no sample in the %d s steps after the %.1f s warm-up)",
                      kRssStepSeconds, r.warmUpSeconds);
    return text;
}

// The counters must see what the audio path would do wrong, including inside
// the loaded module: its preparation allocates.
bool probeSeesTheModulesAllocations(PluginHost& host) {
    std::string error;
    AudioThreadProbe::clear();
    AudioThreadProbe::start();
    // Same block size as the runs: the host keeps its buffers while the layout stays.
    const bool started = host.start(48000.0, 2, kMaxBlock, false, error);
    AudioThreadProbe::stop();
    host.stop();
    const long seen = AudioThreadProbe::allocations();
    AudioThreadProbe::clear();
    return started && seen > 0;
}

// The plug-in's start takes no lock to show, so a small module loaded the same
// way makes every kind of allocation and lock: each must reach the counters.
// Returns the kinds that do not (or why the check could not run).
std::string kindsTheProbeMisses() {
    const RealtimeViolationsModule module(ORVANE_REALTIME_VIOLATIONS_MODULE);
    if (!module.loadError().empty()) return module.loadError();
    std::string missed;
    std::size_t index = 0;
    for (const RealtimeViolation& kind : OrvaneVocliss::Testing::realtimeViolations()) {
        AudioThreadProbe::clear();
        AudioThreadProbe::start();
        module.make(index++);
        AudioThreadProbe::stop();
        if (AudioThreadProbe::allocations() != kind.allocations ||
            AudioThreadProbe::locks() != kind.locks)
            missed += std::string(missed.empty() ? "" : ", ") + kind.name;
    }
    AudioThreadProbe::clear();
    return missed;
}

} // namespace

int main(int argc, char** argv) {
    std::string plugin;
    double seconds = 3600.0;
    std::uint64_t seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--plugin" && i + 1 < argc) {
            plugin = argv[++i];
        } else if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (arg == "--seed" && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (plugin.empty() || !(seconds > 0.0)) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    PluginHost host;
    std::string error;
    if (!host.load(plugin, error)) {
        std::fprintf(stderr, "soak: cannot load %s: %s\n", plugin.c_str(), error.c_str());
        return 1;
    }
    if (!probeSeesTheModulesAllocations(host)) {
        std::fputs("soak: the allocation counter does not see the module's allocations\n", stderr);
        return 1;
    }
    const std::string missed = kindsTheProbeMisses();
    if (!missed.empty()) {
        std::fprintf(stderr, "soak: the counters miss what a loaded module makes: %s\n",
                     missed.c_str());
        return 1;
    }

    const RateRun runs[] = {{44100.0, 2, false}, {48000.0, 2, true}, {96000.0, 1, false}};
    bool ok = true;
    int rssUnmeasured = 0;
    for (const RateRun& run : runs) {
        const RateResult r = soakRate(host, run, seconds, seed);
        std::printf("rate=%g channels=%d bits=%d audio_s=%.0f wall_s=%.1f speed=%.1fx latency=%u "
                    "latency_changes=%ld failed_blocks=%ld non_finite=%ld over_limit=%ld peak=%.4f "
                    "allocations=%ld locks=%ld %s %s\n",
                    run.rate, run.channels, run.use64Bit ? 64 : 32, r.seconds, r.wallSeconds,
                    r.wallSeconds > 0 ? r.seconds / r.wallSeconds : 0.0, r.latency,
                    r.latencyChanges, r.failedBlocks, r.nonFinite, r.overLimit, r.outputPeak,
                    r.allocations, r.locks, residentText(r).c_str(), r.ok ? "ok" : "FAILED");
        std::fflush(stdout);
        ok = ok && r.ok;
        if (!r.rssMeasured) ++rssUnmeasured;
    }
    if (rssUnmeasured > 0)
        std::printf("soak: %s; resident memory not measured at %d of %zu rates (runs too short)\n",
                    ok ? "passed" : "FAILED", rssUnmeasured, std::size(runs));
    else
        std::printf("soak: %s\n", ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}
