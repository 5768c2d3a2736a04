// Processor lifecycle: construction, buses, setup, activation, state and the
// meter reply. The audio path is in voice_processor_process.cpp.
#include "plugin/voice_processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "contract/class_ids.h"
#include "contract/meter_message.h"
#include "contract/parameter_table.h"
#include "contract/voice_state.h"
#include "pluginterfaces/base/fstrdefs.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace OrvaneVocliss {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {
// Point length while unprepared; also the length at 48 kHz.
constexpr std::uint32_t kDefaultPointSamples = 240;
} // namespace

// Loading the defaults here means a getState before any setState writes kParameterDefaults.
VoiceProcessor::VoiceProcessor() {
    setControllerClass(kVoiceControllerUID);
    for (int k = 0; k < kParameterCount; ++k) {
        paramValues[k].store(kParameterDefaults[k]);
    }
}

VoiceProcessor::~VoiceProcessor() = default;

FUnknown* VoiceProcessor::createInstance(void* /*context*/) {
    try {
        // The cast picks the IAudioProcessor path to FUnknown; an allocation failure answers
        // nullptr instead of throwing into the host.
        return static_cast<IAudioProcessor*>(new VoiceProcessor());
    } catch (...) {
        return nullptr;
    }
}

tresult PLUGIN_API VoiceProcessor::initialize(FUnknown* context) {
    // Allocation failure answers kOutOfMemory: no exception may cross into the host.
    try {
        const tresult result = AudioEffect::initialize(context);
        if (result != kResultOk) {
            return result;
        }
        // Both buses start as stereo; setBusArrangements can switch them to mono, and that takes
        // effect at the next prepare().
        addAudioInput(STR16("Microphone"), SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
        addAudioOutput(STR16("Voice"), SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
        return kResultOk;
    } catch (...) {
        return kOutOfMemory;
    }
}

tresult PLUGIN_API VoiceProcessor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                      SpeakerArrangement* outputs, int32 numOuts) {
    // Only one input and one output bus are accepted, and both must point to arrays.
    if (numIns != 1 || numOuts != 1 || inputs == nullptr || outputs == nullptr) {
        return kResultFalse;
    }
    // The input and output must match and be mono or stereo, so stereo in with mono out is
    // refused.
    if (inputs[0] != outputs[0] ||
        (inputs[0] != SpeakerArr::kMono && inputs[0] != SpeakerArr::kStereo)) {
        return kResultFalse;
    }
    // Takes effect with the next preparation.
    return AudioEffect::setBusArrangements(inputs, 1, outputs, 1);
}

tresult PLUGIN_API VoiceProcessor::canProcessSampleSize(int32 symbolicSampleSize) {
    const auto size = static_cast<uint32>(symbolicSampleSize);
    // Only 32-bit and 64-bit float processing is accepted.
    return size == kSample32 || size == kSample64 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API VoiceProcessor::setupProcessing(ProcessSetup& setup) {
    // The unsigned cast also refuses negative sample sizes, since -1 becomes 0xFFFFFFFF.
    if (setup.maxSamplesPerBlock < 0 || !std::isfinite(setup.sampleRate) ||
        static_cast<uint32>(setup.symbolicSampleSize) > 1) {
        return kResultFalse;
    }
    const tresult result = AudioEffect::setupProcessing(setup);
    if (result != kResultOk) {
        return result;
    }
    // prepare() reads the new sample rate and the input bus arrangement; if it fails, the
    // processor is left unprepared.
    return prepare() ? kResultOk : kResultFalse;
}

tresult PLUGIN_API VoiceProcessor::setActive(TBool state) {
    if (state) {
        // Preparing again on activation picks up any bus arrangement set since the last setup.
        if (!prepare()) {
            return kResultFalse;
        }
        return AudioEffect::setActive(true);
    }
    // The engine stays prepared across deactivation.
    processing = false;
    resetHistory();
    resetPeaks();
    return AudioEffect::setActive(false);
}

tresult PLUGIN_API VoiceProcessor::setProcessing(TBool state) {
    bool started = false;
    if (state && !processing) {
        // Only the change from stopped to processing needs a prepared engine whose reset succeeds.
        if (!prepared || !engine.reset()) {
            return kResultFalse;
        }
        started = true;
    }
    processing = state != 0;
    // Histories and peaks are cleared on every stop and on a real start, but not when processing
    // is requested again while already running.
    if (!state || started) {
        resetHistory();
        resetPeaks();
    }
    return kResultOk;
}

uint32 PLUGIN_API VoiceProcessor::getLatencySamples() {
    const std::int32_t latency = engine.latencySamples();
    // A negative engine latency is reported as 0.
    return latency > 0 ? static_cast<uint32>(latency) : 0;
}

uint32 PLUGIN_API VoiceProcessor::getTailSamples() {
    const std::int32_t tail = engine.tailSamples();
    return tail > 0 ? static_cast<uint32>(tail) : 0;
}

bool VoiceProcessor::prepare() {
    AudioBus* bus = getAudioInput(0);
    if (bus == nullptr) {
        return false;
    }
    const std::int32_t numChannels = SpeakerArr::getChannelCount(bus->getArrangement());
    try {
        // engine.prepare or the resize may throw; the catch then marks the processor unprepared
        // with no channels.
        prepared = engine.prepare(processSetup.sampleRate, numChannels);
        preparedChannels = prepared ? numChannels : 0;
        // Each input delay line is as long as the engine's latency, or 0 samples when preparation
        // failed.
        const std::size_t length = prepared ? static_cast<std::size_t>(engine.latencySamples()) : 0;
        for (auto& line : inputDelay) {
            line.resize(length, 0.0f);
        }
    } catch (...) {
        // The delay lines keep whatever size they reached.
        prepared = false;
        preparedChannels = 0;
    }
    resetHistory();
    processing = false;
    // When unprepared, meter replies report a sample rate of 0 and a latency of 0.
    meterSampleRate = prepared ? processSetup.sampleRate : 0.0;
    meterLatency = prepared ? static_cast<std::int64_t>(engine.latencySamples()) : 0;
    resetPeaks();
    return prepared;
}

void VoiceProcessor::resetHistory() {
    std::uint32_t pointSamples = kDefaultPointSamples;
    if (prepared) {
        // One waveform point covers 5 ms: 48000 Hz gives 240 samples, and 44100 Hz gives 220.5,
        // which rounds to 221; rates below 100 Hz still get 1 sample.
        const double samples = std::round(processSetup.sampleRate * 0.005);
        pointSamples = samples < 1.0 ? 1u : static_cast<std::uint32_t>(samples);
    }
    // The ring restarts with the point length for the current rate, and the delay lines are zeroed
    // so that no old audio comes out after a reset.
    waveformRing.reset(pointSamples);
    for (auto& line : inputDelay) {
        std::fill(line.begin(), line.end(), 0.0f);
    }
    inputDelayIndex = 0;
}

void VoiceProcessor::resetPeaks() {
    inputPeak.store(0.0f, std::memory_order_release);
    outputPeak.store(0.0f, std::memory_order_release);
}

tresult PLUGIN_API VoiceProcessor::getState(IBStream* stream) {
    VoiceState state;
    for (int k = 0; k < kParameterCount; ++k) {
        state.values[k] = paramValues[k].load();
    }
    if (stream == nullptr) {
        return kResultFalse;
    }
    return writeVoiceState(stream, state) ? kResultOk : kResultFalse;
}

tresult PLUGIN_API VoiceProcessor::setState(IBStream* stream) {
    if (stream == nullptr) {
        return kResultFalse;
    }
    VoiceState state;
    // If the read fails, every parameter keeps its value, so a partly read record never applies.
    if (!readVoiceState(stream, state)) {
        return kResultFalse;
    }
    // Reaches the engine with the next chunk; nothing is reset.
    for (int k = 0; k < kParameterCount; ++k) {
        paramValues[k].store(state.values[k], std::memory_order_release);
    }
    return kResultOk;
}

tresult PLUGIN_API VoiceProcessor::notify(IMessage* message) {
    // A message without an id is refused before any string comparison.
    if (message == nullptr || message->getMessageID() == nullptr) {
        return kInvalidArgument;
    }
    if (std::strcmp(message->getMessageID(), kMeterRequestMessageId) != 0) {
        // Every message other than the meter request goes to the base class.
        return AudioEffect::notify(message);
    }
    IPtr<IMessage> reply = owned(allocateMessage());
    if (!reply) {
        return kResultFalse;
    }
    IAttributeList* attributes = reply->getAttributes();
    if (attributes == nullptr) {
        return kResultFalse;
    }
    reply->setMessageID(kMeterReplyMessageId);
    // exchange hands over the peak and clears it, so each reply reports the peak since the
    // previous request.
    attributes->setFloat(kAttrInputPeak, inputPeak.exchange(0.0f));
    attributes->setFloat(kAttrOutputPeak, outputPeak.exchange(0.0f));
    attributes->setFloat(kAttrSampleRate, meterSampleRate);
    attributes->setInt(kAttrLatencySamples, meterLatency);

    // The peer's notify runs inside sendMessage, so the points may live here.
    WaveformPoint points[kWaveformCapacity];
    std::uint64_t endSequence = 0;
    std::uint32_t pointSamples = 0;
    // read fills up to kWaveformCapacity points and returns how many it wrote, along with the
    // sequence of the last point and the point length.
    const std::uint32_t count = waveformRing.read(points, endSequence, pointSamples);
    attributes->setInt(kAttrWaveformPointCount, count);
    attributes->setInt(kAttrWaveformVersion, kWaveformVersion);
    attributes->setInt(kAttrWaveformPointSamples, pointSamples);
    attributes->setInt(kAttrWaveformEndSequence, static_cast<int64>(endSequence));
    // An empty block sends no binary attribute; the count of 0 still tells the peer that no points
    // came.
    if (count > 0) {
        attributes->setBinary(kAttrWaveform, points,
                              static_cast<uint32>(count * sizeof(WaveformPoint)));
    }
    // The peer's notify runs inside this call, which is why the stack array of points stays valid
    // for it.
    return sendMessage(reply);
}

} // namespace OrvaneVocliss
