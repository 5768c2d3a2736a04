#pragma once
// Per-bin late-reverberation predictor (recursive least squares over the bin's
// values 8 to 17 frames back). Owned by the room reducer.
#include "fft.h"

namespace OrvaneVocliss {

// (declared by the owner of this file)

} // namespace OrvaneVocliss
