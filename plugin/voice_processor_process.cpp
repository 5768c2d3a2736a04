// The audio path: parameter automation and chunking, then per chunk the four
// steps of processChunk: sanitised input, the engine call, display capture,
// output with silence flags; and the meter peaks.
#include <algorithm>
#include <cmath>
#include <limits>

#include "contract/parameter_table.h"
#include "denormal_guard.h"
#include "plugin/parameter_cursor.h"
#include "plugin/voice_processor.h"

namespace OrvaneVocliss {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {
// Input samples are limited before the engine sees them.
constexpr double kInputLimit = 32.0;

// Used only for the display values, so a NaN or infinity from the engine becomes 0 and cannot
// stand as a point's minimum or maximum.
float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

void raisePeak(std::atomic<float>& peak, float value) {
    // Load, maximum and store, not read-modify-write: the message thread's
    // exchange may be overwritten, which reports a peak twice but never loses one.
    peak.store(std::max(peak.load(std::memory_order_acquire), value), std::memory_order_release);
}
} // namespace

// Called once per chunk by runEngine, so parameters change for the engine only at chunk
// boundaries. Each value is read at index id minus kFirstParameterId. The output value goes
// through outputGainDb, and monitor and bypass are mapped from their normalised values.
EngineSettings VoiceProcessor::makeEngineSettings() const {
    EngineSettings settings;
    settings.noiseAmount = static_cast<float>(
        paramValues[kNoiseReductionId - kFirstParameterId].load(std::memory_order_acquire));
    settings.roomAmount = static_cast<float>(
        paramValues[kRoomReductionId - kFirstParameterId].load(std::memory_order_acquire));
    settings.gainDb = static_cast<float>(
        outputGainDb(paramValues[kOutputId - kFirstParameterId].load(std::memory_order_acquire)));
    settings.monitorMode = monitorModeFromNormalized(
        paramValues[kMonitorId - kFirstParameterId].load(std::memory_order_acquire));
    settings.bypass = bypassFromNormalized(
        paramValues[kBypassId - kFirstParameterId].load(std::memory_order_acquire));
    return settings;
}

// Order matters here. A negative length is refused before any parameter is touched. Changes due at
// offset 0 are applied before the early returns, so a block with no samples or no outputs still
// updates parameters. The block is then cut into chunks at every queued change point.
tresult PLUGIN_API VoiceProcessor::process(ProcessData& data) {
    if (data.numSamples < 0) {
        return kInvalidArgument;
    }
    ParameterCursor cursors[kParameterCount];
    if (IParameterChanges* changes = data.inputParameterChanges) {
        for (int32 i = 0; i < changes->getParameterCount(); ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            // Queues with unknown ids or null pointers are skipped; their cursors keep a null
            // queue and never limit a chunk.
            if (queue == nullptr || !isParameterId(queue->getParameterId())) {
                continue;
            }
            ParameterCursor& cursor = cursors[queue->getParameterId() - kFirstParameterId];
            // The cursor starts from the value now in effect and is advanced once before any
            // offset is applied.
            cursor.lastValue = paramValues[queue->getParameterId() - kFirstParameterId].load();
            cursor.queue = queue;
            cursor.advance();
        }
    }
    applyParameterChanges(cursors, paramValues, 0);

    if (data.numSamples == 0 || data.numOutputs == 0 || data.outputs == nullptr) {
        return kResultOk;
    }
    // The unsigned cast passes only 0 and 1, the SDK's kSample32 and kSample64; a negative size
    // wraps to a large value and is refused.
    if (!prepared || static_cast<uint32>(data.symbolicSampleSize) > 1) {
        return kResultFalse;
    }
    AudioBusBuffers& output = data.outputs[0];
    // This passes only 1 or 2 output channels: for 0 channels, 0 - 1 wraps to 4294967295 and is
    // refused, and 3 gives 2, which is also refused.
    if (static_cast<uint32>(output.numChannels - 1) > 1) {
        return kResultFalse;
    }
    // Every carried channel starts flagged silent, for example (1 << 2) - 1 = 3 for stereo;
    // writeOutputChunk clears the bit of any channel that gets a nonzero sample.
    output.silenceFlags = (uint64{1} << output.numChannels) - 1;

    // Once per block rather than once per chunk: with a ramp every chunk is
    // one sample long.
    DenormalGuard denormals;
    std::int32_t offset = 0;
    while (offset < data.numSamples) {
        // Applies each change whose offset has been reached, before the chunk that starts here.
        applyParameterChanges(cursors, paramValues, offset);
        std::int32_t end = data.numSamples;
        for (const ParameterCursor& cursor : cursors) {
            // Ends the chunk at the nearest pending change strictly after this offset. A change at
            // 100 seen at offset 0 gives a chunk of 0..99, and offset 100 then applies it.
            if (cursor.queue != nullptr && cursor.nextOffset > offset && cursor.nextOffset < end) {
                end = cursor.nextOffset;
            }
        }
        // While a ramp is under way every sample gets its own value.
        for (std::uint32_t id = kNoiseReductionId; id <= kOutputId; ++id) {
            const ParameterCursor& cursor = cursors[id - kFirstParameterId];
            if (cursor.queue != nullptr && cursor.nextOffset > offset) {
                end = std::min(end, offset + 1);
            }
        }
        // Chunks never exceed the scratch buffers. For example, 1000 samples with no changes run
        // as 256, 256, 256 and 232.
        const std::int32_t count = std::min(end - offset, kMaxChunkSamples);
        processChunk(data, offset, count);
        offset += count;
    }
    return kResultOk;
}

// The steps share the member buffers: inputBuffer feeds the engine, and all four buffers feed the
// capture before output is written. Peaks are published last, once per chunk. numChannels here is
// the 1 or 2 that process allowed.
void VoiceProcessor::processChunk(ProcessData& data, std::int32_t offset, std::int32_t count) {
    const std::int32_t numChannels = data.outputs[0].numChannels;
    const float inputChunkPeak = readInputChunk(data, offset, count);
    runEngine(count, numChannels);
    captureWaveform(count, numChannels);
    const float outputChunkPeak = writeOutputChunk(data, offset, count);
    raisePeak(inputPeak, inputChunkPeak);
    raisePeak(outputPeak, outputChunkPeak);
}

float VoiceProcessor::readInputChunk(const ProcessData& data, std::int32_t offset,
                                     std::int32_t count) {
    const std::int32_t numChannels = data.outputs[0].numChannels;
    const bool is64 = data.symbolicSampleSize == kSample64;
    const AudioBusBuffers* input =
        data.numInputs > 0 && data.inputs != nullptr ? &data.inputs[0] : nullptr;

    float peak = 0.0f;
    for (std::int32_t c = 0; c < 2; ++c) {
        const void* source = nullptr;
        // A channel is read only when the output carries it, the input bus has it and the host did
        // not flag it silent.
        if (c < numChannels && input != nullptr && c < input->numChannels &&
            ((input->silenceFlags >> c) & 1) == 0) {
            if (is64) {
                source = input->channelBuffers64 != nullptr ? input->channelBuffers64[c] : nullptr;
            } else {
                source = input->channelBuffers32 != nullptr ? input->channelBuffers32[c] : nullptr;
            }
        }
        float* dest = inputBuffer[c];
        if (source == nullptr) {
            // Also keeps a channel the output does not carry silent for the engine.
            std::fill(dest, dest + count, 0.0f);
            continue;
        }
        for (std::int32_t j = 0; j < count; ++j) {
            // Samples are read as double, so a large 64-bit value is clamped to ±32 before it is
            // narrowed to float, and the narrowing cannot overflow to infinity.
            double x = is64 ? static_cast<const double*>(source)[offset + j]
                            : static_cast<const float*>(source)[offset + j];
            if (!std::isfinite(x)) {
                x = 0.0;
            } else {
                x = std::clamp(x, -kInputLimit, kInputLimit);
            }
            dest[j] = static_cast<float>(x);
            // The peak is taken after sanitising, so it never exceeds kInputLimit.
            peak = std::max(peak, std::fabs(dest[j]));
        }
    }
    return peak;
}

// Both channel pointers are always passed, whatever the bus width; only the count samples of each
// buffer are meaningful afterwards.
void VoiceProcessor::runEngine(std::int32_t count, std::int32_t numChannels) {
    const EngineSettings settings = makeEngineSettings();
    float* inputs[2] = {inputBuffer[0], inputBuffer[1]};
    float* outputs[2] = {outputBuffer[0], outputBuffer[1]};
    float* voices[2] = {voiceBuffer[0], voiceBuffer[1]};
    float* noises[2] = {noiseBuffer[0], noiseBuffer[1]};
    engine.process(inputs, outputs, count, settings, voices, noises);
    // A second output channel the engine was not prepared for stays silent.
    for (std::int32_t c = preparedChannels; c < numChannels; ++c) {
        std::fill(outputBuffer[c], outputBuffer[c] + count, 0.0f);
        std::fill(voiceBuffer[c], voiceBuffer[c] + count, 0.0f);
        std::fill(noiseBuffer[c], noiseBuffer[c] + count, 0.0f);
    }
}

// For each frame, takes the minimum and maximum across channels of four signals: the delayed
// input, the output, the voice and the noise. Both channels share one delay index, and the length
// is taken from channel 0.
void VoiceProcessor::captureWaveform(std::int32_t count, std::int32_t numChannels) {
    const std::size_t delayLength = inputDelay[0].size();
    constexpr float kLargest = std::numeric_limits<float>::max();
    for (std::int32_t j = 0; j < count; ++j) {
        // The bounds start at ±float max, so the first channel's values always replace them.
        float lo[4] = {kLargest, kLargest, kLargest, kLargest};
        float hi[4] = {-kLargest, -kLargest, -kLargest, -kLargest};
        for (std::int32_t c = 0; c < numChannels; ++c) {
            float in = inputBuffer[c][j];
            if (!inputDelay[c].empty()) {
                // Read before write: the display's input lines up with the output.
                float& slot = inputDelay[c][static_cast<std::size_t>(inputDelayIndex)];
                const float delayed = slot;
                slot = in;
                in = delayed;
            }
            const float v[4] = {in, finiteOrZero(outputBuffer[c][j]),
                                finiteOrZero(voiceBuffer[c][j]), finiteOrZero(noiseBuffer[c][j])};
            for (int k = 0; k < 4; ++k) {
                lo[k] = std::min(lo[k], v[k]);
                hi[k] = std::max(hi[k], v[k]);
            }
        }
        // The shared index advances once per frame, after every channel has used it. With length 3
        // it runs 0, 1, 2, 0; with no delay it stays 0.
        if (delayLength != 0 && static_cast<std::size_t>(++inputDelayIndex) == delayLength) {
            inputDelayIndex = 0;
        }
        waveformRing.push(lo[0], hi[0], lo[1], hi[1], lo[2], hi[2], lo[3], hi[3]);
    }
}

// A non-finite sample is written as 0 and neither raises the peak nor clears the silence bit. A
// channel with no host buffer still counts towards the peak and the silence flag.
float VoiceProcessor::writeOutputChunk(ProcessData& data, std::int32_t offset, std::int32_t count) {
    AudioBusBuffers& output = data.outputs[0];
    const bool is64 = data.symbolicSampleSize == kSample64;
    float peak = 0.0f;
    for (std::int32_t c = 0; c < output.numChannels; ++c) {
        float* dest32 = nullptr;
        double* dest64 = nullptr;
        if (is64) {
            dest64 = output.channelBuffers64 != nullptr ? output.channelBuffers64[c] : nullptr;
        } else {
            dest32 = output.channelBuffers32 != nullptr ? output.channelBuffers32[c] : nullptr;
        }
        bool silent = true;
        for (std::int32_t j = 0; j < count; ++j) {
            float v = outputBuffer[c][j];
            if (!std::isfinite(v)) {
                v = 0.0f;
            } else {
                peak = std::max(peak, std::fabs(v));
                // A channel stays silent only if every finite sample is exactly 0.
                silent = silent && v == 0.0f;
            }
            if (dest32 != nullptr) {
                dest32[offset + j] = v;
            } else if (dest64 != nullptr) {
                dest64[offset + j] = v;
            }
        }
        if (!silent) {
            output.silenceFlags &= ~(uint64{1} << c);
        }
    }
    return peak;
}

} // namespace OrvaneVocliss
