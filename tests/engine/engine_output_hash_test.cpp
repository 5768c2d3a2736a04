// Fingerprints of everything the engine gives back for a fixed input: the
// output, the processed voice and the non-voice estimate of every channel and
// the latency, over a few seconds per case. Work on the engine's speed must
// leave every bit of these where it is; a deliberate change of the engine's
// arithmetic records the new values (the failure message lists them all).
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "voice_engine.h"

namespace OrvaneVocliss {
namespace {

struct Settings {
    float noise;
    float room;
    float gainDb;
    int monitor;
    bool bypass;
};

struct Case {
    const char* name;
    double rate;
    int channels;
    double seconds;
    Settings first;
    Settings second; // from the middle of the signal on
    std::uint64_t expected;
};

constexpr Settings kPlain{0.8f, 0.0f, 0.0f, kMonitorProcessed, false};
constexpr Settings kRoomFull{0.8f, 1.0f, 0.0f, kMonitorProcessed, false};
constexpr Settings kRoomHalf{0.8f, 0.5f, 0.0f, kMonitorProcessed, false};
constexpr Settings kRemoved{0.8f, 0.5f, 0.0f, kMonitorRemoved, false};
constexpr Settings kOriginal{0.8f, 0.5f, 0.0f, kMonitorOriginal, false};
constexpr Settings kBypass{0.8f, 0.5f, 0.0f, kMonitorProcessed, true};
constexpr Settings kDry{0.0f, 0.0f, 0.0f, kMonitorProcessed, false};
constexpr Settings kLight{0.35f, 0.0f, -6.0f, kMonitorProcessed, false};
constexpr Settings kLightRoom{0.35f, 0.7f, -6.0f, kMonitorProcessed, false};
constexpr Settings kRoomLow{0.6f, 0.2f, 3.0f, kMonitorRemoved, false};
constexpr Settings kRoomSix{0.8f, 0.6f, 0.0f, kMonitorProcessed, false};

// Changes in the middle: the room reducer leaving idle, room glides towards a
// lower amount (with a monitor and gain crossfade) and down to 0, the noise
// amount gliding to 0, bypass switched on.
const Case kCases[] = {
    {"48k stereo room 0", 48000.0, 2, 3.0, kPlain, kPlain, 0xffbd2ea82eb9cb3full},
    {"48k stereo room 1", 48000.0, 2, 3.0, kRoomFull, kRoomFull, 0xd3f95f372b079e57ull},
    {"48k stereo room 0.5", 48000.0, 2, 3.0, kRoomHalf, kRoomHalf, 0xa95459b1e41c7147ull},
    {"48k stereo removed", 48000.0, 2, 3.0, kRemoved, kRemoved, 0x9136ead83a8f44f9ull},
    {"48k stereo original", 48000.0, 2, 3.0, kOriginal, kOriginal, 0x26806b9917ec06fbull},
    {"48k stereo bypass", 48000.0, 2, 3.0, kBypass, kBypass, 0x26806b9917ec06fbull},
    {"48k stereo dry", 48000.0, 2, 2.0, kDry, kDry, 0x1697e40f1da323a3ull},
    {"48k mono room 0 to 0.7", 48000.0, 1, 3.0, kLight, kLightRoom, 0x34ae5c9255fa9d30ull},
    {"48k stereo room 1 to 0.2", 48000.0, 2, 3.0, kRoomFull, kRoomLow, 0xaac47348d433f20eull},
    {"48k stereo room 0.6 to 0", 48000.0, 2, 3.0, kRoomSix, kPlain, 0x8d24ed49b7100817ull},
    {"48k stereo bypass on", 48000.0, 2, 2.0, kRoomHalf, kBypass, 0xaaca5450870ea5faull},
    {"44.1k stereo room 0", 44100.0, 2, 3.0, kPlain, kPlain, 0x03789454d179d468ull},
    {"44.1k stereo room 1", 44100.0, 2, 3.0, kRoomFull, kRoomFull, 0xfa72fc225c07c468ull},
    {"44.1k stereo removed", 44100.0, 2, 3.0, kRemoved, kRemoved, 0x3eb7ffee5217935dull},
    {"44.1k stereo original", 44100.0, 2, 2.0, kOriginal, kOriginal, 0x6907b2b327a63ad8ull},
    {"44.1k mono room 0 to 0.7", 44100.0, 1, 3.0, kLight, kLightRoom, 0x8064b0daa2da37b1ull},
    {"44.1k stereo room 1 to 0.2", 44100.0, 2, 3.0, kRoomFull, kRoomLow, 0x60a745bbcf50274eull},
    {"44.1k mono room 1 to 0", 44100.0, 1, 3.0, kRoomFull, kPlain, 0x75161ea3aa675e72ull},
    {"44.1k stereo dry", 44100.0, 2, 2.0, kDry, kDry, 0x6176002bd7fe3d34ull},
    {"96k stereo room 0", 96000.0, 2, 3.0, kPlain, kPlain, 0x914bd10710e61edaull},
    {"96k stereo room 1", 96000.0, 2, 3.0, kRoomFull, kRoomFull, 0x0c76208c50b43922ull},
    {"96k stereo removed", 96000.0, 2, 2.0, kRemoved, kRemoved, 0x2d35d557c71ae81dull},
    {"96k stereo noise 0.8 to 0", 96000.0, 2, 2.0, kPlain, kDry, 0x2f69353e6c4c2031ull},
    {"96k mono room 0 to 0.7", 96000.0, 1, 3.0, kLight, kLightRoom, 0xffa69a6962d6c3e3ull},
    {"22.05k stereo room 0", 22050.0, 2, 2.0, kPlain, kPlain, 0x1d17ae6a0d263aadull},
    {"22.05k mono room 0.5", 22050.0, 1, 3.0, kRoomHalf, kRoomHalf, 0xe03b7a4aea07d2efull},
    {"192k stereo room 0", 192000.0, 2, 2.0, kPlain, kPlain, 0x1d84152af838a4cbull},
    {"192k mono room 1", 192000.0, 1, 2.0, kRoomFull, kRoomFull, 0xc75140b15748f37bull},
    {"88.2k stereo room 0.5", 88200.0, 2, 2.0, kRoomHalf, kRoomHalf, 0x2e79c9c0f35a0e24ull},
    {"44100.5 mono room 0.5", 44100.5, 1, 2.0, kRoomHalf, kRoomHalf, 0x969779731c05e11eull},
    {"8k mono room 0.5", 8000.0, 1, 3.0, kRoomHalf, kRoomHalf, 0xbdb0b725792e3a03ull},
    {"1k mono room 0.5", 1000.0, 1, 3.0, kRoomHalf, kRoomHalf, 0x5b2c9a0c91ca7a46ull},
    {"384k mono removed", 384000.0, 1, 1.0, kRemoved, kRemoved, 0xa1b9b6c4b60b8a0aull},
};

// A voice-like tone with a pitch glide, syllable envelope, noise and one
// strong echo of 20 ms; the second channel differs so that the two chains
// do not simply repeat each other.
std::vector<float> testSignal(double rate, std::size_t n, int channel) {
    std::vector<float> dryPart(n);
    std::uint32_t seed = 12345u + 777u * static_cast<std::uint32_t>(channel);
    double phase = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double f0 = 130.0 + 25.0 * channel + 35.0 * std::sin(2.0 * M_PI * 0.6 * t);
        phase += 2.0 * M_PI * f0 / rate;
        double voice = 0.0;
        for (int h = 1; h <= 10; ++h) voice += std::sin(h * phase) / h;
        const double envelope = 0.5 + 0.5 * std::sin(2.0 * M_PI * 2.3 * t);
        seed = seed * 1664525u + 1013904223u;
        const double white = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
        dryPart[i] = static_cast<float>(0.2 * voice * envelope * envelope + 0.015 * white);
    }
    const std::size_t echo = static_cast<std::size_t>(rate * 0.02);
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = dryPart[i] + (i >= echo ? 0.45f * dryPart[i - echo] : 0.0f);
    // A few loud samples and non-finite values test the clip and the sanitizers.
    if (n > 5000) {
        out[n / 3] = 20.0f;
        out[n / 3 + 1] = std::nanf("");
        out[n / 3 + 2] = -INFINITY;
    }
    return out;
}

struct Fnv {
    std::uint64_t h = 1469598103934665603ull;
    void add(const void* data, std::size_t bytes) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < bytes; ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    }
};

