/*
 * Runs the per-sample side of the reflection canceller. Each call sums past outputs weighted by
 * the taps, scales that estimate by a running least-squares factor and subtracts it from the
 * dereverberated signal, then stores the raw input for analysis. Every 480th call hands over to
 * analyze, which sets new target gains; process then glides each tap's current gain toward its
 * target. The constructor builds coefficients, window and FFT tables once, and reset clears only
 * running state, so reset can be called at any time without rebuilding tables.
 */
#include "reflection_canceller.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace OrvaneVocliss {

namespace {

// Time constants, in calls: samples at 48 kHz, or analyses (one per 480 samples).
constexpr double kEstimateAverageSamples = 480.0;  // 10 ms
constexpr double kCepstrumAverageAnalyses = 150.0; // 1.5 s
constexpr double kTapSlewSamples = 4800.0;         // 100 ms
// The decimals these constants replaced, as computed before.
static_assert(-1.0 / kEstimateAverageSamples == -0.0020833333333333333, "same value");
static_assert(-1.0 / kCepstrumAverageAnalyses == -0.006666666666666667, "same value");
static_assert(-1.0 / kTapSlewSamples == -0.00020833333333333335, "same value");

} // namespace

ReflectionCanceller::ReflectionCanceller() {
    // One-pole coefficient 1 - e^(-1/480) ≈ 0.00208, so the power and cross averages forget with a
    // 10 ms time constant.
    estimateCoef = 1.0 - std::exp(-1.0 / kEstimateAverageSamples);
    // Decay per analysis, e^(-1/150) ≈ 0.9934; an old cepstrum's share of the running sums halves
    // after about 104 analyses.
    cepstrumDecay = std::exp(-1.0 / kCepstrumAverageAnalyses);
    tapSlew = 1.0 - std::exp(-1.0 / kTapSlewSamples);
    const double scale = 1.0 / kFftSize;
    static_assert(1.0 / kFftSize == 0x1p-13, "same value");
    for (std::size_t i = 0; i < kFftSize; ++i)
        window[i] = 0.5 - 0.5 * std::cos(static_cast<double>(i) * kTwoPi * scale);
    fillFftTables<kFftSize>(bitReverse, twiddles);
    // Runs last because reset leaves the window, tables and coefficients untouched.
    reset();
}

void ReflectionCanceller::reset() {
    std::memset(inputRing, 0, sizeof(inputRing));
    std::memset(outputHistory, 0, sizeof(outputHistory));
    std::memset(fftBuffer, 0, sizeof(fftBuffer));
    std::memset(powerSpectrum, 0, sizeof(powerSpectrum));
    std::memset(logMagnitude, 0, sizeof(logMagnitude));
    std::memset(autocorrelation, 0, sizeof(autocorrelation));
    std::memset(cepstrumMean, 0, sizeof(cepstrumMean));
    std::memset(cepstrumSquare, 0, sizeof(cepstrumSquare));
    std::memset(cepstrumWeight, 0, sizeof(cepstrumWeight));
    std::memset(score, 0, sizeof(score));
    std::memset(normalizedMean, 0, sizeof(normalizedMean));
    std::fill(std::begin(allowed), std::end(allowed), false);
    std::fill(std::begin(taken), std::end(taken), false);
    std::memset(peaks, 0, sizeof(peaks));
    std::memset(order, 0, sizeof(order));
    std::fill(std::begin(candidates), std::end(candidates), ReflectionCandidate{0, 0, 0.0, 0.0});
    std::fill(std::begin(taps), std::end(taps), ReflectionTap{0, 0.0, 0.0});
    inputIndex = 0;
    outputIndex = 0;
    sinceAnalysis = 0;
    samplesSeen = 0;
    candidateCount = 0;
    tapCount = 0;
    clock = 0.0;
    lastDecision = 0.0;
    estimatePower = 0.0;
    estimateCross = 0.0;
}

double ReflectionCanceller::process(float input, double dereverberated) {
    double e = 0.0;
    for (std::uint64_t i = 0; i < tapCount; ++i) {
        ReflectionTap& tap = taps[i];
        tap.currentGain += (tap.targetGain - tap.currentGain) * tapSlew;
        if (std::fabs(tap.currentGain) < 1e-30) tap.currentGain = 0.0;
        // Tap lags are at most 384 + 2256 = 2640, below the 4096-sample history, so the wrapped
        // and masked index always reads an earlier output.
        e += tap.currentGain * outputHistory[(outputIndex - tap.lagSamples) & (kHistorySize - 1)];
    }

    estimatePower += (e * e - estimatePower) * estimateCoef;
    estimateCross += (e * dereverberated - estimateCross) * estimateCoef;
    // A non-finite value would stay in both averages for good, so both restart from zero together.
    if (!std::isfinite(estimatePower) || !std::isfinite(estimateCross)) {
        estimatePower = 0.0;
        estimateCross = 0.0;
    }
    if (std::fabs(estimatePower) < 1e-30) estimatePower = 0.0;
    if (std::fabs(estimateCross) < 1e-30) estimateCross = 0.0;

    // Least-squares scale of the estimate against the input: an estimate that
    // does not resemble the input is not subtracted.
    const double g = std::min(std::max(estimateCross / std::max(estimatePower, 1e-24), 0.0), 1.0);
    double result = dereverberated - e * g;
    if (!std::isfinite(result) || std::fabs(result) < 1e-30) result = 0.0;

    // The history holds results, not inputs, so the taps act as feedback on already cancelled
    // signal.
    outputHistory[outputIndex] = result;
    outputIndex = (outputIndex + 1) & (kHistorySize - 1);
    // The raw input, not the result, feeds the analysis ring.
    inputRing[inputIndex] = input;
    inputIndex = (inputIndex + 1) & (kFftSize - 1);
    if (samplesSeen < kFftSize) ++samplesSeen;
    // Analysis runs after the sample is stored, so the slot at inputIndex is the oldest sample of
    // the block that transformBlock reads.
    if (++sinceAnalysis == kAnalysisInterval) {
        sinceAnalysis = 0;
        analyze();
    }
    return result;
}

} // namespace OrvaneVocliss
