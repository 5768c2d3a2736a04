// Offline host: runs a sound file through the plug-in bundle at the file's rate
// and channel count, in host-sized blocks, and writes the result as a float WAV.
// The main job cleans its sample with it; the end-to-end tests drive it too.
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tools/offline_host/automation_schedule.h"
#include "tools/offline_host/plugin_host.h"

using OrvaneVocliss::OfflineHost::AutomationSchedule;
using OrvaneVocliss::OfflineHost::PluginHost;

namespace {

const char* const kUsage =
    "usage: vocliss_offline_host --plugin BUNDLE.vst3 --in INPUT.wav --out OUTPUT.wav\n"
    "         [--block N] [--double] [--compensate]\n"
    "         [--param ID=VALUE]... [--auto ID@SAMPLE=VALUE]...\n"
    "       vocliss_offline_host --help\n"
    "Runs a mono or stereo sound file (any format libsndfile reads) through the plug-in\n"
    "and writes the result as a float WAV. The output must not be the input file.\n"
    "  --plugin B      the plug-in bundle (a .vst3 folder)\n"
    "  --in F          the input file\n"
    "  --out F         the output file, created or replaced\n"
    "  --block N       host block size in samples (default 512)\n"
    "  --double        process 64-bit samples and write a 64-bit WAV (default 32-bit)\n"
    "  --compensate    drop the reported latency from the start, so the output lines up\n"
    "                  with the input (the input is extended by as many silent samples)\n"
    "  --param ID=V    normalized value of parameter ID from the first sample on\n"
    "  --auto ID@S=V   automation point: value V at sample S of the file; the host\n"
    "                  ramps linearly between consecutive points of one parameter\n"
    "Parameters: 100 noise reduction, 101 room reduction, 102 output, 103 monitor, 104 bypass.\n"
    "Prints latency=, tail=, rate=, channels=, frames= and output= lines.\n"
    "Exit status: 0 done, 1 a file or the bundle failed, 2 a bad command line.\n";

// Defaults hold when a flag is absent; schedule collects both the --param values and the --auto
// points.
struct Options {
    std::string plugin;
    std::string input;
    std::string output;
    int block = 512;
    bool use64Bit = false;
    bool compensate = false;
    AutomationSchedule schedule;
};

// False with `error` saying what was wrong.
bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    // A repeated --plugin, --in, --out or --block overwrites the earlier value, while each --param
    // and --auto is handed to the schedule.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // next advances i past the value it consumes, so the loop does not read that value as an
        // option; at the last argument it fails with an error naming the option.
        auto next = [&](std::string& into) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            into = argv[++i];
            return true;
        };
        std::string value;
        if (arg == "--plugin") {
            if (!next(options.plugin)) return false;
        } else if (arg == "--in") {
            if (!next(options.input)) return false;
        } else if (arg == "--out") {
            if (!next(options.output)) return false;
        } else if (arg == "--block") {
            if (!next(value)) return false;
            // atoi gives 0 for text that is not a number, which the range check then rejects; e.g.
            // "--block abc" becomes 0 and fails, while "512x" reads as 512.
            options.block = std::atoi(value.c_str());
            if (options.block < 1 || options.block > (1 << 20)) {
                error = "--block takes 1 to 1048576 samples";
                return false;
            }
        } else if (arg == "--double") {
            options.use64Bit = true;
        } else if (arg == "--compensate") {
            options.compensate = true;
        } else if (arg == "--param") {
            if (!next(value)) return false;
            if (!options.schedule.parseInitial(value)) {
                error = "--param takes ID=VALUE, not " + value;
                return false;
            }
        } else if (arg == "--auto") {
            if (!next(value)) return false;
            if (!options.schedule.parsePoint(value)) {
                error = "--auto takes ID@SAMPLE=VALUE, not " + value;
                return false;
            }
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    // Checked after the loop, so these three options may come in any order.
    if (options.plugin.empty() || options.input.empty() || options.output.empty()) {
        error = "--plugin, --in and --out are required";
        return false;
    }
    return true;
}

// Scanned before parsing, so --help or -h anywhere prints the usage and exits 0, even beside
// arguments that would not parse.
bool wantsHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    }
    return false;
}

// Exit status 1 marks file and bundle failures; command-line errors return 2 instead.
int fail(const std::string& message) {
    std::fprintf(stderr, "vocliss_offline_host: %s\n", message.c_str());
    return 1;
}

// Empty when the input can be opened for reading, else why not.
std::string inputProblem(const std::string& path) {
    // stat separates a missing path and a folder from other failures, each with its own message;
    // the fopen then shows the file can actually be read.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return "input file " + path + " does not exist";
        return "cannot read input " + path + ": " + std::strerror(errno);
    }
    if (S_ISDIR(info.st_mode)) return "input " + path + " is a folder, not a sound file";
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return "cannot read input " + path + ": " + std::strerror(errno);
    std::fclose(file);
    return {};
}

