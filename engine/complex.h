#pragma once
// The engine's complex value: two float64 parts, packed (the 8192-point
// transform views an array of them as interleaved doubles).
#include <cmath>

namespace OrvaneVocliss {

struct Complex {
    double re;
    double im;
};

inline bool isFiniteComplex(const Complex& z) { return std::isfinite(z.re) && std::isfinite(z.im); }

} // namespace OrvaneVocliss
