/*
 * Reduces room sound with a short-time transform of kStftSize points at hop kStftHop. Each hop,
 * processFrame windows the recent input, lets bins predict a late part from earlier frames'
 * spectra, and scales each bin by how much of it remains after that prediction. It then
 * overlap-adds the result into a ring. For each sample, process reads that ring, passes the value
 * with the raw input through the reflection canceller, and blends the canceller's output with the
 * input delayed by kStftSize samples according to amount. An amount of exactly zero idles the
 * reducer; leaving idle clears the spectral state and fades the processed signal back in.
 */
#include "room_reducer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sample_math.h"

namespace OrvaneVocliss {

namespace {

// Square-root Hann analysis and synthesis windows at 75 % overlap sum to 2.
constexpr double kOverlapAddGain = 0.5;

} // namespace

void fft1024(RoomReducer& owner, bool inverse) {
    fftInPlace<RoomReducer::kStftSize>(owner.fftBuffer, owner.bitReverse, owner.twiddles, inverse);
}

RoomReducer::RoomReducer()
    : spectrumHistory(), window(), twiddles(), bitReverse(), fftBuffer(), canceller(), dryRing(),
      inputRing(), overlapAdd(), ringIndex(0), overlapIndex(0), hopCount(0), idle(false),
      warming(false), warmCount(0), binRe(), binIm(), lateRe(), lateIm() {
    // The square-root Hann is applied both before the forward and after the inverse transform, so
    // each sample carries the full Hann weight once; the max keeps a tiny negative from rounding
    // out of sqrt.
    for (std::size_t i = 0; i < kStftSize; ++i)
        window[i] = std::sqrt(std::max(
            0.5 - 0.5 * std::cos(static_cast<double>(i) * kTwoPi * (1.0 / kStftSize)), 0.0));
    fillFftTables<kStftSize>(bitReverse, twiddles);
    // Built from the interleaved twiddles, so it must follow fillFftTables.
    planarTwiddles.fill(twiddles);
    reset();
}

// Unlike resetState, which runs on leaving idle, this also clears the dry delay ring and the idle
// and warm-up flags.
void RoomReducer::reset() {
    resetState();
    std::memset(dryRing, 0, sizeof dryRing);
    ringIndex = 0;
    idle = false;
    warming = false;
    warmCount = 0;
}

void RoomReducer::resetState() {
    bins.reset();
    spectrumHistory.clear();
    std::memset(fftBuffer, 0, sizeof fftBuffer);
    std::memset(inputRing, 0, sizeof inputRing);
    std::memset(overlapAdd, 0, sizeof overlapAdd);
    canceller.reset();
    overlapIndex = 0;
    hopCount = 0;
}

float RoomReducer::process(float x, float amount) {
    if (!std::isfinite(x)) x = 0.0f;
    // Only an amount of exactly zero may send the reducer idle; NaN is not zero.
    const bool exactZero = amount == 0.0f;
    if (!std::isfinite(amount)) amount = 0.0f;
    const float a = std::clamp(amount, 0.0f, 1.0f);

    const float dry = dryRing[ringIndex];
    dryRing[ringIndex] = x;

    if (a == 0.0f && (exactZero || idle)) {
        ringIndex = (ringIndex + 1) % kStftSize;
        idle = true;
        return dry;
    }
    // State is stale after an idle gap, so it is cleared and warm-up starts.
    if (idle) {
        resetState();
        idle = false;
        warming = true;
        warmCount = 0;
    }

    inputRing[ringIndex] = x;
    ringIndex = (ringIndex + 1) % kStftSize;

    // The slot is read, then zeroed so it can collect a later frame's contributions.
    double g = overlapAdd[overlapIndex];
    const bool gFinite = std::isfinite(g);
    if (!gFinite) g = 0.0;
    const double l = canceller.process(x, g);
    overlapAdd[overlapIndex] = 0.0;

    // The frame runs before overlapIndex advances, so its first output sample lands in the next
    // call's slot, overlapIndex + 1.
    if (++hopCount == kStftHop) {
        hopCount = 0;
        processFrame();
    }
    overlapIndex = (overlapIndex + 1) % kOverlapAddSize;

    double t = 1.0;
    if (warming) {
        // The first kWarmSilent calls return only the dry sample. After that c counts 1, 2, … and
        // t = c / kWarmRamp; when c reaches kWarmRamp warming ends. With a kWarmRamp of 4, t runs
        // 0.25, 0.5, 0.75, then 1.
        if (warmCount < kWarmSilent) {
            ++warmCount;
            t = 0.0;
        } else {
            const std::uint64_t c = warmCount - (kWarmSilent - 1);
            if (c < kWarmRamp) {
                t = static_cast<double>(c) / static_cast<double>(kWarmRamp);
                ++warmCount;
            } else {
                warming = false;
                t = 1.0;
            }
        }
    }

    if (a == 0.0f || !gFinite || !std::isfinite(l) || t == 0.0) return dry;
    const double w = t < 1.0 ? static_cast<double>(a) * t : static_cast<double>(a);
    const double d = static_cast<double>(dry);
    // Linear blend: w = 0.3 gives 0.7 of the dry sample plus 0.3 of l.
    return clampToFloat(w * (l - d) + d);
}

void RoomReducer::processFrame() {
    // ringIndex points at the oldest input, so the frame runs oldest first;
    // the transform takes it in bit-reversed order.
    for (std::size_t i = 0; i < kStftSize; ++i) {
        const std::size_t n = static_cast<std::size_t>(bitReverse[i]);
        planeRe[i] = static_cast<double>(inputRing[(ringIndex + n) % kStftSize]) * window[n];
        planeIm[i] = 0.0;
    }
    planarFft<kStftSize>(planeRe, planeIm, planarTwiddles, false);

    for (std::size_t k = 0; k < kSpectrumBins; ++k) {
        binRe[k] = planeRe[k];
        binIm[k] = planeIm[k];
    }
    // Estimates come from earlier frames only; the frame enters the history after.
    bins.estimate(spectrumHistory, binRe, binIm, lateRe, lateIm);

    const std::size_t slot = spectrumHistory.frameSlot;
    for (std::size_t k = 0; k < kSpectrumBins; ++k) {
        const double xr = binRe[k];
        const double xi = binIm[k];
        spectrumHistory.re[slot][k] = xr;
        spectrumHistory.im[slot][k] = xi;
        // With nothing predicted the gain is exactly 1 and the bin stays as it is.
        if (lateRe[k] == 0.0 && lateIm[k] == 0.0) continue;
        const double m = bins.magnitude(k); // hypot(xr, xi), already taken by the limiter
        // The negated test also skips a NaN magnitude.
        if (!(m > 1e-12)) continue;
        // h is the magnitude left after subtracting the prediction, relative to the bin. A bin of
        // 1 with a prediction of 0.25 gives h = 0.75. A prediction of -0.5 would give 1.5, so the
        // clamp allows only reduction. Scaling by a real h keeps the bin's phase.
        const double h = std::clamp(std::hypot(xr - lateRe[k], xi - lateIm[k]) / m, 0.0, 1.0);
        planeRe[k] = xr * h;
        planeIm[k] = xi * h;
    }

    // The mirrored spectrum X[1024 - k] = conj(X[k]), real at 0 and 512, in
    // bit-reversed order.
    constexpr std::size_t half = kStftSize / 2;
    // Dropping the imaginary parts at DC and at the middle bin makes the mirror exactly
    // conjugate-symmetric, so the inverse is real.
    planeIm[0] = 0.0;
    planeIm[half] = 0.0;
    for (std::size_t i = 0; i < kStftSize; ++i) {
        const std::size_t n = static_cast<std::size_t>(bitReverse[i]);
        if (n <= half) {
            inverseRe[i] = planeRe[n];
            inverseIm[i] = planeIm[n];
        } else {
            inverseRe[i] = planeRe[kStftSize - n];
            inverseIm[i] = -planeIm[kStftSize - n];
        }
    }
    planarFft<kStftSize>(inverseRe, inverseIm, planarTwiddles, true);

    // An exact power-of-two scale, 2^-bits, normalises the inverse transform.
    const double scale = std::ldexp(1.0, -static_cast<int>(FftSize<kStftSize>::bits()));
    for (std::size_t i = 0; i < kStftSize; ++i)
        overlapAdd[(overlapIndex + 1 + i) % kOverlapAddSize] +=
            inverseRe[i] * scale * window[i] * kOverlapAddGain;

    // The slot advances only after this frame is stored; framesSeen stops at 64.
    spectrumHistory.frameSlot = (spectrumHistory.frameSlot + 1) % kHistoryFrames;
    if (spectrumHistory.framesSeen < 64) ++spectrumHistory.framesSeen;
}

} // namespace OrvaneVocliss
