// Echo-delay analysis of the reflection canceller: cepstral peaks tracked as
// candidates over time, turned into target gains of the feedback taps.
#include "reflection_canceller.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "fft8192_partial.h"

namespace OrvaneVocliss {

using namespace Fft8192Partial;
static_assert(kPoints == ReflectionCanceller::kFftSize,
              "the partial transforms work on the analysis block");

namespace {

constexpr double kPreEmphasis = 0.97;
constexpr double kMinMeanPower = 9e-6;    // about -50 dBFS: quieter blocks are not analysed
constexpr double kAnalysisSeconds = 0.01; // one analysis per 480 samples: 10 ms at 48 kHz
constexpr double kFirstDecisionSeconds = 1.0;
constexpr double kDecisionSeconds = 0.25;
// Pitch: the first autocorrelation peak within 90 % of the largest, if that is
// at least 0.3; its harmonics are masked 1.5 % of their lag (at least 19) each way.
constexpr double kMinPitchStrength = 0.3;
constexpr double kPitchPeakShare = 0.9;
constexpr double kHarmonicMaskShare = 0.015;
constexpr std::uint64_t kMinHarmonicMask = 19;
// Scoring: a quefrency scores its mean once weighted enough, large enough and
// steady enough.
constexpr double kMinWeight = 0.2;
constexpr double kMinMean = 0.06;
constexpr double kMeanToDeviation = 0.6;
// Picks: up to four, each 37 quefrencies clear of a stronger one.
constexpr std::size_t kMaxPicks = 4;
constexpr std::uint64_t kPickClearance = 37;
// Candidates: a pick within 4 samples of a candidate's lag renews it; three
// renewals less than 0.4 s apart, the last under 0.75 s ago, confirm it.
constexpr double kMaxCandidateGain = 0.28;
constexpr std::uint64_t kSameLagDistance = 5;
constexpr double kRenewalSeconds = 0.4;
constexpr std::uint32_t kConfirmingHits = 3;
constexpr double kConfirmedSeconds = 0.75;
// Taps: the chosen candidates share a total gain of at most 0.5.
constexpr double kMaxTotalGain = 0.5;
constexpr double kTapGone = 1e-10;

} // namespace

void fft8192(ReflectionCanceller& owner, bool inverse) {
    fftInPlace<kPoints>(owner.fftBuffer, owner.bitReverse, owner.twiddles, inverse);
}

std::uint64_t roundHalfEven(double x) {
    const double f = std::floor(x);
    const std::uint64_t n = static_cast<std::uint64_t>(f);
    const double fraction = x - f;
    if (fraction > 0.5 || (fraction == 0.5 && (n & 1u) != 0)) return n + 1;
    return n;
}

std::uint64_t ReflectionCanceller::findPeaks(const double* values, std::uint64_t count) {
    std::uint64_t found = 0;
    std::uint64_t i = 1;
    while (i + 1 < count) {
        if (values[i] > values[i - 1]) {
            std::uint64_t k = i;
            while (k + 1 < count && values[k + 1] == values[i]) ++k;
            if (k + 1 < count && values[k + 1] < values[k]) peaks[found++] = (i + k) / 2;
            i = k + 1;
        } else {
            ++i;
        }
    }
    return found;
}

bool ReflectionCanceller::compareByScore(std::uint64_t a, std::uint64_t b) const {
    return score[a] > score[b] || (score[a] == score[b] && a > b);
}

bool ReflectionCanceller::compareByGain(std::uint64_t a, std::uint64_t b) const {
    const double ga = std::fabs(candidates[a].gain);
    const double gb = std::fabs(candidates[b].gain);
    return ga > gb || (ga == gb && a < b);
}

// Forward transform of the windowed, pre-emphasized block, as far as bins
// 0 .. 4096: they end in the first 4097 entries of both planes.
void ReflectionCanceller::transformBlock() {
    const Planes p = planesOf(fftBuffer);
    const float* ring = inputRing;
    const double* win = window;
    const std::uint64_t start = inputIndex;
    forwardToHalfSpectrum(p, bitReverse, twiddles, [ring, win, start](std::uint64_t n) {
        const double x = static_cast<double>(ring[(start + n) & (kPoints - 1)]);
        const double before =
            n == 0 ? 0.0
                   : kPreEmphasis * static_cast<double>(ring[(start + n - 1) & (kPoints - 1)]);
        return (x - before) * win[n];
    });
}

// Inverse transform of a real spectrum mirrored as X[8192 - k] = X[k], up to
// the last stage; finishInverse completes the real parts that are read.
void ReflectionCanceller::inverseRealSpectrum(const double* halfSpectrum) {
    inverseBeforeLastStage(planesOf(fftBuffer), bitReverse, twiddles,
                           [halfSpectrum](std::uint64_t n) {
                               return halfSpectrum[n <= kHalfPoints ? n : kPoints - n];
                           });
}

// Real parts of outputs first .. last (all below 4096), scaled by 1/8192, into
// the real plane.
void ReflectionCanceller::finishInverse(std::size_t first, std::size_t last) {
    finishInverseReal(planesOf(fftBuffer), twiddles, first, last);
}

void ReflectionCanceller::maskPitchHarmonics() {
    std::fill(std::begin(allowed), std::end(allowed), true);
    const std::uint64_t n = findPeaks(autocorrelation, kLags);
    if (n == 0) return;
    double largest = autocorrelation[peaks[0]];
    for (std::uint64_t i = 1; i < n; ++i) largest = std::max(largest, autocorrelation[peaks[i]]);
    if (!(largest >= kMinPitchStrength)) return;
    std::uint64_t period = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (autocorrelation[peaks[i]] >= kPitchPeakShare * largest) {
            period = peaks[i] + kMinPitchLag;
            break;
        }
    }
    const std::int64_t lastQuefrency = static_cast<std::int64_t>(kQuefrencies) - 1;
    // Harmonics up to the last lag analysed.
    for (std::uint64_t h = period; h < period + kMinLag + kQuefrencies; h += period) {
        const std::int64_t w = static_cast<std::int64_t>(std::max<std::uint64_t>(
            kMinHarmonicMask, roundHalfEven(kHarmonicMaskShare * static_cast<double>(h))));
        const std::int64_t centre =
            static_cast<std::int64_t>(h) - static_cast<std::int64_t>(kMinLag);
        const std::int64_t from = std::max<std::int64_t>(0, centre - w);
        const std::int64_t to = std::min<std::int64_t>(lastQuefrency, centre + w);
        for (std::int64_t d = from; d <= to; ++d) allowed[d] = false;
    }
}

