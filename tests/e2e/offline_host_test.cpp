// Whole files through the built bundle with the offline host tool, checked
// against what a listener would expect: the original monitor is the input
// delayed by the reported latency, bypass glides to that aligned input, and a
// noise-reduction ramp takes effect inside the block that carries it.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Holds one sound file in memory: its rate, channel count, libsndfile format word and interleaved
// samples. Samples are read and written as doubles, whatever the file's own sample type.
struct Audio {
    int rate = 0;
    int channels = 0;
    int format = 0;
    std::vector<double> samples; // interleaved
    // Frames are samples divided by channels; zero channels gives zero frames instead of a
    // division by zero.
    std::int64_t frames() const {
        return channels ? static_cast<std::int64_t>(samples.size()) / channels : 0;
    }
    // Interleaved index: frame 10, channel 1 of a stereo file is samples[21].
    double at(std::int64_t frame, int channel) const { return samples[frame * channels + channel]; }
};

// Writes with the audio's own format; returns true only if every frame was written.
bool writeWav(const std::string& path, const Audio& audio) {
    SF_INFO info{};
    info.samplerate = audio.rate;
    info.channels = audio.channels;
    info.format = audio.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    const sf_count_t written = sf_writef_double(file, audio.samples.data(), audio.frames());
    sf_close(file);
    return written == audio.frames();
}

// Replaces the audio's rate, channels, format and samples with the file's. It returns false if the
// file won't open or if fewer frames come back than the header reports.
bool readWav(const std::string& path, Audio& audio) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return false;
    audio.rate = info.samplerate;
    audio.channels = info.channels;
    audio.format = info.format;
    audio.samples.assign(static_cast<size_t>(info.frames * info.channels), 0.0);
    const sf_count_t read = sf_readf_double(file, audio.samples.data(), info.frames);
    sf_close(file);
    return read == info.frames;
}

struct ToolRun {
    // Stays -1 when popen fails or the tool does not exit normally, so such a run never matches an
    // expected exit code.
    int exitCode = -1;
    std::string output;
    // Stays -1 when the output has no "latency=" text; tests that need the latency first assert
    // that it is positive.
    long latency = -1;
};

// Runs the tool with exactly `arguments`, stdout and stderr together.
ToolRun runToolAlone(const std::string& arguments) {
    // The tool path is quoted so a path with spaces survives the shell, and 2>&1 lets tests find
    // error messages in the same text.
    const std::string command =
        std::string("\"") + ORVANE_OFFLINE_HOST + "\" " + arguments + " 2>&1";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), pipe)) run.output += buffer;
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Only the first "latency=" is read: strtol parses the digits after its 8 characters, so
    // "latency=2720" gives 2720.
    const auto at = run.output.find("latency=");
    if (at != std::string::npos)
        run.latency = std::strtol(run.output.c_str() + at + 8, nullptr, 10);
    return run;
}

// Runs the tool on the built bundle; a later --plugin in `arguments` wins.
ToolRun runTool(const std::string& arguments) {
    return runToolAlone(std::string("--plugin \"") + ORVANE_BUNDLE_PATH + "\" " + arguments);
}

// Creates the data folder on every call, so any test can write its files first.
std::string dataPath(const std::string& name) {
    fs::create_directories(ORVANE_E2E_DATA);
    return std::string(ORVANE_E2E_DATA) + "/" + name;
}

