/*
 * Runs one or two ChannelChain instances at a host rate and mixes each channel's processed voice,
 * the aligned dry input and their difference into the output according to a monitor mode and an
 * output gain, both crossfaded per sample. prepare validates the rate and channel count, builds a
 * fresh Impl and installs it only once init has prepared the channels, measured the latency with
 * an impulse through channel 0 and sized every channel's host dry delay to that latency. process
 * clamps the settings, advances the shared mix glides once per sample and then runs each channel
 * over the same stretch. The denoiser's shared tables are built once per process before any Impl
 * initialises.
 */
#include "voice_engine.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

#include "channel_chain.h"
#include "denoiser.h"
#include "denormal_guard.h"
#include "speex/speex_resampler.h"

namespace OrvaneVocliss {

// State of a prepared engine; prepare installs it only after init succeeds, so every public method
// treats a null impl as unprepared.
struct VoiceEngine::Impl {
    // Only the first numChannels entries are prepared and used.
    ChannelChain channels[2];
    double sampleRate = 0.0;
    std::int32_t numChannels = 0;
    // Host-rate samples from input to the output's impulse peak as found by measureLatency, and
    // also the length of each channel's host dry delay.
    std::int32_t measuredLatency = 0;
    // False until the first process call after a reset, which then snaps gain and weights to their
    // targets instead of gliding.
    bool mixInitialized = false;
    // Per-sample one-pole coefficient for the 20 ms glides, derived in init from the host rate.
    float mixCoef = 0.0f;
    float gain = 1.0f;
    // Crossfade weights of the processed, removed and original signals; each glides toward 1 for
    // the chosen mode and toward 0 otherwise.
    float wProcessed = 1.0f;
    float wRemoved = 0.0f;
    float wOriginal = 0.0f;
    // The last settings' mapped values: a ramp of one setting, with one call
    // per sample, must not pay for the powf of the others.
    float lastGainDb = 0.0f;
    float lastGainTarget = 1.0f;
    float lastNoiseAmount = 0.0f;
    float lastNoiseMix = 0.0f;

