/*
 * Implements the edit controller. It builds the host parameters from the parameter table, mirrors
 * the processor's state record into them, and takes in the processor's meter replies. notify sends
 * meter replies to takeMeterReply, which validates them. Peaks, rate and latency go into lock-free
 * atomics, and a waveform block goes into a mutex-guarded snapshot. The editor reads these back
 * through meterSnapshot and copyWaveform, and requestMeter sends the message that asks for a
 * reply. Zoom and overlay are clamped atomics, read and written from any thread.
 */
#include "editor/voice_controller.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "contract/meter_message.h"
#include "contract/parameter_table.h"
#include "contract/voice_state.h"

namespace OrvaneVocliss {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Limits of what a meter reply may carry.
constexpr double kMaxStoredPeak = 64.0;
// Sample rates a reply may carry (0 is handled separately as "no rate"), the largest latency, and
// the widest spacing between waveform points, in samples.
constexpr double kMinReplyRate = 1000.0;
constexpr double kMaxReplyRate = 1536000.0;
constexpr int64 kMaxReplyLatency = 2000000;
constexpr int64 kMaxPointSamples = 1536000;
constexpr uint32 kWaveformPointBytes = sizeof(WaveformPoint);

// Rejects a point if any of its eight values is NaN or infinite, or any min exceeds its max. A
// point with min equal to max passes.
bool isValidPoint(const WaveformPoint& p) {
    const float values[8] = {p.inputMin, p.inputMax, p.outputMin, p.outputMax,
                             p.voiceMin, p.voiceMax, p.noiseMin,  p.noiseMax};
    for (float v : values) {
        if (!std::isfinite(v)) return false;
    }
    return !(p.inputMin > p.inputMax) && !(p.outputMin > p.outputMax) &&
           !(p.voiceMin > p.voiceMax) && !(p.noiseMin > p.noiseMax);
}

} // namespace

VoiceController::VoiceController() = default;

VoiceController::~VoiceController() = default;

FUnknown* VoiceController::createInstance(void* /*context*/) {
    try {
        // An allocation failure returns null to the factory instead of letting the exception reach
        // the host.
        return static_cast<IEditController*>(new VoiceController());
    } catch (...) {
        return nullptr;
    }
}

tresult PLUGIN_API VoiceController::initialize(FUnknown* context) {
    // Allocation failure answers kOutOfMemory: no exception may cross into the host.
    try {
        const tresult result = EditControllerEx1::initialize(context);
        if (result != kResultOk) return result;
        // Each table row adds one parameter, in table order. A throw from any row is caught below.
        for (const ParameterSpec& spec : kParameterTable) addParameterFrom(spec);
        return kResultOk;
    } catch (...) {
        return kOutOfMemory;
    }
}

void VoiceController::addParameterFrom(const ParameterSpec& spec) {
    switch (spec.kind) {
    case ParameterKind::Range: {
        auto* parameter =
            new RangeParameter(spec.title, spec.id, spec.units, spec.plainMin, spec.plainMax,
                               spec.plainDefault, spec.stepCount, spec.flags, kRootUnitId, nullptr);
        // Sets how many decimals the host shows for this parameter's value.
        parameter->setPrecision(spec.precision);
        parameters.addParameter(parameter);
        break;
    }
    case ParameterKind::List: {
        auto* parameter = new StringListParameter(spec.title, spec.id, spec.units, spec.flags,
                                                  kRootUnitId, nullptr);
        // The loop runs from 0 through stepCount inclusive, so it appends stepCount + 1 strings.
        // For example, stepCount 2 appends three entries, and listEntries must hold at least that
        // many.
        for (std::int32_t i = 0; i <= spec.stepCount; ++i)
            parameter->appendString(spec.listEntries[i]);
        // The list's default is set as a normalized value converted from plainDefault.
        parameter->setNormalized(normalizedFromPlain(spec, spec.plainDefault));
        parameters.addParameter(parameter);
        break;
    }
    case ParameterKind::Toggle:
        parameters.addParameter(spec.title, spec.units, spec.stepCount,
                                normalizedFromPlain(spec, spec.plainDefault), spec.flags, spec.id,
                                kRootUnitId, nullptr);
        break;
    }
}

tresult PLUGIN_API VoiceController::setComponentState(IBStream* state) {
    if (!state) return kResultFalse;
    // The whole record is validated before the first value is applied.
    VoiceState record;
    if (!readVoiceState(state, record)) return kResultFalse;
    for (int i = 0; i < kParameterCount; ++i)
        setParamNormalized(kFirstParameterId + static_cast<ParamID>(i), record.values[i]);
    return kResultOk;
}

tresult PLUGIN_API VoiceController::notify(IMessage* message) {
    if (!message) return kInvalidArgument;
    const char* id = message->getMessageID();
    if (!id) return kInvalidArgument;
    // Any other message ID goes to the base class unchanged.
    if (std::strcmp(id, kMeterReplyMessageId) != 0) return EditControllerEx1::notify(message);
    IAttributeList* attributes = message->getAttributes();
    if (!attributes) return kInvalidArgument;
    return takeMeterReply(*attributes);
}

