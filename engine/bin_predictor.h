#pragma once
// Per-bin late-reverberation predictors (recursive least squares over each
// bin's values 8 to 17 frames back). Owned by the room reducer.
//
// All 513 predictors live in one bank laid out bin by bin side by side
// (structure of arrays), so that every step of the update runs as a loop over
// bins that the compiler vectorizes. Each bin still follows its own exact
// sequence of float64 operations; only the upper triangle of each Hermitian
// matrix is stored.
#include <cstddef>
#include <cstdint>

#include "complex.h"

namespace OrvaneVocliss {

constexpr std::size_t kSpectrumBins = 513;
// Per-bin arrays are padded to whole chunks; padding bins hold zeros and never
// pass the power gate, so they never change.
constexpr std::size_t kBinStride = 528;
constexpr std::size_t kHistoryFrames = 18;

// Spectra of the last 18 frames as analysed (before the gain), one row per
// frame. Row frameSlot receives the current frame (it holds the oldest);
// row (frameSlot + 18 - j) % 18 holds the frame j back, j = 1..17.
struct SpectrumHistory {
    alignas(64) double re[kHistoryFrames][kBinStride] = {};
    alignas(64) double im[kHistoryFrames][kBinStride] = {};
    std::uint64_t frameSlot = 0;
    std::uint64_t framesSeen = 0; // frames since the last analysis reset, saturating at 64

    void clear();
    std::size_t rowBack(std::size_t j) const {
        return (frameSlot + kHistoryFrames - j) % kHistoryFrames;
    }
};

class BinPredictorBank {
public:
    static constexpr std::size_t kPredictionDelay = 8;
    static constexpr std::size_t kPredictorTaps = 10;
    static constexpr double kForgetting = 0.995;
    static constexpr std::size_t kMatrixEntries = kPredictorTaps * (kPredictorTaps + 1) / 2;
    static constexpr std::size_t kChunk = 48;
    static_assert(kBinStride % kChunk == 0, "whole chunks");

    BinPredictorBank();

    // Every bin: P = identity, g = 0.
    void reset();
    void resetBin(std::size_t k);

    // Late-reverberation estimate R for every bin of the current frame X,
    // predicted from the frames 8 to 17 back in `history` (X not yet in it);
    // adapts each bin's weights. Arrays hold kBinStride values; padding
    // entries of x must be 0.
    void estimate(const SpectrumHistory& history, const double* xRe, const double* xIm, double* rRe,
                  double* rIm);
    // hypot(Re X, Im X) of every bin whose last estimate is not (0, 0), as
    // the limiter measured it; other entries are stale.
    double magnitude(std::size_t k) const { return xMagnitude[k]; }

    // Row-major upper-triangle index of (i, j), i <= j.
    static constexpr std::size_t entry(std::size_t i, std::size_t j) {
        return i * kPredictorTaps - i * (i - 1) / 2 + (j - i);
    }

    Complex weight(std::size_t k, std::size_t i) const { return {gRe[i][k], gIm[i][k]}; }
    // Full Hermitian matrix entry P[i][j].
    Complex inverseCorrelation(std::size_t k, std::size_t i, std::size_t j) const;
    void setWeight(std::size_t k, std::size_t i, Complex g);
    // Sets P[i][j] and, through the storage, its conjugate P[j][i].
    void setInverseCorrelation(std::size_t k, std::size_t i, std::size_t j, Complex p);

private:
    void estimateChunk(std::size_t begin, const double* const* tapRe, const double* const* tapIm,
                       const double* const* pastRe, const double* const* pastIm, double ramp,
                       const double* xRe, const double* xIm, double* rRe, double* rIm);
    template <std::size_t I, std::size_t J>
    void accumulateRow(std::size_t k, std::size_t b, double& ur, double& ui) const;
    template <std::size_t I>
    void multiplyRows(std::size_t begin);

    alignas(64) double xMagnitude[kBinStride];

    // State: inverseCorrelation (upper triangle) and weights, bins innermost.
    alignas(64) double pRe[kMatrixEntries][kBinStride];
    alignas(64) double pIm[kMatrixEntries][kBinStride];
    alignas(64) double gRe[kPredictorTaps][kBinStride];
    alignas(64) double gIm[kPredictorTaps][kBinStride];

    // Per-chunk scratch, kept here so the audio thread needs little stack.
    struct Scratch {
        alignas(64) double curRe[kChunk];
        alignas(64) double curIm[kChunk];
        alignas(64) double xRe[kPredictorTaps][kChunk]; // taps, frames 8..17 back
        alignas(64) double xIm[kPredictorTaps][kChunk];
        alignas(64) double uRe[kPredictorTaps][kChunk];
        alignas(64) double uIm[kPredictorTaps][kChunk];
        alignas(64) double kRe[kPredictorTaps][kChunk];
        alignas(64) double kIm[kPredictorTaps][kChunk];
        alignas(64) double predRe[kChunk];
        alignas(64) double predIm[kChunk];
        alignas(64) double tapPower[kChunk];
        alignas(64) double lambda[kChunk];
        alignas(64) double sRe[kChunk];
        alignas(64) double sIm[kChunk];
        alignas(64) double den[kChunk];
        alignas(64) double errRe[kChunk];
        alignas(64) double errIm[kChunk];
        alignas(64) double weightEnergy[kChunk];
        alignas(64) double health[kChunk]; // 0 while every new value is sound, NaN otherwise
        double savedP[kChunk][2 * kMatrixEntries];
        double savedG[kChunk][2 * kPredictorTaps];
    } scratch;
};

} // namespace OrvaneVocliss