    bool init(double rate, std::int32_t channelCount);
    bool measureLatency();
    bool reset();
    void resetAll();
    void resetMix();
    void process(const float* const* inputs, float* const* outputs, std::int32_t numSamples,
                 EngineSettings settings, float* const* processedVoice,
                 float* const* nonVoiceEstimate);
};

namespace {

constexpr double kMinRate = 1000.0;
constexpr double kMaxRate = 1536000.0;
constexpr float kMinGainDb = -60.0f;
constexpr float kMaxGainDb = 24.0f;
constexpr double kMixGlideSeconds = 0.02; // monitor and gain crossfades: 20 ms
// The latency is found by sending an impulse through channel 0 and looking for
// the output's peak up to the expected delay plus 50 ms and 2048 samples.
constexpr double kSearchMarginSeconds = 0.05;
constexpr std::int32_t kSearchMarginSamples = 2048;
constexpr float kImpulseFound = 0.001f;

std::once_flag& warmUpFlag() {
    static std::once_flag flag;
    return flag;
}

// Runs four frames of a fixed sine at 50 times unit scale through a throwaway denoiser. A failed
// creation throws, which std::call_once passes on without marking the flag done, so a later call
// tries again.
void warmUpBody() {
    std::unique_ptr<Denoiser> state = Denoiser::create();
    float x[kEngineFrameSize] = {};
    float y[kEngineFrameSize] = {};
    if (!state) throw std::bad_alloc();
    for (int i = 0; i < kEngineFrameSize; ++i) x[i] = sinf(float(i) * 0.171f) * 50;
    for (int n = 0; n < 4; ++n) state->processFrame(y, x);
}

} // namespace

// The denoiser's shared tables are built lazily by its first frame anywhere in
// the process, which races when two instances start at once: build them here,
// once, before any instance processes.
void warmUpDenoiserOnce() { std::call_once(warmUpFlag(), warmUpBody); }

VoiceEngine::VoiceEngine() = default;
VoiceEngine::~VoiceEngine() = default;

bool VoiceEngine::prepare(double sampleRate, std::int32_t numChannels) {
    impl.reset();
    if (!std::isfinite(sampleRate) || sampleRate < kMinRate || sampleRate > kMaxRate) return false;
    if (numChannels != 1 && numChannels != 2) return false;
    try {
        std::unique_ptr<Impl> fresh(new Impl());
        const double rounded = std::round(sampleRate * 1000.0) / 1000.0;
        if (!fresh->init(rounded, numChannels)) return false;
        impl = std::move(fresh);
        return true;
    } catch (...) {
        return false;
    }
}

bool VoiceEngine::reset() { return impl ? impl->reset() : false; }

void VoiceEngine::resetAll() {
    if (impl) impl->resetAll();
}

std::int32_t VoiceEngine::latencySamples() const { return impl ? impl->measuredLatency : 0; }

// One STFT hop of 256 internal-rate samples converted to host samples and rounded up, plus the
// measured latency; at a host rate equal to kInternalRate that is 256 more than latencySamples.
std::int32_t VoiceEngine::tailSamples() const {
    if (!impl) return 0;
    return static_cast<std::int32_t>(std::ceil(
               impl->sampleRate * static_cast<double>(RoomReducer::kStftHop) / kInternalRate)) +
           impl->measuredLatency;
}

void VoiceEngine::process(const float* const* inputs, float* const* outputs,
                          std::int32_t numSamples, const EngineSettings& settings,
                          float* const* processedVoice, float* const* nonVoiceEstimate) {
    // Null outputs, an empty block or an unprepared engine write nothing; the guard is held for
    // the whole Impl call.
    if (!outputs || numSamples <= 0 || !impl) return;
    DenormalGuard denormals;
    impl->process(inputs, outputs, numSamples, settings, processedVoice, nonVoiceEstimate);
}

// The order matters: channels are prepared before measuring, the latency is known before the dry
// delays are sized, and resetAll comes last to clear what the measuring impulse left in channel 0.
bool VoiceEngine::Impl::init(double rate, std::int32_t channelCount) {
    warmUpDenoiserOnce();
    if (Denoiser::frameSize() != kEngineFrameSize) return false;
    sampleRate = rate;
    numChannels = channelCount;
    // At 48 kHz this is 1 - exp(-1/960), about 0.00104, so each glide closes about 63 % of its gap
    // in 960 samples.
    mixCoef = static_cast<float>(1.0 - std::exp(-1.0 / (rate * kMixGlideSeconds)));
    DenormalGuard denormals;
    for (std::int32_t c = 0; c < numChannels; ++c)
        if (!channels[c].prepare(sampleRate)) return false;
    if (!measureLatency()) return false;
    for (std::int32_t c = 0; c < numChannels; ++c)
        channels[c].dryDelayHost.assign(static_cast<std::size_t>(measuredLatency), 0.0f);
    resetAll();
    return true;
}

// Sends 0.5 and then zeros through channel 0 with both amounts at 0, and records the index of the
// largest absolute output, keeping the first one on ties; the result serves every channel.
bool VoiceEngine::Impl::measureLatency() {
    ChannelChain& chain = channels[0];
    chain.setAmounts(0.0f, 0.0f);
    // The expected delay in host samples is the chain's prefill, plus the frame stage's latency
    // scaled from the internal rate, plus the resamplers' latencies when the chain resamples.
    double expected = chain.prefill + sampleRate / kInternalRate * kFrameStageLatency;
    if (chain.upsampler) {
        expected += speex_resampler_get_input_latency(chain.upsampler.get()) +
                    speex_resampler_get_output_latency(chain.downsamplerProcessed.get());
    }
    // The search length is the expected delay rounded up, plus sampleRate times 0.05 truncated,
    // plus 2048; at 48 kHz that is the expected delay plus 2400 plus 2048.
    const std::int32_t n = static_cast<std::int32_t>(std::ceil(expected)) +
                           -static_cast<std::int32_t>(sampleRate * -kSearchMarginSeconds) +
                           kSearchMarginSamples;
    float peak = 0.0f;
    for (std::int32_t i = 0; i < n; ++i) {
        const float f = chain.processSample(i == 0 ? 0.5f : 0.0f, nullptr);
        if (std::fabs(f) > peak) {
            peak = std::fabs(f);
            measuredLatency = i;
        }
    }
    // Fails when the chain reports a failure or an underflow, when no output reached 0.001, or
    // when the peak came at index 0, so a success always yields a latency of at least 1.
    return !chain.failed && chain.underflows == 0 && !(peak < kImpulseFound) &&
           measuredLatency >= 1;
}

bool VoiceEngine::Impl::reset() {
    bool result = true;
    // The channel's reset is called before the &&, so every channel resets even after an earlier
    // one reported failure.
    for (std::int32_t c = 0; c < numChannels; ++c) result = channels[c].reset() && result;
    resetMix();
    return result;
}

void VoiceEngine::Impl::resetAll() {
    for (std::int32_t c = 0; c < numChannels; ++c) channels[c].resetAll();
    resetMix();
}

// Clearing mixInitialized makes the next process call start at the targets instead of crossfading
// from these values.
void VoiceEngine::Impl::resetMix() {
    mixInitialized = false;
    gain = 1.0f;
    wProcessed = 1.0f;
    wRemoved = 0.0f;
    wOriginal = 0.0f;
}

void VoiceEngine::Impl::process(const float* const* inputs, float* const* outputs,
                                std::int32_t numSamples, EngineSettings settings,
                                float* const* processedVoice, float* const* nonVoiceEstimate) {
    // Non-finite amounts become 0; gain is clamped to -60..24 dB, with a non-finite gain treated
    // as 0 dB.
    const float noiseAmt = clamp01(settings.noiseAmount);
    const float roomAmt = clamp01(settings.roomAmount);
    float g = std::isfinite(settings.gainDb) ? settings.gainDb : 0.0f;
    g = std::min(kMaxGainDb, std::max(kMinGainDb, g));

    float gainTarget = 1.0f;
    std::int32_t mode = kMonitorOriginal;
    // Bypass forces unity gain and the original monitor, gliding there like any other change. powf
    // runs only when the dB value differs from the last one; e.g. -6 dB gives 10^-0.3, about
    // 0.501.
    if (!settings.bypass) {
        if (g != lastGainDb) {
            lastGainDb = g;
            lastGainTarget = powf(10.0f, g * 0.05f);
        }
        gainTarget = lastGainTarget;
        // Out-of-range monitor modes clamp to the nearest of 0..2.
        mode = std::min<std::int32_t>(2, std::max<std::int32_t>(0, settings.monitorMode));
    }
    // Exactly one target is 1, so the weights always glide toward a single signal.
    const float tProcessed = mode == kMonitorProcessed ? 1.0f : 0.0f;
    const float tRemoved = mode == kMonitorRemoved ? 1.0f : 0.0f;
    const float tOriginal = mode == kMonitorOriginal ? 1.0f : 0.0f;

    if (!mixInitialized) {
        wProcessed = tProcessed;
        wRemoved = tRemoved;
        wOriginal = tOriginal;
        gain = gainTarget;
        mixInitialized = true;
    }
    if (noiseAmt != lastNoiseAmount) {
        lastNoiseAmount = noiseAmt;
        lastNoiseMix = noiseMixCurve(noiseAmt);
    }
    // The noise amount is mapped through noiseMixCurve and cached like the gain; both mix targets
    // reach every channel before any sample runs.
    for (std::int32_t c = 0; c < numChannels; ++c) channels[c].setMixTargets(lastNoiseMix, roomAmt);

    // The weights first, once per sample for all channels; then each channel
    // over the whole stretch (the channels share nothing else).
    float gains[kMaxHostBlock], processedWeights[kMaxHostBlock], removedWeights[kMaxHostBlock],
        originalWeights[kMaxHostBlock];
    float x[kMaxHostBlock], f[kMaxHostBlock], reference[kMaxHostBlock];
    // Works through the host block in pieces of at most kMaxHostBlock, so the stack arrays above
    // suffice for any numSamples.
    for (std::int32_t start = 0; start < numSamples; start += kMaxHostBlock) {
        const std::int32_t count = std::min<std::int32_t>(kMaxHostBlock, numSamples - start);
        // Gain and weights advance once per sample here, not once per channel, so both channels of
        // a stereo block get identical values.
        for (std::int32_t i = 0; i < count; ++i) {
            gain += (gainTarget - gain) * mixCoef;
            wProcessed += (tProcessed - wProcessed) * mixCoef;
            wRemoved += (tRemoved - wRemoved) * mixCoef;
            wOriginal += (tOriginal - wOriginal) * mixCoef;
            gains[i] = gain;
            processedWeights[i] = wProcessed;
            removedWeights[i] = wRemoved;
            originalWeights[i] = wOriginal;
        }
        for (std::int32_t j = 0; j < numChannels; ++j) {
            ChannelChain& chain = channels[j];
            // A missing input array or channel is processed as silence, and sanitize turns
            // non-finite input into 0 before it reaches the chain.
            const float* input = (inputs && inputs[j]) ? inputs[j] + start : nullptr;
            for (std::int32_t i = 0; i < count; ++i) x[i] = input ? sanitize(input[i]) : 0.0f;
            chain.processBlock(x, count, f, reference);
            float* voice =
                (processedVoice && processedVoice[j]) ? processedVoice[j] + start : nullptr;
            float* nonVoice =
                (nonVoiceEstimate && nonVoiceEstimate[j]) ? nonVoiceEstimate[j] + start : nullptr;
            float* out = outputs[j] ? outputs[j] + start : nullptr;
            for (std::int32_t i = 0; i < count; ++i) {
                // alignDry runs for every sample whether or not any output is wanted, which keeps
                // the dry delay in step with the chain.
                const float d = chain.alignDry(x[i]);
                if (voice) voice[i] = f[i];
                // The non-voice estimate is the aligned dry signal minus the chain's reference
                // signal.
                if (nonVoice) nonVoice[i] = sanitize(d - reference[i]);
                // Removed is dry minus processed, so the three weighted terms blend continuously
                // during a crossfade; the sum is scaled by gain and sanitized.
                if (out)
                    out[i] = sanitize(((d - f[i]) * removedWeights[i] + f[i] * processedWeights[i] +
                                       d * originalWeights[i]) *
                                      gains[i]);
            }
        }
    }
}

} // namespace OrvaneVocliss
