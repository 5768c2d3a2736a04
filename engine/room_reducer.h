#pragma once
// Removes room sound from one 48 kHz channel: an STFT late-reverberation
// suppressor followed by the early-reflection canceller. 1024 samples of
// latency in every state.
#include <cstdint>
#include <memory>

#include "bin_predictor.h"
#include "fft.h"
#include "reflection_canceller.h"

namespace OrvaneVocliss {

class RoomReducer {
public:
    RoomReducer();
    float process(float x, float amount);
    void reset();
    void resetState();
    void processFrame();

    // (fields as the owner of this file lays them out)
};

void fft1024(RoomReducer& owner, bool inverse);
float clampToFloat(double v);
bool isFiniteComplex(const Complex& z);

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
