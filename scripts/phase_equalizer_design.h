#pragma once
// Design of the phase equalizer's taps: a windowed all-pass that cancels the
// phase of the denoiser's input high-pass above about 150 Hz, around a main
// tap at delay 256. Used by the table generator and by the tests that check
// the stored table against it. Everything here is float64.
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace OrvaneVocliss {
namespace PhaseEqualizerDesign {

constexpr int kTaps = 513;
constexpr int kCentre = 256;
constexpr int kGrid = 16384;
constexpr double kSampleRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

// The denoiser's input high-pass, with its decimal coefficients (not their
// float32 roundings): H(z) = (1 - 2 z^-1 + z^-2) / (1 - 1.99599 z^-1 + 0.996 z^-2).
inline std::complex<double> highPassResponse(double w) {
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return (1.0 - 2.0 * z1 + z2) / (1.0 - 1.99599 * z1 + 0.996 * z2);
}

inline double highPassPhase(double w) { return std::arg(highPassResponse(w)); }

// Fade of the correction: none below 4.8 Hz, full above 60.3 Hz, smoothstep between.
inline double correctionFade(double hz) {
    double x = (hz - 4.8) / (60.3 - 4.8);
    x = x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
    return (3.0 - 2.0 * x) * x * x;
}

// Modified Bessel function of the first kind, order 0 (power series).
inline double besselI0(double x) {
    const double q = 0.25 * x * x;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 200; ++k) {
        term *= q / (static_cast<double>(k) * static_cast<double>(k));
        sum += term;
        if (term < sum * 1e-18) break;
    }
    return sum;
}

// Returns the 513 coefficients in table order: entry m acts on delay 512 - m.
inline std::vector<double> designTaps() {
    // Target on the grid: exp(-j s(f) phi(w)), conjugate-symmetric, T_0 = 1.
    // Only its phase angle is kept; phi is negative above the Nyquist bin.
    std::vector<double> targetAngle(kGrid, 0.0);
    for (int k = 1; k < kGrid; ++k) {
        const double w = 2.0 * kPi * static_cast<double>(k) / kGrid;
        const int mirrored = k > kGrid / 2 ? kGrid - k : k;
        const double hz = static_cast<double>(mirrored) * kSampleRate / kGrid;
        targetAngle[k] = -correctionFade(hz) * highPassPhase(w);
    }

    // Exact angle reduction: cos(2 pi i / N) for i = 0..N-1.
    std::vector<double> cosTable(kGrid);
    for (int i = 0; i < kGrid; ++i)
        cosTable[i] = std::cos(2.0 * kPi * static_cast<double>(i) / kGrid);

    // Inverse transform, evaluated only at the 513 indices (d - 256) mod N that
    // are kept. For a conjugate-symmetric target the result is real:
    // Re(T_k e^{j w_k n}) = cos(theta_k) cos(w_k n) - sin(theta_k) sin(w_k n).
    std::vector<double> cosTheta(kGrid), sinTheta(kGrid);
    for (int k = 0; k < kGrid; ++k) {
        cosTheta[k] = std::cos(targetAngle[k]);
        sinTheta[k] = std::sin(targetAngle[k]);
    }
    const int quarter = kGrid / 4;
    std::vector<double> byDelay(kTaps);
    for (int d = 0; d < kTaps; ++d) {
        const long n = ((d - kCentre) % kGrid + kGrid) % kGrid;
        double acc = 0.0;
        for (int k = 0; k < kGrid; ++k) {
            const long i = (static_cast<long>(k) * n) % kGrid;
            const double c = cosTable[i];
            const double s = cosTable[(i + kGrid - quarter) % kGrid];  // sin(x) = cos(x - pi/2)
            acc += cosTheta[k] * c - sinTheta[k] * s;
        }
        byDelay[d] = acc / kGrid;
    }

    // Symmetric Kaiser window, beta 5.
    const double beta = 5.0;
    const double norm = besselI0(beta);
    for (int d = 0; d < kTaps; ++d) {
        const double r = static_cast<double>(d - kCentre) / kCentre;
        const double arg = 1.0 - r * r;
        byDelay[d] *= besselI0(beta * std::sqrt(arg > 0.0 ? arg : 0.0)) / norm;
    }

    // Unit gain at the Nyquist frequency.
    double alternating = 0.0;
    for (int d = 0; d < kTaps; ++d) alternating += (d % 2 == 0 ? 1.0 : -1.0) * byDelay[d];
    for (int d = 0; d < kTaps; ++d) byDelay[d] /= alternating;

    std::vector<double> taps(kTaps);
    for (int d = 0; d < kTaps; ++d) taps[kTaps - 1 - d] = byDelay[d];
    return taps;
}

}  // namespace PhaseEqualizerDesign
}  // namespace OrvaneVocliss
