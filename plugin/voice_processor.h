#pragma once
// The module's audio processor: owns the voice-cleaning engine, applies the
// host's parameter automation, saves and restores the parameter state and
// answers the controller's meter requests with peaks and waveform points.
#include <atomic>
#include <cstdint>
#include <vector>

#include "contract/parameter_ids.h"
#include "engine_settings.h"
#include "plugin/waveform_ring.h"
#include "public.sdk/source/vst/vstaudioeffect.h"
#include "voice_engine.h"

namespace OrvaneVocliss {

constexpr std::int32_t kMaxChunkSamples = 256;

class VoiceProcessor : public Steinberg::Vst::AudioEffect {
public:
    VoiceProcessor();
    ~VoiceProcessor() override;

    // Factory entry, any thread; allocates. Null when out of memory.
    static Steinberg::FUnknown* createInstance(void* context);

    // Message thread unless noted. initialize allocates the two buses and answers
    // kOutOfMemory when that fails. setActive(true) prepares the engine and may
    // allocate; false when preparation fails. setState/getState allocate nothing
    // themselves and answer kResultFalse for a null stream or an invalid record.
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* stream) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* stream) override;

    // Message thread: answers a meter request with one reply to the peer (the
    // host allocates the message); other messages go to the base class.
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

    // Message thread, except process (audio thread: no allocation, no lock;
    // kInvalidArgument for a negative length, kResultFalse when unprepared or
    // given an unsupported layout, else kResultOk). setupProcessing prepares
    // the engine and may allocate.
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API
    canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;

    // Read-only views of the internal state, for tests and diagnostics.
    bool isPrepared() const { return prepared; }
    double parameterValue(std::int32_t index) const { return paramValues[index].load(); }
    double reportedSampleRate() const { return meterSampleRate; }
    std::int64_t reportedLatency() const { return meterLatency; }
    std::size_t inputDelayLength(std::int32_t channel) const { return inputDelay[channel].size(); }

private:
    bool prepare();
    void resetHistory();
    void resetPeaks();
    // Audio thread, no allocation. One stretch of at most kMaxChunkSamples with
    // constant parameters; its steps below run in this order.
    void processChunk(Steinberg::Vst::ProcessData& data, std::int32_t offset, std::int32_t count);
    // Copies the host's input into inputBuffer, non-finite samples as 0 and the
    // rest clamped; missing or silent channels read as 0. Returns the chunk's peak.
    float readInputChunk(const Steinberg::Vst::ProcessData& data, std::int32_t offset,
                         std::int32_t count);
    // Runs the engine on inputBuffer; channels it was not prepared for stay silent.
    void runEngine(std::int32_t count, std::int32_t numChannels);
    // Pushes one waveform sample per frame, the input delayed to line up with the output.
    void captureWaveform(std::int32_t count, std::int32_t numChannels);
    // Writes outputBuffer to the host, non-finite samples as 0, and clears the
    // silence flag of every channel that is not all zeros. Returns the chunk's peak.
    float writeOutputChunk(Steinberg::Vst::ProcessData& data, std::int32_t offset,
                           std::int32_t count);
    EngineSettings makeEngineSettings() const;

    std::atomic<double> paramValues[kParameterCount] =
        {}; // set from the defaults in the constructor
    VoiceEngine engine;
    bool prepared = false;
    bool processing = false;
    std::int32_t preparedChannels = 0; // channel count the engine was prepared for
    float inputBuffer[2][kMaxChunkSamples] = {};
    float outputBuffer[2][kMaxChunkSamples] = {};
    float voiceBuffer[2][kMaxChunkSamples] = {};
    float noiseBuffer[2][kMaxChunkSamples] = {};
    std::atomic<float> inputPeak{0.0f};
    std::atomic<float> outputPeak{0.0f};
    double meterSampleRate = 0.0;
    std::int64_t meterLatency = 0;
    WaveformRing waveformRing;
    std::vector<float> inputDelay[2];
    std::int64_t inputDelayIndex = 0;
};

} // namespace OrvaneVocliss
