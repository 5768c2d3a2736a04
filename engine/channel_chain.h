#pragma once
// One channel of the engine: host-rate conversion, 480-sample framing at
// 48 kHz, the frame stage (denoiser, phase equalizer, residual blend, room
// reducer) and the output queue back at the host rate. Large (two 64k rings):
// keep it on the heap.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <speex/speex_resampler.h>

#include "denoiser.h"
#include "engine_settings.h"
#include "phase_equalizer.h"
#include "room_reducer.h"
#include "sample_math.h"

namespace OrvaneVocliss {

struct ResamplerDeleter {
    void operator()(SpeexResamplerState* st) const {
        if (st) speex_resampler_destroy(st);
    }
};
using ResamplerPtr = std::unique_ptr<SpeexResamplerState, ResamplerDeleter>;

// The engine runs its frame stage at this rate, whatever the host's.
constexpr double kInternalRate = 48000.0;
// One frame of the frame stage and of the denoiser: 10 ms at 48 kHz.
constexpr int kEngineFrameSize = 480;

// Buffer lengths are fixed for the largest host rate (1.536 MHz).
constexpr std::uint64_t kFifoCapacity = 65536;
constexpr int kUpsamplerOutCapacity = 64;               // 1 kHz host: 48 per sample
constexpr int kDownsamplerOutCapacity = 16384;          // 1.536 MHz host: 15360 per frame
constexpr int kDryDelay48Length = 1216;                 // denoiser 960 + equalizer main tap 256
constexpr int kRefDelayLength = RoomReducer::kStftSize; // room reducer latency
// From the frame stage's input to its output, at 48 kHz: 2240 samples.
constexpr int kFrameStageLatency = kDryDelay48Length + kRefDelayLength;
constexpr float kClipLevel = 8.0f;
// Host samples per ChannelChain::processBlock call.
constexpr int kMaxHostBlock = 256;

struct ChannelChain {
    std::unique_ptr<Denoiser> denoiser;
    ResamplerPtr upsampler;
    ResamplerPtr downsamplerProcessed;
    ResamplerPtr downsamplerReference;
    RoomReducerHolder room;
    PhaseEqualizer phaseEqualizer{};
    float frameIn[kEngineFrameSize] = {};
    float denoiseBuf[kEngineFrameSize] = {};
    float frameOut[kEngineFrameSize] = {};
    float frameRef[kEngineFrameSize] = {};
    float refDelay[kRefDelayLength] = {};
    float dryDelay48[kDryDelay48Length] = {};
    float upOut[kUpsamplerOutCapacity] = {};
    float downOutProcessed[kDownsamplerOutCapacity] = {};
    float downOutReference[kDownsamplerOutCapacity] = {};
    float fifoProcessed[kFifoCapacity] = {};
    float fifoReference[kFifoCapacity] = {};
    std::vector<float> dryDelayHost;
    std::uint64_t fifoRead = 0;
    std::uint64_t fifoWrite = 0;
    std::uint64_t fifoCount = 0;
    std::uint64_t dryHostIndex = 0;
    std::uint64_t dry48Index = 0;
    std::uint64_t refIndex = 0;
    std::int32_t frameFill = 0;
    std::int32_t prefill = kEngineFrameSize;
    std::int32_t underflows = 0;
    bool failed = false;
    bool amountsInitialized = false;
    float noiseMixCur = 0.0f;
    float roomMixCur = 0.0f;
    float noiseMixTarget = 0.0f;
    float roomMixTarget = 0.0f;
    double dryPower = 0.0;
    double removedPower = 0.0;
    double leak = 0.0;
    double leakAttack;
    double leakRelease;
    double powerCoef;
    float amountCoef;

    // Allocates the room reducer; the denoiser and converters come with prepare.
    ChannelChain();
    ChannelChain(const ChannelChain&) = delete;
    ChannelChain& operator=(const ChannelChain&) = delete;

    bool prepare(double sampleRate);
    bool reset();
    bool resetAll();
    void setAmounts(float noiseAmount, float roomAmount);
    // setAmounts with the noise amount already mapped by noiseMixCurve.
    void setMixTargets(float noiseMix, float roomAmount);
    float processSample(float x, float* reference);
    // processSample for each of `count` (at most kMaxHostBlock) samples in
    // turn, with the same results, the upsampler fed a stretch at a time.
    void processBlock(const float* x, int count, float* processed, float* reference);
    void pushSample(float x);
    void pushOutput(float processed, float reference);
    // pushOutput for each of `count` pairs in turn.
    void pushOutputs(const float* processed, const float* reference, std::size_t count);
    // One sample's read of the OutputFifo: 0 and an underflow when it is empty.
    float readOutput(float* reference) {
        if (fifoCount == 0) {
            ++underflows;
            return 0.0f;
        }
        const float result = fifoProcessed[fifoRead];
        if (reference) *reference = fifoReference[fifoRead];
        --fifoCount;
        fifoRead = (fifoRead + 1) % kFifoCapacity;
        return result;
    }
    float alignDry(float x) {
        if (dryDelayHost.empty()) return x;
        const float y = dryDelayHost[dryHostIndex];
        dryDelayHost[dryHostIndex] = x;
        if (++dryHostIndex == dryDelayHost.size()) dryHostIndex = 0;
        return y;
    }

    // Frame stage (channel_frame.cpp).
    void processFrame();
    double updateResidualBlend(float dry, float reference);
};

} // namespace OrvaneVocliss