EngineSettings toEngine(const Settings& s) {
    EngineSettings e;
    e.noiseAmount = s.noise;
    e.roomAmount = s.room;
    e.gainDb = s.gainDb;
    e.monitorMode = s.monitor;
    e.bypass = s.bypass;
    return e;
}

std::uint64_t runCase(const Case& c) {
    VoiceEngine engine;
    if (!engine.prepare(c.rate, c.channels)) return 0;
    const std::size_t n = static_cast<std::size_t>(c.rate * c.seconds);
    std::vector<std::vector<float>> in(2), out(2), voice(2), nonVoice(2);
    for (int ch = 0; ch < 2; ++ch) {
        in[ch] = testSignal(c.rate, n, ch);
        out[ch].assign(n, 0.0f);
        voice[ch].assign(n, 0.0f);
        nonVoice[ch].assign(n, 0.0f);
    }
    // Uneven chunks, as hosts deliver them, crossing frame boundaries anywhere.
    const int chunks[] = {256, 1, 97, 256, 13, 180, 255, 2};
    std::size_t pos = 0;
    for (std::size_t k = 0; pos < n; ++k) {
        const std::size_t len = std::min<std::size_t>(chunks[k % 8], n - pos);
        const EngineSettings s = toEngine(pos < n / 2 ? c.first : c.second);
        const float* inputs[2] = {in[0].data() + pos, in[1].data() + pos};
        float* outputs[2] = {out[0].data() + pos, out[1].data() + pos};
        float* voices[2] = {voice[0].data() + pos, voice[1].data() + pos};
        float* nonVoices[2] = {nonVoice[0].data() + pos, nonVoice[1].data() + pos};
        engine.process(inputs, outputs, static_cast<std::int32_t>(len), s, voices, nonVoices);
        pos += len;
    }
    Fnv fnv;
    const std::int32_t latency = engine.latencySamples();
    fnv.add(&latency, sizeof latency);
    for (int ch = 0; ch < c.channels; ++ch) {
        fnv.add(out[ch].data(), n * sizeof(float));
        fnv.add(voice[ch].data(), n * sizeof(float));
        fnv.add(nonVoice[ch].data(), n * sizeof(float));
    }
    return fnv.h;
}

TEST(EngineOutputHash, EveryCaseKeepsItsBits) {
#ifdef _WIN32
    // The engine's tables and spectra come from the C library's cos, exp, log
    // and hypot: these fingerprints are those of glibc's.
    GTEST_SKIP() << "fingerprints recorded with glibc's math functions";
#endif
    std::string table;
    bool allMatch = true;
    for (const Case& c : kCases) {
        const std::uint64_t h = runCase(c);
        if (h != c.expected) {
            allMatch = false;
            ADD_FAILURE() << c.name << ": got 0x" << std::hex << h << ", recorded 0x" << c.expected;
        }
        char line[128];
        std::snprintf(line, sizeof line, "%s: 0x%016" PRIx64 "ull\n", c.name, h);
        table += line;
    }
    if (!allMatch) std::printf("Fingerprints of this build:\n%s", table.c_str());
}

} // namespace
} // namespace OrvaneVocliss
