// The controller's intake of "VoiceMeter" replies on any attribute list: what
// it stores always lies within its limits, a refused reply counts nothing and
// leaves the waveform alone, and an accepted block is stored as it came.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "contract/meter_message.h"
#include "editor/voice_controller.h"
#include "fuzz_controller.h"
#include "fuzz_input.h"
#include "fuzz_message.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

using namespace OrvaneVocliss;
using namespace OrvaneVocliss::Fuzz;
using namespace Steinberg;

namespace {

const char* const kKeys[] = {kAttrInputPeak,
                             kAttrOutputPeak,
                             kAttrSampleRate,
                             kAttrLatencySamples,
                             kAttrWaveformPointCount,
                             kAttrWaveformVersion,
                             kAttrWaveformPointSamples,
                             kAttrWaveformEndSequence,
                             kAttrWaveform,
                             "other"};

void check(bool holds) {
    if (!holds) std::abort();
}

bool samePoints(const WaveformSnapshot& a, const WaveformSnapshot& b) {
    return std::memcmp(a.points, b.points, sizeof a.points) == 0 && a.pointCount == b.pointCount &&
           a.pointSamples == b.pointSamples && a.endSequence == b.endSequence &&
           sameBits(a.sampleRate, b.sampleRate) && a.serial == b.serial;
}

// Points for a "waveform" attribute: raw bytes, or well-formed points (each
// minimum at most its maximum) so that acceptance stays reachable.
std::vector<std::uint8_t> makeBlock(FuzzInput& in) {
    const std::uint32_t points = in.below(kWaveformCapacity + 2);
    std::vector<std::uint8_t> bytes(points * sizeof(WaveformPoint));
    if (in.flag()) {
        for (std::uint8_t& b : bytes) b = in.byte();
    } else {
        const std::uint16_t seed = in.raw<std::uint16_t>();
        for (std::uint32_t p = 0; p < points; ++p) {
            float v[8];
            for (int k = 0; k < 8; k += 2) {
                const float a = static_cast<float>((seed * 31 + p * 7 + k) % 200) / 100.0f - 1.0f;
                const float b = static_cast<float>((seed * 17 + p * 3 + k) % 200) / 100.0f - 1.0f;
                v[k] = a < b ? a : b;
                v[k + 1] = a < b ? b : a;
            }
            std::memcpy(bytes.data() + p * sizeof(WaveformPoint), v, sizeof v);
        }
    }
    // Sometimes a byte more or less than whole points.
    const std::uint8_t trim = in.byte();
    if (trim == 1)
        bytes.push_back(0);
    else if (trim == 2 && !bytes.empty())
        bytes.pop_back();
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VoiceController* controller = sharedController();
    FuzzInput in(data, size);

    auto message = owned(new FuzzMessage());
    const std::uint8_t idChoice = in.byte();
    const bool isReply = idChoice % 8 != 0;
    if (isReply)
        message->setMessageID(kMeterReplyMessageId);
    else if (idChoice % 32 != 0)
        message->setMessageID(idChoice % 16 == 0 ? "RequestVoiceMeter" : "VoiceMeterX");
    // else: no id at all
    const bool withList = idChoice != 255;
    if (!withList) message->dropList();
    FuzzAttributeList& attributes = message->list();

    const std::uint32_t count = in.below(16);
    for (std::uint32_t i = 0; i < count && !in.empty(); ++i) {
        const char* key = kKeys[in.below(sizeof kKeys / sizeof kKeys[0])];
        switch (in.below(5)) {
        case 0:
            attributes.setFloat(key, in.edgyDouble());
            break;
        case 1:
            attributes.setInt(key, in.edgyInt());
            break;
        case 2: {
            const std::vector<std::uint8_t> block = makeBlock(in);
            attributes.setBinary(key, block.data(), static_cast<uint32>(block.size()));
            break;
        }
        case 3:
            attributes.setNullBinary(key, static_cast<std::uint32_t>(in.edgyInt()));
            break;
        default:
            attributes.setString(key, u"3");
            break;
        }
    }
    // What the reply carries, read back the way the intake reads it.
    const void* sentData = nullptr;
    uint32 sentSize = 0;
    if (attributes.getBinary(kAttrWaveform, sentData, sentSize) != kResultOk || !sentData)
        sentSize = 0;
    const std::vector<std::uint8_t> sent(static_cast<const std::uint8_t*>(sentData),
                                         static_cast<const std::uint8_t*>(sentData) + sentSize);
    // A point count makes the reply a waveform block; accepted, its fields are stored as sent.
    int64 sentCount = 0;
    int64 sentPointSamples = 0;
    int64 sentEndSequence = 0;
    const bool carriesBlock = attributes.getInt(kAttrWaveformPointCount, sentCount) == kResultOk;
    attributes.getInt(kAttrWaveformPointSamples, sentPointSamples);
    attributes.getInt(kAttrWaveformEndSequence, sentEndSequence);

    const MeterSnapshot meterBefore = controller->meterSnapshot();
    static WaveformSnapshot waveBefore;
    static WaveformSnapshot waveAfter;
    controller->copyWaveform(waveBefore);

    const tresult result = controller->notify(message);

    const MeterSnapshot meter = controller->meterSnapshot();
    controller->copyWaveform(waveAfter);
    if (isReply)
        check(result == kResultOk || result == kInvalidArgument);
    else if (!message->getMessageID())
        check(result == kInvalidArgument);
    // Stored meter values stay within their limits whatever came in.
    check(meter.inputPeak >= 0.0 && meter.inputPeak <= 64.0);
    check(meter.outputPeak >= 0.0 && meter.outputPeak <= 64.0);
    check(meter.sampleRate == 0.0 || (meter.sampleRate >= 1000.0 && meter.sampleRate <= 1536000.0));
    check(meter.latencySamples >= 0 && meter.latencySamples <= 2000000);
    // Only an accepted reply counts, by exactly one.
    check(meter.serial ==
          meterBefore.serial + (isReply && withList && result == kResultOk ? 1 : 0));
    if (isReply && !withList) check(result == kInvalidArgument);

    // Only an accepted block replaces the waveform; every other message leaves it alone.
    if (!isReply || result != kResultOk || !carriesBlock) {
        check(samePoints(waveBefore, waveAfter));
        return 0;
    }
    // The new block: numbered next, as sent, within its limits, valid points, zeros after them.
    check(waveAfter.serial == waveBefore.serial + 1);
    check(waveAfter.pointCount == sentCount && waveAfter.pointSamples == sentPointSamples &&
          waveAfter.endSequence == sentEndSequence);
    check(waveAfter.pointCount <= kWaveformCapacity && waveAfter.pointSamples <= 1536000u);
    check(waveAfter.endSequence >= 0);
    check(waveAfter.sampleRate >= 0.0 && waveAfter.sampleRate <= 1536000.0);
    if (waveAfter.pointCount > 0) {
        check(waveAfter.pointSamples > 0 && waveAfter.sampleRate >= 1000.0);
        check(sent.size() == waveAfter.pointCount * sizeof(WaveformPoint));
        check(std::memcmp(sent.data(), waveAfter.points, sent.size()) == 0);
    }
    for (std::uint32_t p = 0; p < kWaveformCapacity; ++p) {
        const float* v = &waveAfter.points[p].inputMin;
        for (int k = 0; k < 8; k += 2) {
            if (p < waveAfter.pointCount)
                check(std::isfinite(v[k]) && std::isfinite(v[k + 1]) && v[k] <= v[k + 1]);
            else
                check(v[k] == 0.0f && v[k + 1] == 0.0f);
        }
    }
    return 0;
}
