#pragma once
// Message ids and attribute keys of the meter request and reply exchanged
// between controller and processor. The "waveform" attribute carries
// WaveformPoint records, oldest first.
#include "contract/waveform_point.h"

namespace OrvaneVocliss {

constexpr const char* kMeterRequestMessageId = "RequestVoiceMeter";
constexpr const char* kMeterReplyMessageId = "VoiceMeter";

constexpr const char* kAttrInputPeak = "inputPeak";                       // float
constexpr const char* kAttrOutputPeak = "outputPeak";                     // float
constexpr const char* kAttrSampleRate = "sampleRate";                     // float
constexpr const char* kAttrLatencySamples = "latencySamples";             // int
constexpr const char* kAttrWaveformPointCount = "waveformPointCount";     // int
constexpr const char* kAttrWaveformVersion = "waveformVersion";           // int
constexpr const char* kAttrWaveformPointSamples = "waveformPointSamples"; // int
constexpr const char* kAttrWaveformEndSequence = "waveformEndSequence";   // int
constexpr const char* kAttrWaveform = "waveform";                         // binary

} // namespace OrvaneVocliss