// True when writing `output` would replace `input`: the same file by its real
// path, or through another link to it.
bool sameFile(const std::string& input, const std::string& output) {
    namespace fs = std::filesystem;
    std::error_code error;
    // equivalent compares the files themselves, so a hard link or symlink to the input is caught;
    // it is tried only when the output exists, since a missing output cannot be the input.
    if (fs::exists(output, error) && fs::equivalent(input, output, error)) return true;
    // For a path that does not exist yet, weakly_canonical resolves its existing part, so
    // "dir/../in.wav" and "in.wav" compare equal; a resolution error counts as different files.
    const fs::path in = fs::weakly_canonical(input, error);
    if (error) return false;
    const fs::path out = fs::weakly_canonical(output, error);
    return !error && in == out;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    std::string argumentError;
    if (wantsHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!parseOptions(argc, argv, options, argumentError)) {
        std::fprintf(stderr, "vocliss_offline_host: %s\n%s", argumentError.c_str(), kUsage);
        return 2;
    }

    // Checked before libsndfile, whose open failure only gives a generic reason.
    const std::string problem = inputProblem(options.input);
    if (!problem.empty()) return fail(problem);
    if (sameFile(options.input, options.output))
        return fail("the output " + options.output + " is the input file; choose another output");

    SF_INFO inInfo{};
    SNDFILE* in = sf_open(options.input.c_str(), SFM_READ, &inInfo);
    if (!in)
        return fail("unsupported input format in " + options.input + ": " + sf_strerror(nullptr));
    const int channels = inInfo.channels;
    // The whole file is held as interleaved doubles, frames times channels values; e.g. 1 s of
    // stereo at 48 kHz is 96000 values.
    std::vector<double> interleaved(static_cast<size_t>(inInfo.frames) * channels);
    const sf_count_t framesRead = sf_readf_double(in, interleaved.data(), inInfo.frames);
    sf_close(in);
    if (framesRead != inInfo.frames) return fail("short read from " + options.input);
    if (channels != 1 && channels != 2)
        return fail("unsupported input format in " + options.input + ": " +
                    std::to_string(channels) +
                    " channels (only mono and stereo files are supported)");

    PluginHost host;
    std::string error;
    if (!host.load(options.plugin, error))
        return fail("cannot load the plug-in bundle " + options.plugin + ": " + error);
    // The processor runs at the file's own rate and channel count.
    if (!host.start(static_cast<double>(inInfo.samplerate), channels, options.block,
                    options.use64Bit, error))
        return fail(error);

    // Read after start, when the processor knows its rate and block size.
    const std::int64_t latency = host.latencySamples();
    // With --compensate the processed length grows by the latency and that many output samples are
    // dropped; e.g. latency 256 and 1000 frames process 1256 frames, and output frames 256 to 1255
    // become result frames 0 to 999.
    const std::int64_t skip = options.compensate ? latency : 0;
    const std::int64_t inFrames = inInfo.frames;
    const std::int64_t totalFrames = inFrames + skip;
    std::vector<double> result(static_cast<size_t>(inFrames) * channels, 0.0);

    // The last block is shorter; e.g. 1256 frames with --block 512 run as blocks of 512, 512 and
    // 232.
    for (std::int64_t start = 0; start < totalFrames; start += options.block) {
        const auto count =
            static_cast<std::int32_t>(std::min<std::int64_t>(options.block, totalFrames - start));
        for (int c = 0; c < channels; ++c) {
            for (std::int32_t j = 0; j < count; ++j) {
                const std::int64_t frame = start + j;
                // Deinterleaves channel c; frames past the file's end are fed as silence.
                const double v = frame < inFrames ? interleaved[frame * channels + c] : 0.0;
                if (options.use64Bit)
                    host.input64(c)[j] = v;
                else
                    host.input32(c)[j] = static_cast<float>(v);
            }
        }
        // Points are requested by the block's first input frame and its length, so automation
        // positions count input frames.
        if (host.process(count, options.schedule.pointsForBlock(start, count)) !=
            Steinberg::kResultOk)
            return fail("process failed at sample " + std::to_string(start));
        for (int c = 0; c < channels; ++c) {
            for (std::int32_t j = 0; j < count; ++j) {
                // Shifting back by skip discards the latency samples at the start and the padded
                // tail past the file's end.
                const std::int64_t frame = start + j - skip;
                if (frame < 0 || frame >= inFrames) continue;
                result[frame * channels + c] = options.use64Bit
                                                   ? host.output64(c)[j]
                                                   : static_cast<double>(host.output32(c)[j]);
            }
        }
    }
    // Processing ends before the file is written; the destructor does the rest of the teardown.
    host.stop();

    SF_INFO outInfo{};
    outInfo.samplerate = inInfo.samplerate;
    outInfo.channels = channels;
    // The samples are always handed over as doubles, and libsndfile stores them as 32- or 64-bit
    // float according to this format.
    outInfo.format = SF_FORMAT_WAV | (options.use64Bit ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT);
    SNDFILE* out = sf_open(options.output.c_str(), SFM_WRITE, &outInfo);
    if (!out) return fail("cannot write " + options.output + ": " + sf_strerror(nullptr));
    const sf_count_t written = sf_writef_double(out, result.data(), inFrames);
    sf_close(out);
    if (written != inFrames) return fail("short write to " + options.output);

    // Printed to stdout only on success, one key=value per line, for callers to parse.
    std::printf("latency=%lld\ntail=%u\nrate=%d\nchannels=%d\nframes=%lld\noutput=%s\n",
                static_cast<long long>(latency), host.tailSamples(), inInfo.samplerate, channels,
                static_cast<long long>(inFrames), options.output.c_str());
    return 0;
}
