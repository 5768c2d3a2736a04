#include "bin_predictor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "complex.h"

// The update is a long run of independent float64 operations per bin; where
// the toolchain can pick a clone at load time, a 256-bit one runs them four
// bins at a time. It has no fused multiply-add, so every value is the same.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__) && !defined(ORVANE_NO_SIMD)
#define ORVANE_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#define ORVANE_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define ORVANE_WIDE_CLONES
#define ORVANE_ALWAYS_INLINE inline
#endif

namespace OrvaneVocliss {

void SpectrumHistory::clear() {
    std::memset(re, 0, sizeof re);
    std::memset(im, 0, sizeof im);
    frameSlot = 0;
    framesSeen = 0;
}

BinPredictorBank::BinPredictorBank() {
    std::memset(&scratch, 0, sizeof scratch);
    std::memset(xMagnitude, 0, sizeof xMagnitude);
    reset();
}

void BinPredictorBank::reset() {
    std::memset(pRe, 0, sizeof pRe);
    std::memset(pIm, 0, sizeof pIm);
    std::memset(gRe, 0, sizeof gRe);
    std::memset(gIm, 0, sizeof gIm);
    for (std::size_t i = 0; i < kPredictorTaps; ++i)
        std::fill(pRe[entry(i, i)], pRe[entry(i, i)] + kBinStride, 1.0);
}

void BinPredictorBank::resetBin(std::size_t k) {
    for (std::size_t i = 0; i < kPredictorTaps; ++i) {
        for (std::size_t j = i; j < kPredictorTaps; ++j) {
            pRe[entry(i, j)][k] = i == j ? 1.0 : 0.0;
            pIm[entry(i, j)][k] = 0.0;
        }
        gRe[i][k] = 0.0;
        gIm[i][k] = 0.0;
    }
}

Complex BinPredictorBank::inverseCorrelation(std::size_t k, std::size_t i, std::size_t j) const {
    if (i <= j) return {pRe[entry(i, j)][k], pIm[entry(i, j)][k]};
    return {pRe[entry(j, i)][k], -pIm[entry(j, i)][k]};
}

void BinPredictorBank::setWeight(std::size_t k, std::size_t i, Complex g) {
    gRe[i][k] = g.re;
    gIm[i][k] = g.im;
}

void BinPredictorBank::setInverseCorrelation(std::size_t k, std::size_t i, std::size_t j,
                                             Complex p) {
    if (i <= j) {
        pRe[entry(i, j)][k] = p.re;
        pIm[entry(i, j)][k] = p.im;
    } else {
        pRe[entry(j, i)][k] = p.re;
        pIm[entry(j, i)][k] = -p.im;
    }
}

// u_I = sum over j of P[I][j] x_j for one bin, j in order, from the stored
// upper triangle (P[I][j] = conj(P[j][I]) below the diagonal). Unrolled at
// compile time so the sums stay in registers.
template <std::size_t I, std::size_t J>
ORVANE_ALWAYS_INLINE void BinPredictorBank::accumulateRow(std::size_t k, std::size_t b, double& ur,
                                                          double& ui) const {
    if constexpr (J < kPredictorTaps) {
        const double xr = scratch.xRe[J][b];
        const double xi = scratch.xIm[J][b];
        if constexpr (J < I) {
            const double pr = pRe[entry(J, I)][k];
            const double pi = pIm[entry(J, I)][k];
            ur += pr * xr + pi * xi;
            ui += pr * xi - pi * xr;
        } else {
            const double pr = pRe[entry(I, J)][k];
            const double pi = pIm[entry(I, J)][k];
            ur += pr * xr - pi * xi;
            ui += pr * xi + pi * xr;
        }
        accumulateRow<I, J + 1>(k, b, ur, ui);
    }
}

template <std::size_t I>
ORVANE_ALWAYS_INLINE void BinPredictorBank::multiplyRows(std::size_t begin) {
    if constexpr (I < kPredictorTaps) {
        for (std::size_t b = 0; b < kChunk; ++b) {
            double ur = 0.0;
            double ui = 0.0;
            accumulateRow<I, 0>(begin + b, b, ur, ui);
            scratch.uRe[I][b] = ur;
            scratch.uIm[I][b] = ui;
        }
        multiplyRows<I + 1>(begin);
    }
}

// One chunk of bins. Every bin that passes the power gate is updated with the
// full arithmetic, failed or not; a bin whose update fails is then reset,
// which overwrites whatever the update wrote, and a bin below the gate gets its
// saved state back. Sums run from 0 in tap order, as a per-bin loop would.
// Everything inside the loops is a member of this bank, so the compiler sees
// that the arrays do not overlap.
ORVANE_WIDE_CLONES void
BinPredictorBank::estimateChunk(std::size_t begin, const double* const* tapRe,
                                const double* const* tapIm, const double* const* pastRe,
                                const double* const* pastIm, double ramp, const double* xRe,
                                const double* xIm, double* rRe, double* rIm) {
    Scratch& s = scratch;
    for (std::size_t b = 0; b < kChunk; ++b) {
        s.curRe[b] = xRe[begin + b];
        s.curIm[b] = xIm[begin + b];
    }
    for (std::size_t i = 0; i < kPredictorTaps; ++i) {
        for (std::size_t b = 0; b < kChunk; ++b) {
            s.xRe[i][b] = tapRe[i][begin + b];
            s.xIm[i][b] = tapIm[i][begin + b];
        }
    }

    // Recent power: current frame first, then 1..17 back.
    for (std::size_t b = 0; b < kChunk; ++b)
        s.lambda[b] = s.curRe[b] * s.curRe[b] + s.curIm[b] * s.curIm[b];
    for (std::size_t j = 0; j < kHistoryFrames - 1; ++j) {
        const double* sr = pastRe[j] + begin;
        const double* si = pastIm[j] + begin;
        for (std::size_t b = 0; b < kChunk; ++b) s.lambda[b] += sr[b] * sr[b] + si[b] * si[b];
    }
    for (std::size_t b = 0; b < kChunk; ++b) s.lambda[b] /= 18.0;

    // Prediction with the current weights, sum of conj(g_i) x_i; tap power.
    for (std::size_t b = 0; b < kChunk; ++b) {
        s.predRe[b] = 0.0;
        s.predIm[b] = 0.0;
        s.tapPower[b] = 0.0;
    }
    for (std::size_t i = 0; i < kPredictorTaps; ++i) {
        for (std::size_t b = 0; b < kChunk; ++b) {
            const double gr = gRe[i][begin + b];
            const double gi = gIm[i][begin + b];
            const double xr = s.xRe[i][b];
            const double xi = s.xIm[i][b];
            s.predRe[b] += gr * xr + gi * xi;
            s.predIm[b] += gr * xi - gi * xr;
            s.tapPower[b] += xr * xr + xi * xi;
        }
    }

    // Power gate: bins below it keep their state untouched.
    bool gated[kChunk];
    std::size_t open = 0;
    for (std::size_t b = 0; b < kChunk; ++b) {
        gated[b] = !(s.lambda[b] > 1e-18) || !(s.tapPower[b] > 1e-18);
        open += gated[b] ? 0 : 1;
    }
    if (open == 0) {
        for (std::size_t b = 0; b < kChunk; ++b) {
            rRe[begin + b] = 0.0;
            rIm[begin + b] = 0.0;
        }
        return;
    }
    if (open < kChunk) {
        for (std::size_t b = 0; b < kChunk; ++b) {
            if (!gated[b]) continue;
            for (std::size_t e = 0; e < kMatrixEntries; ++e) {
                s.savedP[b][2 * e] = pRe[e][begin + b];
                s.savedP[b][2 * e + 1] = pIm[e][begin + b];
            }
            for (std::size_t i = 0; i < kPredictorTaps; ++i) {
                s.savedG[b][2 * i] = gRe[i][begin + b];
                s.savedG[b][2 * i + 1] = gIm[i][begin + b];
            }
        }
    }

    // u = P x.
    multiplyRows<0>(begin);

    // s = x^H P x, den, and the gain vector k = u / den.
    for (std::size_t b = 0; b < kChunk; ++b) {
        s.sRe[b] = 0.0;
        s.sIm[b] = 0.0;
    }
    for (std::size_t i = 0; i < kPredictorTaps; ++i) {
        for (std::size_t b = 0; b < kChunk; ++b) {
            const double xr = s.xRe[i][b];
            const double xi = s.xIm[i][b];
            const double ur = s.uRe[i][b];
            const double ui = s.uIm[i][b];
            s.sRe[b] += xr * ur + xi * ui;
            s.sIm[b] += xr * ui - xi * ur;
        }
    }
    for (std::size_t b = 0; b < kChunk; ++b) s.den[b] = kForgetting * s.lambda[b] + s.sRe[b];
    for (std::size_t i = 0; i < kPredictorTaps; ++i) {
        for (std::size_t b = 0; b < kChunk; ++b) {
            s.kRe[i][b] = s.uRe[i][b] / s.den[b];
            s.kIm[i][b] = s.uIm[i][b] / s.den[b];
        }
    }

    // Error, limited to 4 sqrt(lambda). The squared magnitude decides the
    // clear cases; near or above the limit the exact test with hypot decides.
    double nearLimit = 0.0;
    for (std::size_t b = 0; b < kChunk; ++b) {
        s.errRe[b] = s.curRe[b] - s.predRe[b];
        s.errIm[b] = s.curIm[b] - s.predIm[b];
        const double e2 = s.errRe[b] * s.errRe[b] + s.errIm[b] * s.errIm[b];
        nearLimit += e2 < 15.99999 * s.lambda[b] ? 0.0 : 1.0;
    }
    if (nearLimit != 0.0) {
        for (std::size_t b = 0; b < kChunk; ++b) {
            const double e2 = s.errRe[b] * s.errRe[b] + s.errIm[b] * s.errIm[b];
            if (gated[b] || e2 < 15.99999 * s.lambda[b]) continue;
            const double limit = 4.0 * std::sqrt(s.lambda[b]);
            const double e = std::hypot(s.errRe[b], s.errIm[b]);
            if (e > limit) {
                const double f = limit / e;
                s.errRe[b] *= f;
                s.errIm[b] *= f;
            }
        }
    }

    // Weights: g_i += k_i conj(err); energy and soundness.
    for (std::size_t b = 0; b < kChunk; ++b) {
        s.weightEnergy[b] = 0.0;
        s.health[b] = 0.0;
    }
    for (std::size_t i = 0; i < kPredictorTaps; ++i) {
        for (std::size_t b = 0; b < kChunk; ++b) {
            const double er = s.errRe[b];
            const double ei = s.errIm[b];
            const double kr = s.kRe[i][b];
            const double ki = s.kIm[i][b];
            const double nr = gRe[i][begin + b] + (kr * er + ki * ei);
            const double ni = gIm[i][begin + b] + (ki * er - kr * ei);
            gRe[i][begin + b] = nr;
            gIm[i][begin + b] = ni;
            s.weightEnergy[b] += nr * nr + ni * ni;
            // v - v is 0 for finite v and NaN otherwise.
            s.health[b] += (nr - nr) + (ni - ni);
        }
    }

    // P = (P - k u^H) / forgetting, upper triangle from the old values.
    for (std::size_t i = 0; i < kPredictorTaps; ++i) {
        {
            const std::size_t e = entry(i, i);
            for (std::size_t b = 0; b < kChunk; ++b) {
                const double kr = s.kRe[i][b];
                const double ki = s.kIm[i][b];
                const double v =
                    (pRe[e][begin + b] - (kr * s.uRe[i][b] + ki * s.uIm[i][b])) / kForgetting;
                s.health[b] = (v > 0.0 && v < 1e6) ? s.health[b] : NAN;
                pRe[e][begin + b] = 1e-12 < v ? v : 1e-12;
                pIm[e][begin + b] = -0.0; // the mirrored write of (d, 0) leaves its conjugate
            }
        }
        for (std::size_t j = i + 1; j < kPredictorTaps; ++j) {
            const std::size_t e = entry(i, j);
            for (std::size_t b = 0; b < kChunk; ++b) {
                const double kr = s.kRe[i][b];
                const double ki = s.kIm[i][b];
                const double ur = s.uRe[j][b];
                const double ui = s.uIm[j][b];
                const double vr = (pRe[e][begin + b] - (kr * ur + ki * ui)) / kForgetting;
                const double vi = (pIm[e][begin + b] - (ki * ur - kr * ui)) / kForgetting;
                pRe[e][begin + b] = vr;
                pIm[e][begin + b] = vi;
                s.health[b] += (vr - vr) + (vi - vi);
            }
        }
    }

    // Per bin: restore gated bins, reset failed ones, limit the prediction.
    for (std::size_t b = 0; b < kChunk; ++b) {
        const std::size_t k = begin + b;
        rRe[k] = 0.0;
        rIm[k] = 0.0;
        if (gated[b]) {
            for (std::size_t e = 0; e < kMatrixEntries; ++e) {
                pRe[e][k] = s.savedP[b][2 * e];
                pIm[e][k] = s.savedP[b][2 * e + 1];
            }
            for (std::size_t i = 0; i < kPredictorTaps; ++i) {
                gRe[i][k] = s.savedG[b][2 * i];
                gIm[i][k] = s.savedG[b][2 * i + 1];
            }
            continue;
        }
        const double pr = s.predRe[b];
        const double pi = s.predIm[b];
        const bool failed = !isFiniteComplex({pr, pi}) || !std::isfinite(s.lambda[b]) ||
                            !std::isfinite(s.tapPower[b]) ||
                            !isFiniteComplex({s.sRe[b], s.sIm[b]}) || !(s.den[b] > 1e-18) ||
                            !(s.health[b] == 0.0) || !(s.weightEnergy[b] < 16.0);
        if (failed) {
            resetBin(k);
            continue;
        }
        // Limiter on the prediction made before the update.
        const double xr = s.curRe[b];
        const double xi = s.curIm[b];
        const double c = xr * pr + xi * pi;
        if (!(c > 0.0)) continue;
        const double mX = std::hypot(xr, xi);
        const double mP = std::hypot(pr, pi);
        if (!(mX > 1e-12) || !(mP > 1e-12)) continue;
        xMagnitude[k] = mX;
        const double r = std::clamp((1.0 - (xr * xr + xi * xi) / s.lambda[b]) / 0.75, 0.0, 1.0);
        const double scale = std::min({1.0, (0.65 * r + 0.05) * mX / mP, c / (pr * pr + pi * pi)});
        rRe[k] = pr * (scale * ramp);
        rIm[k] = pi * (scale * ramp);
    }
}

// After the chunk update: Clang does not let a function become
// multiversioned once it has been called.
void BinPredictorBank::estimate(const SpectrumHistory& history, const double* xRe,
                                const double* xIm, double* rRe, double* rIm) {
    // Rows are the same for every bin: tap i is the frame 8 + i back, and the
    // power average runs over the frames 1..17 back.
    const double* tapRe[kPredictorTaps];
    const double* tapIm[kPredictorTaps];
    for (std::size_t i = 0; i < kPredictorTaps; ++i) {
        const std::size_t row = history.rowBack(kPredictionDelay + i);
        tapRe[i] = history.re[row];
        tapIm[i] = history.im[row];
    }
    const double* pastRe[kHistoryFrames - 1];
    const double* pastIm[kHistoryFrames - 1];
    for (std::size_t j = 1; j < kHistoryFrames; ++j) {
        const std::size_t row = history.rowBack(j);
        pastRe[j - 1] = history.re[row];
        pastIm[j - 1] = history.im[row];
    }
    const double ramp = history.framesSeen < 32
                            ? 0.0
                            : std::min(static_cast<double>(history.framesSeen - 32) * 0.03125, 1.0);

    for (std::size_t begin = 0; begin < kBinStride; begin += kChunk)
        estimateChunk(begin, tapRe, tapIm, pastRe, pastIm, ramp, xRe, xIm, rRe, rIm);
}

} // namespace OrvaneVocliss
