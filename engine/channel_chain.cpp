#include "channel_chain.h"

#include <algorithm>
#include <cmath>

namespace OrvaneVocliss {

namespace {

constexpr int kResamplerQuality = 5;

// Time constants in samples at 48 kHz.
constexpr double kLeakAttackSamples = 240.0;   // 5 ms
constexpr double kLeakReleaseSamples = 3840.0; // 80 ms
constexpr double kPowerAverageSamples = 480.0; // 10 ms
constexpr float kAmountGlideSamples = 960.0f;  // 20 ms

// The converters deliver a frame's samples with some jitter: the queue starts
// with one frame at the host rate plus this slack.
constexpr int kPrefillSlack = 8;

// Host rate to the speex ratio: num : 48,000,000 keeps millihertz rates exact.
ResamplerPtr makeResampler(spx_uint32_t ratioNum, spx_uint32_t ratioDen, spx_uint32_t inRate,
                           spx_uint32_t outRate, bool& ok) {
    int err = 0;
    ResamplerPtr st(
        speex_resampler_init_frac(1, ratioNum, ratioDen, inRate, outRate, kResamplerQuality, &err));
    ok = st != nullptr && err == 0;
    return st;
}

} // namespace

ChannelChain::ChannelChain()
    : leakAttack(1.0 - std::exp(-1.0 / kLeakAttackSamples)),
      leakRelease(1.0 - std::exp(-1.0 / kLeakReleaseSamples)),
      powerCoef(1.0 - std::exp(-1.0 / kPowerAverageSamples)),
      amountCoef(1.0f - std::exp(-1.0f / kAmountGlideSamples)) {}

bool ChannelChain::prepare(double sampleRate) {
    if (sampleRate != kInternalRate) {
        const auto num = static_cast<spx_uint32_t>(std::llround(sampleRate * 1000.0));
        const auto r = static_cast<spx_uint32_t>(std::llround(sampleRate));
        const auto internalMilli = static_cast<spx_uint32_t>(kInternalRate * 1000.0);
        const auto internal = static_cast<spx_uint32_t>(kInternalRate);
        bool ok = false;
        upsampler = makeResampler(num, internalMilli, r, internal, ok);
        if (!ok) return false;
        downsamplerProcessed = makeResampler(internalMilli, num, internal, r, ok);
        if (!ok) return false;
        downsamplerReference = makeResampler(internalMilli, num, internal, r, ok);
        if (!ok) return false;
        prefill =
            static_cast<std::int32_t>(std::ceil(sampleRate * kEngineFrameSize / kInternalRate)) +
            kPrefillSlack;
    } else {
        // A chain re-prepared for 48 kHz drops converters from an earlier rate.
        upsampler.reset();
        downsamplerProcessed.reset();
        downsamplerReference.reset();
        prefill = kEngineFrameSize;
    }
    if (!denoiser) denoiser = Denoiser::create();
    reset();
    return denoiser != nullptr && !failed;
}

bool ChannelChain::reset() {
    bool result = denoiser != nullptr && denoiser->reset() == 0;
    for (SpeexResamplerState* st :
         {upsampler.get(), downsamplerProcessed.get(), downsamplerReference.get()}) {
        if (st && speex_resampler_reset_mem(st) != 0) result = false;
    }
    room->reset();
    phaseEqualizer.reset();

    std::fill(std::begin(frameIn), std::end(frameIn), 0.0f);
    std::fill(std::begin(denoiseBuf), std::end(denoiseBuf), 0.0f);
    std::fill(std::begin(frameOut), std::end(frameOut), 0.0f);
    std::fill(std::begin(frameRef), std::end(frameRef), 0.0f);
    std::fill(std::begin(refDelay), std::end(refDelay), 0.0f);
    std::fill(std::begin(dryDelay48), std::end(dryDelay48), 0.0f);
    std::fill(std::begin(fifoProcessed), std::end(fifoProcessed), 0.0f);
    std::fill(std::begin(fifoReference), std::end(fifoReference), 0.0f);

    // The queue starts with one frame's worth of zeros so the first frame is
    // ready before the host would read from an empty queue.
    fifoCount = static_cast<std::uint64_t>(prefill);
    fifoWrite = static_cast<std::uint64_t>(prefill);
    fifoRead = 0;

    refIndex = 0;
    dry48Index = 0;
    dryHostIndex = 0;
    underflows = 0;
    frameFill = 0;
    failed = !result;
    amountsInitialized = false;
    noiseMixCur = 0.0f;
    roomMixCur = 0.0f;
    noiseMixTarget = 0.0f;
    roomMixTarget = 0.0f;
    dryPower = 0.0;
    removedPower = 0.0;
    leak = 0.0;

    std::fill(dryDelayHost.begin(), dryDelayHost.end(), 0.0f);
    return result;
}

bool ChannelChain::resetAll() {
    if (!denoiser) denoiser = Denoiser::create();
    return reset();
}

void ChannelChain::setAmounts(float noiseAmount, float roomAmount) {
    setMixTargets(noiseMixCurve(noiseAmount), roomAmount);
}

void ChannelChain::setMixTargets(float noiseMix, float roomAmount) {
    noiseMixTarget = noiseMix;
    roomMixTarget = roomAmount;
    if (!amountsInitialized) {
        // The first call after a reset starts at the targets, without a glide.
        noiseMixCur = noiseMixTarget;
        roomMixCur = roomAmount;
        amountsInitialized = true;
    }
}

float ChannelChain::processSample(float x, float* reference) {
    if (reference) *reference = 0.0f;
    if (failed || !denoiser) return 0.0f;

    // Only the path into the frame stage is limited; the dry path keeps its range.
    x = std::min(kClipLevel, std::max(-kClipLevel, sanitize(x)));

    if (upsampler) {
        spx_uint32_t inLen = 1;
        spx_uint32_t outLen = kUpsamplerOutCapacity;
        const int err =
            speex_resampler_process_float(upsampler.get(), 0, &x, &inLen, upOut, &outLen);
        if (err != 0 || inLen != 1) {
            failed = true;
            return 0.0f;
        }
        for (spx_uint32_t k = 0; k < outLen; ++k) pushSample(upOut[k]);
    } else {
        pushSample(x);
    }

    return readOutput(reference);
}

// The converter gives the same samples whether it is fed one sample per call
// or many, so a stretch of host samples goes in with one call. What must not
// change is when a frame runs relative to the reads: during the host sample
// that yields the frame's last 48 kHz sample, after the reads of the samples
// before it and before its own read (a read from an empty queue counts as an
// underflow and a frame may mark the chain failed). So a call asks for one
// sample less than the frame needs, which stops the converter at the sample
// that completes it; that sample then goes in on its own.
void ChannelChain::processBlock(const float* x, int count, float* processed, float* reference) {
    if (!upsampler) {
        for (int i = 0; i < count; ++i) processed[i] = processSample(x[i], &reference[i]);
        return;
    }
    int read = 0; // next sample whose output pair is read
    auto readUpTo = [&](int end) {
        for (; read < end; ++read) {
            reference[read] = 0.0f;
            processed[read] = readOutput(&reference[read]);
        }
    };
    if (!failed && denoiser) {
        float in[kMaxHostBlock];
        for (int i = 0; i < count; ++i)
            in[i] = std::min(kClipLevel, std::max(-kClipLevel, sanitize(x[i])));
        int pos = 0; // next sample for the converter
        while (pos < count && !failed) {
            const auto need = static_cast<spx_uint32_t>(kEngineFrameSize - frameFill);
            if (need > 1) {
                auto inLen = static_cast<spx_uint32_t>(count - pos);
                spx_uint32_t outLen = need - 1;
                if (speex_resampler_process_float(upsampler.get(), 0, in + pos, &inLen,
                                                  frameIn + frameFill, &outLen) != 0) {
                    failed = true;
                    break;
                }
                frameFill += static_cast<std::int32_t>(outLen);
                pos += static_cast<int>(inLen);
                readUpTo(pos);
                if (outLen < need - 1) break; // all taken, the frame is still short
            }
            // One sample at a time until the frame is complete.
            while (pos < count) {
                spx_uint32_t inLen = 1;
                spx_uint32_t outLen = 1;
                if (speex_resampler_process_float(upsampler.get(), 0, in + pos, &inLen,
                                                  frameIn + frameFill, &outLen) != 0 ||
                    (inLen == 0 && outLen == 0)) {
                    failed = true;
                    break;
                }
                if (outLen == 1) {
                    frameFill = 0;
                    processFrame();
                    // The rest of this sample's output starts the next frame,
                    // as in the sample path (also when the frame failed).
                    if (inLen == 0) {
                        inLen = 1;
                        outLen = kEngineFrameSize - 1;
                        if (speex_resampler_process_float(upsampler.get(), 0, in + pos, &inLen,
                                                          frameIn, &outLen) != 0 ||
                            inLen != 1)
                            failed = true;
                        else
                            frameFill = static_cast<std::int32_t>(outLen);
                        outLen = 1;
                    }
                }
                // Its read follows the frame.
                readUpTo(pos + 1);
                pos += static_cast<int>(inLen);
                if (outLen == 1) break;
            }
        }
    }
    // A failed chain gives silence from the failing sample on, without reads.
    for (int i = read; i < count; ++i) {
        processed[i] = 0.0f;
        reference[i] = 0.0f;
    }
}

void ChannelChain::pushSample(float x) {
    frameIn[frameFill] = x;
    if (++frameFill == kEngineFrameSize) {
        frameFill = 0;
        processFrame();
    }
}

void ChannelChain::pushOutput(float processed, float reference) {
    if (fifoCount == kFifoCapacity) {
        failed = true;
        return;
    }
    fifoProcessed[fifoWrite] = sanitize(processed);
    fifoReference[fifoWrite] = sanitize(reference);
    ++fifoCount;
    fifoWrite = (fifoWrite + 1) % kFifoCapacity;
}

void ChannelChain::pushOutputs(const float* processed, const float* reference, std::size_t count) {
    // With room for all of them the full-queue test of each pair always passes.
    if (kFifoCapacity - fifoCount < count) {
        for (std::size_t i = 0; i < count; ++i) pushOutput(processed[i], reference[i]);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        fifoProcessed[fifoWrite] = sanitize(processed[i]);
        fifoReference[fifoWrite] = sanitize(reference[i]);
        fifoWrite = (fifoWrite + 1) % kFifoCapacity;
    }
    fifoCount += count;
}

} // namespace OrvaneVocliss
