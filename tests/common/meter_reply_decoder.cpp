#include "tests/common/meter_reply_decoder.h"

#include <cstring>

namespace OrvaneVocliss::Testing {

using namespace Steinberg;
using namespace Steinberg::Vst;

MeterReply decodeMeterReply(IMessage* message) {
    MeterReply r;
    if (!message) return r;
    r.received = true;
    r.id = message->getMessageID() ? message->getMessageID() : "";
    IAttributeList* a = message->getAttributes();
    if (!a) return r;
    // The wire names are written out here on purpose, not taken from
    // contract/meter_message.h: a renamed key there must fail these tests,
    // because a controller built from older sources would no longer read it.
    r.hasInputPeak = a->getFloat("inputPeak", r.inputPeak) == kResultOk;
    r.hasOutputPeak = a->getFloat("outputPeak", r.outputPeak) == kResultOk;
    r.hasSampleRate = a->getFloat("sampleRate", r.sampleRate) == kResultOk;
    r.hasLatency = a->getInt("latencySamples", r.latencySamples) == kResultOk;
    r.hasPointCount = a->getInt("waveformPointCount", r.pointCount) == kResultOk;
    r.hasVersion = a->getInt("waveformVersion", r.version) == kResultOk;
    r.hasPointSamples = a->getInt("waveformPointSamples", r.pointSamples) == kResultOk;
    r.hasEndSequence = a->getInt("waveformEndSequence", r.endSequence) == kResultOk;
    const void* data = nullptr;
    uint32 size = 0;
    r.hasWaveform = a->getBinary("waveform", data, size) == kResultOk;
    if (r.hasWaveform) {
        r.waveformBytes = size;
        r.points.resize(size / sizeof(WaveformPoint));
        if (data && !r.points.empty())
            std::memcpy(r.points.data(), data, r.points.size() * sizeof(WaveformPoint));
    }
    return r;
}

} // namespace OrvaneVocliss::Testing