// Root mean square of x over the half-open range from to to. The indexes point into the
// interleaved samples, which equal frames for the mono files used here. An empty or reversed range
// gives 0.
double rms(const std::vector<double>& x, std::int64_t from, std::int64_t to) {
    double sum = 0.0;
    for (std::int64_t i = from; i < to; ++i) sum += x[i] * x[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// Computes a - b sample by sample over a's length, so b must hold at least as many samples as a.
std::vector<double> difference(const Audio& a, const Audio& b) {
    std::vector<double> d(a.samples.size());
    for (size_t i = 0; i < d.size(); ++i) d[i] = a.samples[i] - b.samples[i];
    return d;
}

// --- "原音" monitor: output equals the input delayed by the reported latency ---

struct DelayCase {
    int rate;
    int channels;
    bool use64Bit;
    int block;
};

class OriginalMonitorTest : public ::testing::TestWithParam<DelayCase> {};

TEST_P(OriginalMonitorTest, OutputIsTheInputDelayedByTheReportedLatency) {
    const DelayCase c = GetParam();
    const std::string stem = "delay_" + std::to_string(c.rate) + "_" + std::to_string(c.channels) +
                             (c.use64Bit ? "_64" : "_32");
    Audio in;
    in.rate = c.rate;
    in.channels = c.channels;
    in.format = SF_FORMAT_WAV | (c.use64Bit ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT);
    // Three quarters of a second: 36000 frames at 48 kHz, 33075 at 44.1 kHz and 72000 at 96 kHz,
    // each longer than the latency, as the check below requires.
    const std::int64_t frames = c.rate * 3 / 4;
    // Seeding from rate and channels gives each case the same noise on every run.
    std::mt19937 rng(static_cast<unsigned>(c.rate + c.channels));
    std::uniform_real_distribution<double> uniform(-0.9, 0.9);
    for (std::int64_t i = 0; i < frames * c.channels; ++i) {
        const double v = uniform(rng);
        // In 32-bit cases the value is rounded to float first, so the file holds exactly what is
        // pushed here and the comparison below can be exact.
        in.samples.push_back(c.use64Bit ? v : static_cast<double>(static_cast<float>(v)));
    }
    ASSERT_TRUE(writeWav(dataPath(stem + "_in.wav"), in));

    const ToolRun run =
        runTool("--in \"" + dataPath(stem + "_in.wav") + "\" --out \"" +
                dataPath(stem + "_out.wav") + "\" --block " + std::to_string(c.block) +
                " --param 103=1" + (c.use64Bit ? " --double" : ""));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_GT(run.latency, 0) << run.output;
    // Only the 48 kHz latency is pinned to a number; the other rates just need a positive latency
    // shorter than the file.
    if (c.rate == 48000) {
        EXPECT_EQ(run.latency, 2720);
    }
    ASSERT_LT(run.latency, frames);

    Audio out;
    ASSERT_TRUE(readWav(dataPath(stem + "_out.wav"), out));
    // The tool must keep the input's length, rate, channel count and sample type.
    ASSERT_EQ(out.frames(), frames);
    ASSERT_EQ(out.channels, c.channels);
    EXPECT_EQ(out.rate, c.rate);
    EXPECT_EQ(out.format & SF_FORMAT_SUBMASK, c.use64Bit ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT);

    // Samples travel as float32 inside the plug-in, so a 64-bit input comes back rounded.
    std::int64_t mismatches = 0;
    // Expected frame n is silence for the first latency frames, then input frame n - latency
    // rounded to float. For example, at 48 kHz output frame 2720 must equal input frame 0.
    for (std::int64_t n = 0; n < frames; ++n) {
        for (int ch = 0; ch < c.channels; ++ch) {
            const double expected =
                n < run.latency
                    ? 0.0
                    : static_cast<double>(static_cast<float>(in.at(n - run.latency, ch)));
            // Every mismatch is counted, but only the first five are reported, so one shift error
            // cannot flood the log.
            if (out.at(n, ch) != expected && ++mismatches <= 5) {
                ADD_FAILURE() << "frame " << n << " channel " << ch << ": " << out.at(n, ch)
                              << " != " << expected;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// The cases cover three rates, mono and stereo, and both sample sizes. Block sizes run from 1 to
// 4096, including sizes such as 333 and 777 that do not divide the file.
INSTANTIATE_TEST_SUITE_P(
    RatesLayoutsAndSampleSizes, OriginalMonitorTest,
    ::testing::Values(DelayCase{48000, 1, false, 512}, DelayCase{48000, 2, true, 333},
                      DelayCase{48000, 2, false, 1}, DelayCase{48000, 1, true, 4096},
                      DelayCase{44100, 1, false, 441}, DelayCase{44100, 2, false, 512},
                      DelayCase{44100, 1, true, 256}, DelayCase{44100, 2, true, 1000},
                      DelayCase{96000, 1, false, 960}, DelayCase{96000, 2, false, 512},
                      DelayCase{96000, 1, true, 777}, DelayCase{96000, 2, true, 2048}),
    [](const ::testing::TestParamInfo<DelayCase>& info) {
        // Case names read like 48000Hz_stereo_64bit_block333.
        return std::to_string(info.param.rate) + "Hz_" +
               (info.param.channels == 1 ? "mono_" : "stereo_") +
               (info.param.use64Bit ? "64bit_" : "32bit_") + "block" +
               std::to_string(info.param.block);
    });

// --- Noisy voice: spoken with espeak-ng, resampled by sox, noise added here ---

class NoisyVoiceTest : public ::testing::Test {
protected:
    // Set-up installs both tools: a machine without them fails here rather
    // than passing without having listened.
    static void SetUpTestSuite() {
        // A configured path that is empty or contains NOTFOUND counts as missing.
        const std::string espeak = ORVANE_ESPEAK;
        const std::string sox = ORVANE_SOX;
        if (espeak.empty() || espeak.find("NOTFOUND") != std::string::npos || sox.empty() ||
            sox.find("NOTFOUND") != std::string::npos) {
            problem = "espeak-ng or sox was not found when the build was configured";
            return;
        }
        const std::string spoken = dataPath("voice_spoken.wav");
        const std::string resampled = dataPath("voice_48k.wav");
        // espeak-ng speaks the sentence at 150 words a minute. sox then converts it to 48 kHz mono
        // 32-bit float, with 0.25 s of silence before it and 0.5 s after.
        const std::string command =
            "\"" + espeak + "\" -v en -s 150 -w \"" + spoken +
            "\" \"The quick brown fox jumps over the lazy dog near the quiet river bank.\" && \"" +
            sox + "\" \"" + spoken + "\" -r 48000 -c 1 -b 32 -e floating-point \"" + resampled +
            "\" pad 0.25 0.5";
        // Each failure stores a reason instead of failing here, and SetUp then reports it for
        // every test in the suite.
        if (std::system(command.c_str()) != 0) {
            problem = "espeak-ng or sox failed: " + command;
            return;
        }
        Audio voice;
        // At least 96000 frames, 2 s at 48 kHz, so the one-second switch and the windows after it
        // lie inside the file.
        if (!readWav(resampled, voice) || voice.frames() < 96000) {
            problem = "the spoken sentence is missing or shorter than 2 s: " + resampled;
            return;
        }
        // Broadband noise and a hum, about 20 dB below the voice.
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0.0, 0.02);
        for (std::int64_t n = 0; n < voice.frames(); ++n) {
            const double hum =
                0.02 * std::sin(2.0 * M_PI * 50.0 * static_cast<double>(n) / 48000.0);
            // The voice is halved, then noise with standard deviation 0.02 and a 50 Hz hum of
            // amplitude 0.02 are added, and the sum is rounded to float as the file stores it.
            // Indexing samples by frame works because sox made the file mono.
            voice.samples[n] = static_cast<float>(0.5 * voice.samples[n] + noise(rng) + hum);
        }
        voice.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        if (!writeWav(dataPath("noisy_voice.wav"), voice)) {
            problem = "cannot write " + dataPath("noisy_voice.wav");
            return;
        }
        frames = voice.frames();
    }

    void SetUp() override {
        ASSERT_TRUE(problem.empty()) << problem << " (scripts/setup.sh installs espeak-ng and sox)";
    }

    // Renders the noisy voice with the given arguments and keeps that run's latency. Each render
    // overwrites latency, so a check after several renders sees the last one.
    Audio render(const std::string& name, const std::string& arguments) {
        const ToolRun run = runTool("--in \"" + dataPath("noisy_voice.wav") + "\" --out \"" +
                                    dataPath(name) + "\" " + arguments);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        latency = run.latency;
        Audio out;
        EXPECT_TRUE(readWav(dataPath(name), out));
        return out;
    }

    static inline std::string problem;
    static inline std::int64_t frames = 0;
    long latency = -1;
};

TEST_F(NoisyVoiceTest, BypassGlidesToTheAlignedInput) {
    Audio in;
    ASSERT_TRUE(readWav(dataPath("noisy_voice.wav"), in));
    // The bypass switch lands at sample 48000, one second in.
    const std::int64_t switchAt = 48000;
    const Audio processed = render("bypass_off.wav", "--block 512");
    // --auto 104@48000=1 moves parameter 104 to 1 at sample 48000; the other render leaves it at
    // its default.
    const Audio bypassed = render("bypass_on.wav", "--block 512 --auto 104@48000=1");
    ASSERT_EQ(latency, 2720);
    ASSERT_EQ(bypassed.frames(), in.frames());

    // Before the switch nothing differs.
    const std::vector<double> beforeDiff = difference(bypassed, processed);
    EXPECT_LT(rms(beforeDiff, 0, switchAt), 1e-7);

    // From the switch on the processed voice's weight decays by (1 - c) per sample,
    // c the 20 ms smoothing coefficient, toward the input delayed by the latency.
    const double c = 1.0 - std::exp(-1.0 / (48000.0 * 0.02));
    double worst = 0.0;
    double gap = 0.0;
    for (std::int64_t k = 0; switchAt + k < in.frames(); ++k) {
        const std::int64_t n = switchAt + k;
        // n is at least 48000, well above the 2720 latency, so n - latency never goes below zero.
        const double aligned = static_cast<float>(in.at(n - latency, 0));
        const double weight = std::pow(1.0 - c, static_cast<double>(k + 1));
        const double expected = aligned + weight * (processed.at(n, 0) - aligned);
        worst = std::max(worst, std::abs(bypassed.at(n, 0) - expected));
        // Only the first 480 samples (10 ms) feed the gap check, while the output is still mostly
        // the processed voice.
        if (k < 480) gap = std::max(gap, std::abs(processed.at(n, 0) - aligned));
    }
    EXPECT_LT(worst, 1e-4);
    EXPECT_GT(gap, 1e-2) << "processed and aligned input must differ for the glide to show";

    // Half a second after the switch only the aligned input is left. The float32
    // glide of the input's weight settles within (1 - c) / c ulps of 1, about 3e-5.
    double late = 0.0;
    // From 24000 samples after the switch, the processed weight is about exp(-25), far below the
    // tolerance, so only the aligned input and float rounding remain.
    for (std::int64_t n = switchAt + 24000; n < in.frames(); ++n) {
        const double aligned = static_cast<float>(in.at(n - latency, 0));
        // The allowance scales with the aligned sample's size, 4e-5 times its magnitude, just
        // above the settled error stated above.
        late = std::max(late, std::abs(bypassed.at(n, 0) - aligned) - 4e-5 * std::abs(aligned));
    }
    EXPECT_LT(late, 1e-7);
}

TEST_F(NoisyVoiceTest, NoiseReductionRampChangesTheSoundInsideOneBlock) {
    // Block 2 (samples 24000..47999) carries the whole ramp from 0 to 1.
    const Audio none = render("ramp_none.wav", "--block 24000 --param 100=0");
    const Audio full = render("ramp_full.wav", "--block 24000 --param 100=1");
    const Audio ramp =
        render("ramp.wav", "--block 24000 --param 100=0 --auto 100@24000=0 --auto 100@47999=1");
    ASSERT_EQ(latency, 2720);
    // The late window ends at 48000 + latency, 50720 frames, so the output must be at least that
    // long.
    ASSERT_GE(ramp.frames(), 48000 + latency);

    const std::vector<double> toNone = difference(ramp, none);
    const std::vector<double> toFull = difference(ramp, full);
    const std::vector<double> noneToFull = difference(none, full);
    // Before sample 24000 the ramp and none renders must be exactly identical, not just close.
    EXPECT_EQ(rms(toNone, 0, 24000), 0.0) << "nothing changes before the ramp's block";

    // Output windows that show the block's first and last tenth.
    const std::int64_t early = 24000 + latency;
    const std::int64_t late = 48000 + latency - 2400;
    // Both windows must show a real difference between parameter 100 at 0 and at 1, or the
    // comparisons below would prove nothing.
    ASSERT_GT(rms(noneToFull, early, early + 2400), 1e-3);
    ASSERT_GT(rms(noneToFull, late, late + 2400), 1e-3);
    // Early in the block the ramp must sound closer to 0 and late in the block closer to 1. The
    // last check requires the late output to stay at least a quarter of the full difference away
    // from 0, so the ramp must reach its end inside the block.
    EXPECT_LT(rms(toNone, early, early + 2400), rms(toFull, early, early + 2400));
    EXPECT_LT(rms(toFull, late, late + 2400), rms(toNone, late, late + 2400));
    EXPECT_GT(rms(toNone, late, late + 2400), 0.25 * rms(noneToFull, late, late + 2400));
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

TEST(OfflineHostTool, HelpDescribesTheUsage) {
    // No --plugin is passed, so the help text has to work before any bundle is named.
    const ToolRun help = runToolAlone("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("usage: vocliss_offline_host --plugin"), std::string::npos)
        << help.output;
    EXPECT_NE(help.output.find("Exit status"), std::string::npos);
}

TEST(OfflineHostTool, RejectsBadCommandLinesAndFilesWithAReason) {
    Audio mono;
    mono.rate = 48000;
    mono.channels = 1;
    mono.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // A 480-frame silent mono file serves as the valid input for the cases that fail later on.
    mono.samples.assign(480, 0.0);
    const std::string input = dataPath("reject_in.wav");
    ASSERT_TRUE(writeWav(input, mono));
    Audio surround = mono;
    surround.channels = 3;
    surround.samples.assign(3 * 480, 0.0);
    ASSERT_TRUE(writeWav(dataPath("three_channels.wav"), surround));
    {
        FILE* text = std::fopen(dataPath("not_sound.wav").c_str(), "w");
        ASSERT_NE(text, nullptr);
        std::fputs("this is not a sound file\n", text);
        std::fclose(text);
    }
    // A folder with a sound-file name, for the folder-as-input case.
    fs::create_directories(dataPath("a_folder.wav"));
    // An existing link would make create_symlink throw on a rerun, so any old one is removed
    // first.
    fs::remove(dataPath("input_link.wav"));
    fs::create_symlink(input, dataPath("input_link.wav"));
    // No case may create this file; the end of the test checks that it does not exist.
    const std::string out = quoted(dataPath("unused.wav"));

    struct Case {
        const char* what;
        std::string arguments; // after --plugin BUNDLE
        int exitCode;
        const char* message;
    };
    // The table expects exit code 2 for command lines the tool refuses to parse and 1 for files or
    // bundles it cannot use. Cases that name a.wav fail on the command line before those files
    // would matter. The last case adds its own --plugin after the bundle that runTool puts first,
    // and the later one wins.
    const Case cases[] = {
        {"option without value", "--in", 2, "--in needs a value"},
        {"malformed automation", "--in a.wav --out b.wav --auto 100=1", 2, "--auto takes"},
        {"block of zero", "--in a.wav --out b.wav --block 0", 2, "--block takes"},
        {"unknown option", "--in a.wav --out b.wav --loud", 2, "unknown option --loud"},
        {"missing input", "--in " + quoted(dataPath("does_not_exist.wav")) + " --out " + out, 1,
         "does not exist"},
        {"folder as input", "--in " + quoted(dataPath("a_folder.wav")) + " --out " + out, 1,
         "is a folder"},
        {"text as input", "--in " + quoted(dataPath("not_sound.wav")) + " --out " + out, 1,
         "unsupported input format"},
        {"three channels", "--in " + quoted(dataPath("three_channels.wav")) + " --out " + out, 1,
         "only mono and stereo"},
        {"output is the input", "--in " + quoted(input) + " --out " + quoted(input), 1,
         "is the input file"},
        {"output is the input by another path",
         "--in " + quoted(input) + " --out " +
             quoted(std::string(ORVANE_E2E_DATA) + "/./reject_in.wav"),
         1, "is the input file"},
        {"output links to the input",
         "--in " + quoted(input) + " --out " + quoted(dataPath("input_link.wav")), 1,
         "is the input file"},
        {"bundle that does not load",
         "--in " + quoted(input) + " --out " + out + " --plugin " +
             quoted(dataPath("no_such.vst3")),
         1, "cannot load the plug-in bundle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = runTool(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    // The input was never touched.
    Audio after;
    // The input must still hold the same samples after every case, including the cases that name
    // it as the output.
    ASSERT_TRUE(readWav(input, after));
    EXPECT_EQ(after.samples, mono.samples);
    EXPECT_FALSE(fs::exists(dataPath("unused.wav")));
}

TEST(OfflineHostTool, CompensationLinesTheOutputUpWithTheInput) {
    Audio in;
    in.rate = 48000;
    in.channels = 1;
    in.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // 9600 frames (0.2 s), each rounded to float, so the round trip can be compared exactly.
    for (int n = 0; n < 9600; ++n)
        in.samples.push_back(static_cast<float>(0.5 * std::sin(0.01 * n)));
    ASSERT_TRUE(writeWav(dataPath("compensate_in.wav"), in));
    // --compensate with the original monitor selected should shift the output back by the latency,
    // keeping the same length.
    const ToolRun run = runTool("--in \"" + dataPath("compensate_in.wav") + "\" --out \"" +
                                dataPath("compensate_out.wav") + "\" --compensate --param 103=1");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    Audio out;
    ASSERT_TRUE(readWav(dataPath("compensate_out.wav"), out));
    ASSERT_EQ(out.samples.size(), in.samples.size());
    // Exact equality: the compensated monitor must return the input unchanged, from its first
    // sample to its last.
    EXPECT_EQ(out.samples, in.samples);
}

} // namespace
