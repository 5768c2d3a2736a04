#pragma once
// Removes room sound from one 48 kHz channel: an STFT late-reverberation
// suppressor followed by the early-reflection canceller. 1024 samples of
// latency in every state.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bin_predictor.h"
#include "fft.h"
#include "planar_fft.h"
#include "reflection_canceller.h"

namespace OrvaneVocliss {

class RoomReducer {
public:
    // Frames of 1024 samples (21.3 ms at 48 kHz) every 256 (5.3 ms): 75 % overlap.
    static constexpr std::size_t kStftSize = 1024;
    static constexpr std::size_t kStftHop = 256;
    static constexpr std::size_t kOverlapAddSize = 2 * kStftSize;
    static constexpr std::uint64_t kWarmSilent = 1024; // wet share 0 while the ring fills
    static constexpr std::uint64_t kWarmRamp = 480;    // then a linear fade-in

    RoomReducer();
    RoomReducer(const RoomReducer&) = delete;
    RoomReducer& operator=(const RoomReducer&) = delete;

    // One sample in, one out, 1024 samples later; amount is the room mix 0..1.
    float process(float x, float amount);
    // Clears everything including the dry delay; the reducer is active afterwards.
    void reset();
    // Clears the analysis only; the dry delay runs on.
    void resetState();
    void processFrame();

    BinPredictorBank bins;
    SpectrumHistory spectrumHistory; // also holds frameSlot and framesSeen
    double window[kStftSize];        // square-root periodic Hann, analysis and synthesis
    Complex twiddles[kStftSize / 2];
    std::uint64_t bitReverse[kStftSize];
    Complex fftBuffer[kStftSize];
    ReflectionCanceller canceller;
    float dryRing[kStftSize];
    float inputRing[kStftSize];
    double overlapAdd[kOverlapAddSize];
    std::uint64_t ringIndex;
    std::uint64_t overlapIndex;
    std::uint64_t hopCount;
    bool idle;
    bool warming;
    std::uint64_t warmCount;

    // Per-frame bin values handed to and from the predictors.
    alignas(64) double binRe[kBinStride];
    alignas(64) double binIm[kBinStride];
    alignas(64) double lateRe[kBinStride];
    alignas(64) double lateIm[kBinStride];

    // The frame's transforms run on split planes (fftBuffer serves fft1024).
    PlanarTwiddles<kStftSize> planarTwiddles;
    alignas(64) double planeRe[kStftSize];
    alignas(64) double planeIm[kStftSize];
    alignas(64) double inverseRe[kStftSize];
    alignas(64) double inverseIm[kStftSize];
};

// Full 1024-point transform of the owner's fftBuffer with its tables.
void fft1024(RoomReducer& owner, bool inverse);

// Owns one heap-allocated RoomReducer; allocation failure propagates.
class RoomReducerHolder {
public:
    RoomReducerHolder() : reducer(new RoomReducer()) {}
    RoomReducer& operator*() { return *reducer; }
    RoomReducer* operator->() { return reducer.get(); }

private:
    std::unique_ptr<RoomReducer> reducer;
};

} // namespace OrvaneVocliss
