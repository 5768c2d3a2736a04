// Echo-delay analysis of the reflection canceller: cepstral peaks tracked as
// candidates over time, turned into target gains of the feedback taps.
#include "reflection_canceller.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(ORVANE_NO_SIMD)
#include <emmintrin.h>
#define ORVANE_REFLECTION_SSE2 1
#endif

namespace OrvaneVocliss {

namespace {

constexpr std::size_t kN = ReflectionCanceller::kFftSize;
constexpr std::size_t kHalfN = kN / 2;

// Two float64 lanes; every operation is the plain IEEE one on each lane, so the
// vector and the scalar build give the same values.
#ifdef ORVANE_REFLECTION_SSE2
struct Pair {
    __m128d v;
};
inline Pair load(const double* p) { return {_mm_loadu_pd(p)}; }
inline void store(double* p, Pair a) { _mm_storeu_pd(p, a.v); }
inline Pair make(double lo, double hi) { return {_mm_set_pd(hi, lo)}; }
inline Pair operator+(Pair a, Pair b) { return {_mm_add_pd(a.v, b.v)}; }
inline Pair operator-(Pair a, Pair b) { return {_mm_sub_pd(a.v, b.v)}; }
inline Pair operator*(Pair a, Pair b) { return {_mm_mul_pd(a.v, b.v)}; }
inline Pair lows(Pair a, Pair b) { return {_mm_unpacklo_pd(a.v, b.v)}; }
inline Pair highs(Pair a, Pair b) { return {_mm_unpackhi_pd(a.v, b.v)}; }
#else
struct Pair {
    double lo;
    double hi;
};
inline Pair load(const double* p) { return {p[0], p[1]}; }
inline void store(double* p, Pair a) {
    p[0] = a.lo;
    p[1] = a.hi;
}
inline Pair make(double lo, double hi) { return {lo, hi}; }
inline Pair operator+(Pair a, Pair b) { return {a.lo + b.lo, a.hi + b.hi}; }
inline Pair operator-(Pair a, Pair b) { return {a.lo - b.lo, a.hi - b.hi}; }
inline Pair operator*(Pair a, Pair b) { return {a.lo * b.lo, a.hi * b.hi}; }
inline Pair lows(Pair a, Pair b) { return {a.lo, b.lo}; }
inline Pair highs(Pair a, Pair b) { return {a.hi, b.hi}; }
#endif

// The transforms of the analysis keep the work buffer as two planes, real parts
// in the first 8192 doubles and imaginary parts in the next 8192, so that two
// butterflies share each vector operation.
struct Planes {
    double* re;
    double* im;
};

inline Planes planesOf(Complex (&buffer)[kN]) {
    static_assert(sizeof(Complex) == 2 * sizeof(double), "Complex is two packed doubles");
    double* base = &buffer[0].re;
    return {base, base + kN};
}

// Twiddles of butterflies j and j + 1 of a stage, with the inverse sign on the
// imaginary parts applied as the full transform applies it.
struct TwiddlePair {
    Pair re;
    Pair im;
};

template <bool Inverse>
inline TwiddlePair twiddlePair(const Complex* twiddles, std::size_t j, std::size_t stride) {
    constexpr double sign = Inverse ? -1.0 : 1.0;
    const Complex& w0 = twiddles[j * stride];
    const Complex& w1 = twiddles[(j + 1) * stride];
    return {make(w0.re, w1.re), make(sign * w0.im, sign * w1.im)};
}

// Two butterflies exactly as the full transform computes each: t = w * b, then
// b = a - t and a = a + t.
inline void butterfly(Pair& ar, Pair& ai, Pair& br, Pair& bi, const TwiddlePair& w) {
    const Pair tr = w.re * br - w.im * bi;
    const Pair ti = w.re * bi + w.im * br;
    br = ar - tr;
    bi = ai - ti;
    ar = ar + tr;
    ai = ai + ti;
}

// Stages of length 2 and 4 straight from the source values in bit-reversed order
// (imaginary parts 0): positions 4g .. 4g + 3 form one group of both stages.
template <bool Inverse, typename Source>
void firstStages(Planes p, std::size_t from, std::size_t to, const std::uint64_t* bitReverse,
                 const Complex* twiddles, Source source) {
    constexpr double sign = Inverse ? -1.0 : 1.0;
    const TwiddlePair w0 = twiddlePair<Inverse>(twiddles, 0, 0);
    const TwiddlePair w02 = {make(twiddles[0].re, twiddles[2048].re),
                             make(sign * twiddles[0].im, sign * twiddles[2048].im)};
    const Pair zero = make(0.0, 0.0);
    for (std::size_t g = from; g < to; g += 4) {
        // Length 2: (g, g + 1) and (g + 2, g + 3), both with twiddle 0.
        Pair ar = make(source(bitReverse[g]), source(bitReverse[g + 2]));
        Pair br = make(source(bitReverse[g + 1]), source(bitReverse[g + 3]));
        Pair ai = zero;
        Pair bi = zero;
        butterfly(ar, ai, br, bi, w0);
        // Length 4: (g, g + 2) with twiddle 0, (g + 1, g + 3) with twiddle 2048.
        Pair cr = lows(ar, br);
        Pair ci = lows(ai, bi);
        Pair dr = highs(ar, br);
        Pair di = highs(ai, bi);
        butterfly(cr, ci, dr, di, w02);
        store(p.re + g, cr);
        store(p.im + g, ci);
        store(p.re + g + 2, dr);
        store(p.im + g + 2, di);
    }
}

// Stages of length len and 2 len in one pass: the four points s + j, + len/2,
// + len, + 3 len/2 only meet each other in these two stages.
inline void stagePairAt(Planes p, std::size_t s, std::size_t j, std::size_t len, const TwiddlePair& w1,
                        const TwiddlePair& w2a, const TwiddlePair& w2b) {
    const std::size_t quarter = len / 2;
    double* r = p.re + s + j;
    double* i = p.im + s + j;
    Pair r0 = load(r), i0 = load(i);
    Pair r1 = load(r + quarter), i1 = load(i + quarter);
    Pair r2 = load(r + len), i2 = load(i + len);
    Pair r3 = load(r + len + quarter), i3 = load(i + len + quarter);
    butterfly(r0, i0, r1, i1, w1);
    butterfly(r2, i2, r3, i3, w1);
    butterfly(r0, i0, r2, i2, w2a);
    butterfly(r1, i1, r3, i3, w2b);
    store(r, r0);
    store(i, i0);
    store(r + quarter, r1);
    store(i + quarter, i1);
    store(r + len, r2);
    store(i + len, i2);
    store(r + len + quarter, r3);
    store(i + len + quarter, i3);
}

// Over the blocks of 2 len points that start in from .. to.
template <bool Inverse>
void stagePair(Planes p, std::size_t from, std::size_t to, const Complex* twiddles, std::size_t len) {
    const std::size_t quarter = len / 2;
    const std::size_t stride1 = kN / len;
    const std::size_t stride2 = stride1 / 2;
    if (quarter <= 8) {
        // Few twiddles, many blocks: load each twiddle once.
        for (std::size_t j = 0; j < quarter; j += 2) {
            const TwiddlePair w1 = twiddlePair<Inverse>(twiddles, j, stride1);
            const TwiddlePair w2a = twiddlePair<Inverse>(twiddles, j, stride2);
            const TwiddlePair w2b = twiddlePair<Inverse>(twiddles, j + quarter, stride2);
            for (std::size_t s = from; s < to; s += 2 * len) stagePairAt(p, s, j, len, w1, w2a, w2b);
        }
        return;
    }
    for (std::size_t s = from; s < to; s += 2 * len) {
        for (std::size_t j = 0; j < quarter; j += 2) {
            stagePairAt(p, s, j, len, twiddlePair<Inverse>(twiddles, j, stride1),
                        twiddlePair<Inverse>(twiddles, j, stride2),
                        twiddlePair<Inverse>(twiddles, j + quarter, stride2));
        }
    }
}

// All stages but the last (length 8192), on source values given in natural order.
template <bool Inverse, typename Source>
void stagesBeforeLast(Planes p, const std::uint64_t* bitReverse, const Complex* twiddles, Source source) {
    // The stages up to length 1024 stay inside blocks of 1024 points (16 KiB),
    // which are finished one after the other while they sit in the cache.
    constexpr std::size_t block = 1024;
    for (std::size_t b = 0; b < kN; b += block) {
        firstStages<Inverse>(p, b, b + block, bitReverse, twiddles, source);
        for (std::size_t len = 8; len < block; len *= 4) stagePair<Inverse>(p, b, b + block, twiddles, len);
    }
    stagePair<Inverse>(p, 0, kN, twiddles, 2048);
}

} // namespace

void fft8192(ReflectionCanceller& owner, bool inverse) {
    fftInPlace<kN>(owner.fftBuffer, owner.bitReverse, owner.twiddles, inverse);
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
    stagesBeforeLast<false>(p, bitReverse, twiddles, [ring, win, start](std::uint64_t n) {
        const double x = static_cast<double>(ring[(start + n) & (kN - 1)]);
        const double before = n == 0 ? 0.0 : 0.97 * static_cast<double>(ring[(start + n - 1) & (kN - 1)]);
        return (x - before) * win[n];
    });
    // Last stage: bins 0 .. 4095 are the a + t halves, bin 4096 the a - t of the first.
    for (std::size_t j = 0; j < kHalfN; j += 2) {
        Pair ar = load(p.re + j), ai = load(p.im + j);
        Pair br = load(p.re + j + kHalfN), bi = load(p.im + j + kHalfN);
        butterfly(ar, ai, br, bi, twiddlePair<false>(twiddles, j, 1));
        store(p.re + j, ar);
        store(p.im + j, ai);
        if (j == 0) {
            store(p.re + kHalfN, br);
            store(p.im + kHalfN, bi);
        }
    }
}

// Inverse transform of a real spectrum mirrored as X[8192 - k] = X[k], up to
// the last stage; finishInverse completes the real parts that are read.
void ReflectionCanceller::inverseRealSpectrum(const double* halfSpectrum) {
    stagesBeforeLast<true>(planesOf(fftBuffer), bitReverse, twiddles,
                     [halfSpectrum](std::uint64_t n) { return halfSpectrum[n <= kHalfN ? n : kN - n]; });
}

// Real parts of outputs first .. last (all below 4096), scaled by 1/8192, into
// the real plane.
void ReflectionCanceller::finishInverse(std::size_t first, std::size_t last) {
    const Planes p = planesOf(fftBuffer);
    const double scale = std::ldexp(1.0, -13);
    const Pair scales = make(scale, scale);
    std::size_t n = first;
    for (; n + 1 <= last; n += 2) {
        const TwiddlePair w = twiddlePair<true>(twiddles, n, 1);
        const Pair br = load(p.re + n + kHalfN);
        const Pair bi = load(p.im + n + kHalfN);
        const Pair tr = w.re * br - w.im * bi;
        store(p.re + n, (load(p.re + n) + tr) * scales);
    }
    if (n == last) {
        const double wr = twiddles[n].re;
        const double wi = -1.0 * twiddles[n].im;
        const double tr = wr * p.re[n + kHalfN] - wi * p.im[n + kHalfN];
        p.re[n] = (p.re[n] + tr) * scale;
    }
}

void ReflectionCanceller::maskPitchHarmonics() {
    std::fill(std::begin(allowed), std::end(allowed), true);
    const std::uint64_t n = findPeaks(autocorrelation, kLags);
    if (n == 0) return;
    double largest = autocorrelation[peaks[0]];
    for (std::uint64_t i = 1; i < n; ++i) largest = std::max(largest, autocorrelation[peaks[i]]);
    if (!(largest >= 0.3)) return;
    std::uint64_t period = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (autocorrelation[peaks[i]] >= 0.9 * largest) {
            period = peaks[i] + kMinPitchLag;
            break;
        }
    }
    const std::int64_t lastQuefrency = static_cast<std::int64_t>(kQuefrencies) - 1;
    for (std::uint64_t h = period; h < period + 2641; h += period) {
        const std::int64_t w =
            static_cast<std::int64_t>(std::max<std::uint64_t>(19, roundHalfEven(0.015 * static_cast<double>(h))));
        const std::int64_t centre = static_cast<std::int64_t>(h) - static_cast<std::int64_t>(kMinLag);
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

void ReflectionCanceller::analyze() {
    if (samplesSeen < kFftSize) return;
    double energy = 0.0;
    for (std::size_t i = 0; i < kN; ++i) {
        const double x = static_cast<double>(inputRing[i]);
        energy += x * x;
    }
    if (energy / 8192.0 < 9e-6 || !std::isfinite(energy)) return;
    clock += 0.01;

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

    if (clock < 1.0 || clock - lastDecision < 0.25) return;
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
        score[d] = (cepstrumWeight[d] >= 0.2 && magnitude >= 0.06 && magnitude >= 0.6 * deviation)
                       ? magnitude
                       : 0.0;
    }

    // Picks: at most four, strongest first, each clear of the earlier ones.
    const std::uint64_t peakCount = findPeaks(score, kQuefrencies);
    std::copy(peaks, peaks + peakCount, order);
    std::sort(order, order + peakCount,
              [this](std::uint64_t a, std::uint64_t b) { return compareByScore(a, b); });
    std::fill(std::begin(taken), std::end(taken), false);
    std::uint64_t picks[4] = {};
    std::size_t pickCount = 0;
    for (std::uint64_t p = 0; p < peakCount; ++p) {
        const std::uint64_t i = order[p];
        if (taken[i]) continue;
        if (pickCount < 4) picks[pickCount++] = i;
        const std::uint64_t from = i >= 37 ? i - 37 : 0;
        const std::uint64_t to = std::min<std::uint64_t>(kQuefrencies - 1, i + 37);
        for (std::uint64_t j = from; j <= to; ++j) taken[j] = true;
    }

    // Candidate tracking.
    for (std::size_t p = 0; p < pickCount; ++p) {
        const std::uint64_t i = picks[p];
        const std::uint64_t lag = i + kMinLag;
        const double g = std::min(std::max(2.0 * normalizedMean[i], -0.28), 0.28);
        std::uint64_t best = candidateCount;
        std::uint64_t bestDistance = 5;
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
            candidate.hits = clock - candidate.lastSeen < 0.4 ? std::min<std::uint32_t>(candidate.hits + 1, 3) : 1;
            candidate.lastSeen = clock;
            candidate.gain = g;
        } else if (candidateCount < kQuefrencies) {
            candidates[candidateCount++] = {lag, 1, clock, g};
        }
    }

    // Confirmation: seen at three decisions in a row and recently.
    std::uint64_t confirmed = 0;
    for (std::uint64_t c = 0; c < candidateCount; ++c)
        if (candidates[c].hits >= 3 && clock - candidates[c].lastSeen < 0.75) order[confirmed++] = c;
    std::sort(order, order + confirmed,
              [this](std::uint64_t a, std::uint64_t b) { return compareByGain(a, b); });
    const std::uint64_t chosen = std::min<std::uint64_t>(confirmed, 4);
    double sum = 0.0;
    for (std::uint64_t c = 0; c < chosen; ++c) sum += std::fabs(candidates[order[c]].gain);

    // Taps: the chosen candidates share a total gain of at most 0.5.
    for (std::uint64_t t = 0; t < tapCount; ++t) taps[t].targetGain = 0.0;
    if (chosen > 0) {
        const double norm = std::min(1.0, 0.5 / std::max(sum, 1e-12));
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
        if (std::fabs(taps[t].currentGain) + std::fabs(taps[t].targetGain) > 1e-10) taps[kept++] = taps[t];
    for (std::uint64_t t = kept; t < tapCount; ++t) taps[t] = {0, 0.0, 0.0};
    tapCount = kept;
}

} // namespace OrvaneVocliss