tresult VoiceController::takeMeterReply(IAttributeList& attributes) {
    // Peaks: both validated before either is stored.
    double inPeak = 0.0;
    double outPeak = 0.0;
    if (attributes.getFloat(kAttrInputPeak, inPeak) != kResultOk ||
        attributes.getFloat(kAttrOutputPeak, outPeak) != kResultOk)
        return kInvalidArgument;
    // A missing, negative or non-finite peak refuses the reply before anything is stored. Peaks
    // above 64 are clamped, so 100.0 is stored as 64.0.
    if (!std::isfinite(inPeak) || !std::isfinite(outPeak) || inPeak < 0.0 || outPeak < 0.0)
        return kInvalidArgument;
    inputPeak.store(std::min(inPeak, kMaxStoredPeak));
    outputPeak.store(std::min(outPeak, kMaxStoredPeak));

    // Rate and latency are optional: a bad value is ignored, not refused.
    double rate = 0.0; // stays 0 when the reply has no rate
    double rateRead = 0.0;
    if (attributes.getFloat(kAttrSampleRate, rateRead) == kResultOk) {
        // rate keeps the value read even when it is not stored. For example, 500 Hz is not stored,
        // and it later makes rateUsable false.
        rate = rateRead;
        if (std::isfinite(rate) &&
            (rate == 0.0 || (rate >= kMinReplyRate && rate <= kMaxReplyRate)))
            sampleRate.store(rate);
    }

    int64 latency = 0;
    // Latency is stored only in the range 0 to 2000000 samples; otherwise the previous value
    // stays.
    if (attributes.getInt(kAttrLatencySamples, latency) == kResultOk && latency >= 0 &&
        latency <= kMaxReplyLatency)
        latencySamples.store(latency);

    int64 pointCount = 0;
    // The waveform block is optional, but once a point count is present, the version, point
    // spacing and end sequence become mandatory.
    if (attributes.getInt(kAttrWaveformPointCount, pointCount) == kResultOk) {
        int64 version = 0;
        if (attributes.getInt(kAttrWaveformVersion, version) != kResultOk ||
            version != kWaveformVersion)
            return kInvalidArgument;
        if (pointCount < 0 || pointCount > static_cast<int64>(kWaveformCapacity))
            return kInvalidArgument;

        int64 pointSamples = 0;
        int64 endSequence = 0;
        if (attributes.getInt(kAttrWaveformPointSamples, pointSamples) != kResultOk ||
            attributes.getInt(kAttrWaveformEndSequence, endSequence) != kResultOk)
            return kInvalidArgument;
        if (pointSamples < 0 || pointSamples > kMaxPointSamples || endSequence < 0)
            return kInvalidArgument;
        const bool rateUsable =
            std::isfinite(rate) && rate >= kMinReplyRate && rate <= kMaxReplyRate;
        // A non-empty block needs nonzero point spacing and a rate from 1000 to 1536000. An empty
        // block may carry rate 0.
        if (pointCount > 0 && (pointSamples == 0 || !rateUsable)) return kInvalidArgument;

        // Built and checked off the lock, so a refused block never shows in part.
        WaveformSnapshot block;
        block.pointCount = static_cast<uint32>(pointCount);
        block.pointSamples = static_cast<uint32>(pointSamples);
        block.endSequence = endSequence;
        block.sampleRate =
            (std::isfinite(rate) && rate >= 0.0 && rate <= kMaxReplyRate) ? rate : 0.0;

        if (pointCount > 0) {
            const void* data = nullptr;
            uint32 size = 0;
            if (attributes.getBinary(kAttrWaveform, data, size) != kResultOk || !data ||
                size != kWaveformPointBytes * block.pointCount)
                return kInvalidArgument;
            // Points are copied into the local block first, so one bad point refuses the reply
            // while the stored snapshot stays unchanged.
            std::memcpy(block.points, data, size);
            for (uint32 i = 0; i < block.pointCount; ++i) {
                if (!isValidPoint(block.points[i])) return kInvalidArgument;
            }
        }

        std::lock_guard<std::mutex> lock(waveformMutex);
        // The block serial counts accepted blocks and is taken from the stored one under the lock,
        // so readers can tell a new block from an old one.
        block.serial = waveformSnapshot.serial + 1;
        waveformSnapshot = block;
    }

    // meterSerial advances once per accepted reply, whether or not it carried a waveform.
    meterSerial.fetch_add(1);
    return kResultOk;
}

tresult VoiceController::requestMeter() { return sendMessageID(kMeterRequestMessageId); }

MeterSnapshot VoiceController::meterSnapshot() const {
    // Serial first: a snapshot never pairs a serial with values older than its reply.
    MeterSnapshot snapshot;
    snapshot.serial = meterSerial.load();
    snapshot.inputPeak = inputPeak.load();
    snapshot.outputPeak = outputPeak.load();
    snapshot.sampleRate = sampleRate.load();
    snapshot.latencySamples = latencySamples.load();
    return snapshot;
}

WaveformSnapshot& VoiceController::copyWaveform(WaveformSnapshot& out) const {
    std::lock_guard<std::mutex> lock(waveformMutex);
    // Copies the whole block under the lock, so a reader never sees a block halfway through
    // replacement. Returns out for the caller's convenience.
    out = waveformSnapshot;
    return out;
}

void VoiceController::setDisplayZoom(std::uint32_t step) {
    // Zoom is clamped to 0..2; step 7 is stored as 2.
    zoomIndex.store(static_cast<std::int32_t>(std::min<std::uint32_t>(step, 2)));
}

void VoiceController::setDisplayOverlay(std::uint32_t flag) {
    // Any nonzero flag is stored as 1.
    overlayEnabled.store(static_cast<std::int32_t>(std::min<std::uint32_t>(flag, 1)));
}

std::int32_t VoiceController::displayZoom() const { return zoomIndex.load(); }

std::int32_t VoiceController::displayOverlay() const { return overlayEnabled.load(); }

} // namespace OrvaneVocliss
