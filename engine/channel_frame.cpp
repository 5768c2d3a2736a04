// The 48 kHz frame stage of one channel: denoiser, phase equalizer, noise mix
// with residual give-back, room reducer, and the hand-over to the output queue.
#include <algorithm>

#include "channel_chain.h"

namespace OrvaneVocliss {

namespace {

constexpr float kToDenoiserScale = 32768.0f; // the denoiser works at 16-bit full scale
constexpr float kFromDenoiserScale = 1.0f / kToDenoiserScale;

// ResidualBlend: how much of the removal to give back while little is removed.
constexpr double kSilencePower = 1e-12;
constexpr double kRatioNone = 0.0025; // -26 dB removed: full give-back
constexpr double kRatioFull = 0.025;  // -16 dB removed: none
constexpr double kMaxBlend = 0.25;

} // namespace

void ChannelChain::processFrame() {
    for (int i = 0; i < kEngineFrameSize; ++i) denoiseBuf[i] = frameIn[i] * kToDenoiserScale;
    denoiser->processFrame(denoiseBuf, denoiseBuf);
    // The equalizer depends only on the denoised samples: filter the whole frame
    // at once, then mix sample by sample.
    for (int i = 0; i < kEngineFrameSize; ++i)
        denoiseBuf[i] = sanitize(denoiseBuf[i] * kFromDenoiserScale);
    phaseEqualizer.processBlock(denoiseBuf, kEngineFrameSize);

    for (int i = 0; i < kEngineFrameSize; ++i) {
        noiseMixCur = glideStep(noiseMixCur, noiseMixTarget, amountCoef);
        roomMixCur = glideStep(roomMixCur, roomMixTarget, amountCoef);

        const float dry = dryDelay48[dry48Index];
        dryDelay48[dry48Index] = frameIn[i];
        dry48Index = (dry48Index + 1) % kDryDelay48Length;

        const float y = denoiseBuf[i];

        // A is y up to rounding; formed from diff so that the mix below and the
        // reference agree on what was removed.
        const float diff = y - dry;
        const float a = sanitize(diff + dry);

        const double blend = updateResidualBlend(dry, a);
        const double removed = static_cast<double>(dry) - static_cast<double>(a);

        float mixed = diff * noiseMixCur + dry;
        if (blend > 0.0 && noiseMixCur > 0.0f) {
            mixed = static_cast<float>(static_cast<double>(noiseMixCur) * blend * removed +
                                       static_cast<double>(mixed));
            mixed = sanitize(mixed);
        }

        frameOut[i] = sanitize(room->process(mixed, roomMixCur));

        frameRef[i] = refDelay[refIndex];
        refDelay[refIndex] = a;
        refIndex = (refIndex + 1) % kRefDelayLength;
    }

    if (!downsamplerProcessed) {
        pushOutputs(frameOut, frameRef, kEngineFrameSize);
        return;
    }

    spx_uint32_t inLen = kEngineFrameSize;
    spx_uint32_t outLen = kDownsamplerOutCapacity;
    int err = speex_resampler_process_float(downsamplerProcessed.get(), 0, frameOut, &inLen,
                                            downOutProcessed, &outLen);
    if (err != 0 || inLen != static_cast<spx_uint32_t>(kEngineFrameSize)) {
        failed = true;
        return;
    }
    spx_uint32_t refInLen = kEngineFrameSize;
    spx_uint32_t refOutLen = kDownsamplerOutCapacity;
    err = speex_resampler_process_float(downsamplerReference.get(), 0, frameRef, &refInLen,
                                        downOutReference, &refOutLen);
    if (err != 0 || refInLen != static_cast<spx_uint32_t>(kEngineFrameSize) ||
        refOutLen != outLen) {
        failed = true;
        return;
    }
    pushOutputs(downOutProcessed, downOutReference, outLen);
}

double ChannelChain::updateResidualBlend(float dry, float reference) {
    const double dd = static_cast<double>(dry);
    const double removed = dd - static_cast<double>(reference);

    dryPower = powerCoef * dd * dd + (1.0 - powerCoef) * dryPower;
    removedPower = powerCoef * removed * removed + (1.0 - powerCoef) * removedPower;
    if (dryPower < 1e-30) dryPower = 0.0;
    if (removedPower < 1e-30) removedPower = 0.0;

    if (dryPower < kSilencePower) {
        leak = 0.0;
        return 0.0;
    }

    double r = (removedPower / std::max(1e-20, dryPower) - kRatioNone) / (kRatioFull - kRatioNone);
    r = std::min(1.0, std::max(0.0, r));
    const double target = kMaxBlend * (1.0 - (3.0 - 2.0 * r) * r * r);

    const double coef = target > leak ? leakAttack : leakRelease;
    leak = (target - leak) * coef + leak;
    if (leak < 1e-12) leak = 0.0;
    return std::min(kMaxBlend, std::max(0.0, leak));
}

} // namespace OrvaneVocliss
