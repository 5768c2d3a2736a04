#pragma once
// Reads a "VoiceMeter" reply the way a peer of the processor sees it: every
// attribute, whether it was there, and the waveform points. Shared by the
// processor, bundle and controller tests.
#include <cstdint>
#include <string>
#include <vector>

#include "contract/waveform_point.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace OrvaneVocliss::Testing {

struct MeterReply {
    bool received = false;
    std::string id;
    bool hasInputPeak = false, hasOutputPeak = false, hasSampleRate = false, hasLatency = false;
    bool hasPointCount = false, hasVersion = false, hasPointSamples = false, hasEndSequence = false;
    bool hasWaveform = false;
    double inputPeak = -1, outputPeak = -1, sampleRate = -1;
    std::int64_t latencySamples = -1, pointCount = -1, version = -1, pointSamples = -1,
                 endSequence = -1;
    std::vector<WaveformPoint> points;
    std::uint32_t waveformBytes = 0;
};

// Decodes one message; a null message or attribute list gives a reply with
// only `received` and `id` set.
MeterReply decodeMeterReply(Steinberg::Vst::IMessage* message);

} // namespace OrvaneVocliss::Testing
