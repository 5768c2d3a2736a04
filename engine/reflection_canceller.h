#pragma once
// Cancels discrete early reflections (single echoes 8 to 55 ms late) with a
// small set of feedback taps whose lags and gains come from a cepstral analysis.
#include <cstddef>
#include <cstdint>

#include "fft.h"

namespace OrvaneVocliss {

struct ReflectionCandidate {
    std::uint64_t lagSamples = 0;
    std::uint32_t hits = 0;
    double lastSeen = 0.0;
    double gain = 0.0;
};

struct ReflectionTap {
    std::uint64_t lagSamples = 0;
    double currentGain = 0.0;
    double targetGain = 0.0;
};

class ReflectionCanceller {
public:
    static constexpr std::size_t kFftSize = 8192;
    static constexpr std::size_t kHistorySize = 4096;
    static constexpr std::size_t kBins = kFftSize / 2 + 1;
    static constexpr std::size_t kQuefrencies = 2257;
    static constexpr std::size_t kLags = 867;
    static constexpr std::size_t kMaxTaps = 64;
    static constexpr std::uint64_t kAnalysisInterval = 480;
    // Quefrency index d stands for a lag of d + kMinLag samples; autocorrelation
    // index a for a lag of a + kMinPitchLag samples.
    static constexpr std::uint64_t kMinLag = 384;
    static constexpr std::uint64_t kMinPitchLag = 95;

    ReflectionCanceller();

    // One 48 kHz sample: stores `input` for the analysis and returns
    // `dereverberated` minus the current reflection estimate.
    double process(float input, double dereverberated);
    // Clears all state; the transform tables, window and coefficients stay.
    void reset();
    // Runs every 480th call of process.
    void analyze();

    // Strict rise, optional flat top, strict fall; writes the top's middle index
    // into `peaks` in increasing order and returns how many were found.
    std::uint64_t findPeaks(const double* values, std::uint64_t count);
    // Highest score first; equal scores: larger index first.
    bool compareByScore(std::uint64_t a, std::uint64_t b) const;
    // Largest |gain| first; equal magnitudes: smaller candidate index first.
    bool compareByGain(std::uint64_t a, std::uint64_t b) const;

    float inputRing[kFftSize] = {};
    double outputHistory[kHistorySize] = {};
    double window[kFftSize] = {};
    std::uint64_t bitReverse[kFftSize] = {};
    Complex twiddles[kFftSize / 2] = {};
    Complex fftBuffer[kFftSize] = {};
    double powerSpectrum[kBins] = {};
    double logMagnitude[kBins] = {};
    double autocorrelation[kLags] = {};
    double cepstrumMean[kQuefrencies] = {};
    double cepstrumSquare[kQuefrencies] = {};
    double cepstrumWeight[kQuefrencies] = {};
    double score[kQuefrencies] = {};
    double normalizedMean[kQuefrencies] = {};
    bool allowed[kQuefrencies] = {};
    bool taken[kQuefrencies] = {};
    std::uint64_t peaks[kQuefrencies] = {};
    std::uint64_t order[kQuefrencies] = {};
    ReflectionCandidate candidates[kQuefrencies] = {};
    ReflectionTap taps[kMaxTaps] = {};
    std::uint64_t inputIndex = 0;
    std::uint64_t outputIndex = 0;
    std::uint64_t sinceAnalysis = 0;
    std::uint64_t samplesSeen = 0;
    std::uint64_t candidateCount = 0;
    std::uint64_t tapCount = 0;
    double clock = 0.0;
    double lastDecision = 0.0;
    double estimatePower = 0.0;
    double estimateCross = 0.0;
    double estimateCoef = 0.0;
    double cepstrumDecay = 0.0;
    double tapSlew = 0.0;

private:
    // The transforms the analysis needs, computed with exactly the butterflies
    // of fft8192 but only as far as their results are read.
    void transformBlock();
    void inverseRealSpectrum(const double* halfSpectrum);
    void finishInverse(std::size_t first, std::size_t last);
    bool passesPowerGate() const;
    void maskPitchHarmonics();
    void updateCepstrumStatistics();
    void decide();
};

// Full 8192-point transform of the owner's fftBuffer with its tables.
void fft8192(ReflectionCanceller& owner, bool inverse);
// Nearest integer of a non-negative value; an exact half goes to the even neighbour.
std::uint64_t roundHalfEven(double x);

} // namespace OrvaneVocliss