void ReflectionCanceller::updateCepstrumStatistics() {
    const double lambda = cepstrumDecay;
    const double fresh = 1.0 - lambda;
    for (std::size_t d = 0; d < kQuefrencies; ++d) {
        const double v = planesOf(fftBuffer).re[d + kMinLag];
        double mean = lambda * cepstrumMean[d];
        double square = lambda * cepstrumSquare[d];
        double weight = lambda * cepstrumWeight[d];
        if (allowed[d]) {
            mean += fresh * v;
            square += fresh * (v * v);
            weight += fresh;
        }
        cepstrumMean[d] = std::fabs(mean) < 1e-30 ? 0.0 : mean;
        cepstrumSquare[d] = square < 1e-30 ? 0.0 : square;
        cepstrumWeight[d] = weight < 1e-30 ? 0.0 : weight;
    }
}

// The gate compares the mean square of the block, summed in slot order, with
// kMinMeanPower. The squares of float samples are exact in float64, and any
// order of adding 8192 non-negative terms stays within a relative 1e-12 of
// the exact sum; so four interleaved sums decide every block that is not
// within a relative 1e-9 of the threshold, and only those (or a non-finite
// block) take the sum in slot order.
bool ReflectionCanceller::passesPowerGate() const {
    double partial[4] = {0.0, 0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < kFftSize; i += 4) {
        for (std::size_t k = 0; k < 4; ++k) {
            const double x = static_cast<double>(inputRing[i + k]);
            partial[k] += x * x;
        }
    }
    const double rough =
        ((partial[0] + partial[1]) + (partial[2] + partial[3])) / static_cast<double>(kFftSize);
    if (std::isfinite(rough)) {
        if (rough < kMinMeanPower * (1.0 - 1e-9)) return false;
        if (rough > kMinMeanPower * (1.0 + 1e-9)) return true;
    }
    double energy = 0.0;
    for (std::size_t i = 0; i < kFftSize; ++i) {
        const double x = static_cast<double>(inputRing[i]);
        energy += x * x;
    }
    return !(energy / static_cast<double>(kFftSize) < kMinMeanPower || !std::isfinite(energy));
}

void ReflectionCanceller::analyze() {
    if (samplesSeen < kFftSize) return;
    if (!passesPowerGate()) return;
    clock += kAnalysisSeconds;

    transformBlock();
    const Planes p = planesOf(fftBuffer);
    double largest = 0.0;
    for (std::size_t k = 0; k < kBins; ++k) {
        const double re = p.re[k];
        const double im = p.im[k];
        powerSpectrum[k] = re * re + im * im;
        logMagnitude[k] = std::hypot(re, im);
        largest = std::max(largest, logMagnitude[k]);
    }
    const double floor = std::max(1e-15, 1e-6 * largest);
    const double logFloor = std::log(floor);
    for (std::size_t k = 0; k < kBins; ++k)
        logMagnitude[k] = logMagnitude[k] > floor ? std::log(logMagnitude[k]) : logFloor;

    inverseRealSpectrum(powerSpectrum);
    finishInverse(0, 0);
    finishInverse(kMinPitchLag, kMinPitchLag + kLags - 1);
    const double r0 = std::max(p.re[0], 1e-24);
    for (std::size_t a = 0; a < kLags; ++a) autocorrelation[a] = p.re[a + kMinPitchLag] / r0;
    maskPitchHarmonics();

    inverseRealSpectrum(logMagnitude);
    finishInverse(kMinLag, kMinLag + kQuefrencies - 1);
    updateCepstrumStatistics();

    if (clock < kFirstDecisionSeconds || clock - lastDecision < kDecisionSeconds) return;
    lastDecision = clock;
    decide();
}

