#pragma once
// Message ids and attribute keys of the meter request and reply exchanged
// between controller and processor.

namespace OrvaneVocliss {

constexpr const char* kRequestVoiceMeterMessage = "RequestVoiceMeter";
constexpr const char* kVoiceMeterMessage = "VoiceMeter";

namespace MeterAttribute {
constexpr const char* kInputPeak = "inputPeak";                       // float
constexpr const char* kOutputPeak = "outputPeak";                     // float
constexpr const char* kSampleRate = "sampleRate";                     // float
constexpr const char* kLatencySamples = "latencySamples";             // int
constexpr const char* kWaveformPointCount = "waveformPointCount";     // int
constexpr const char* kWaveformVersion = "waveformVersion";           // int
constexpr const char* kWaveformPointSamples = "waveformPointSamples"; // int
constexpr const char* kWaveformEndSequence = "waveformEndSequence";   // int
constexpr const char* kWaveform = "waveform";                         // binary
} // namespace MeterAttribute

} // namespace OrvaneVocliss