void ReflectionCanceller::decide() {
    // Scoring: a lasting, consistent cepstral peak scores its mean.
    for (std::size_t d = 0; d < kQuefrencies; ++d) {
        const double w = std::max(cepstrumWeight[d], 1e-12);
        const double m = cepstrumMean[d] / w;
        normalizedMean[d] = m;
        const double deviation = std::sqrt(std::max(0.0, cepstrumSquare[d] / w - m * m));
        const double magnitude = std::fabs(m);
        score[d] = (cepstrumWeight[d] >= kMinWeight && magnitude >= kMinMean &&
                    magnitude >= kMeanToDeviation * deviation)
                       ? magnitude
                       : 0.0;
    }

    // Picks: at most four, strongest first, each clear of the earlier ones.
    const std::uint64_t peakCount = findPeaks(score, kQuefrencies);
    std::copy(peaks, peaks + peakCount, order);
    std::sort(order, order + peakCount,
              [this](std::uint64_t a, std::uint64_t b) { return compareByScore(a, b); });
    std::fill(std::begin(taken), std::end(taken), false);
    std::uint64_t picks[kMaxPicks] = {};
    std::size_t pickCount = 0;
    for (std::uint64_t p = 0; p < peakCount; ++p) {
        const std::uint64_t i = order[p];
        if (taken[i]) continue;
        if (pickCount < kMaxPicks) picks[pickCount++] = i;
        const std::uint64_t from = i >= kPickClearance ? i - kPickClearance : 0;
        const std::uint64_t to = std::min<std::uint64_t>(kQuefrencies - 1, i + kPickClearance);
        for (std::uint64_t j = from; j <= to; ++j) taken[j] = true;
    }

    // Candidate tracking.
    for (std::size_t p = 0; p < pickCount; ++p) {
        const std::uint64_t i = picks[p];
        const std::uint64_t lag = i + kMinLag;
        const double g =
            std::min(std::max(2.0 * normalizedMean[i], -kMaxCandidateGain), kMaxCandidateGain);
        std::uint64_t best = candidateCount;
        std::uint64_t bestDistance = kSameLagDistance;
        for (std::uint64_t c = 0; c < candidateCount; ++c) {
            const std::uint64_t other = candidates[c].lagSamples;
            const std::uint64_t distance = other > lag ? other - lag : lag - other;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = c;
            }
        }
        if (best < candidateCount) {
            ReflectionCandidate& candidate = candidates[best];
            candidate.hits = clock - candidate.lastSeen < kRenewalSeconds
                                 ? std::min(candidate.hits + 1, kConfirmingHits)
                                 : 1;
            candidate.lastSeen = clock;
            candidate.gain = g;
        } else if (candidateCount < kQuefrencies) {
            candidates[candidateCount++] = {lag, 1, clock, g};
        }
    }

    // Confirmation: seen at three decisions in a row and recently.
    std::uint64_t confirmed = 0;
    for (std::uint64_t c = 0; c < candidateCount; ++c)
        if (candidates[c].hits >= kConfirmingHits &&
            clock - candidates[c].lastSeen < kConfirmedSeconds)
            order[confirmed++] = c;
    std::sort(order, order + confirmed,
              [this](std::uint64_t a, std::uint64_t b) { return compareByGain(a, b); });
    const std::uint64_t chosen = std::min<std::uint64_t>(confirmed, kMaxPicks);
    double sum = 0.0;
    for (std::uint64_t c = 0; c < chosen; ++c) sum += std::fabs(candidates[order[c]].gain);

    // Taps: the chosen candidates share a total gain of at most 0.5.
    for (std::uint64_t t = 0; t < tapCount; ++t) taps[t].targetGain = 0.0;
    if (chosen > 0) {
        const double norm = std::min(1.0, kMaxTotalGain / std::max(sum, 1e-12));
        for (std::uint64_t c = 0; c < chosen; ++c) {
            const ReflectionCandidate& candidate = candidates[order[c]];
            std::uint64_t t = 0;
            while (t < tapCount && taps[t].lagSamples != candidate.lagSamples) ++t;
            if (t == tapCount) {
                if (tapCount == kMaxTaps) continue;
                taps[tapCount++] = {candidate.lagSamples, 0.0, 0.0};
            }
            taps[t].targetGain = norm * candidate.gain;
        }
    }
    std::uint64_t kept = 0;
    for (std::uint64_t t = 0; t < tapCount; ++t)
        if (std::fabs(taps[t].currentGain) + std::fabs(taps[t].targetGain) > kTapGone)
            taps[kept++] = taps[t];
    for (std::uint64_t t = kept; t < tapCount; ++t) taps[t] = {0, 0.0, 0.0};
    tapCount = kept;
}

} // namespace OrvaneVocliss
