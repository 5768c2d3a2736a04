#pragma once
// Sets flush-to-zero and denormals-are-zero for the current scope and restores
// the caller's mode on exit: the denoiser and the recursive filters slow down
// badly on denormals. Any thread, audio thread included: no allocation, no
// system call; it only writes the calling thread's control register (and does
// nothing where there is none).
#if defined(__SSE__) || defined(_M_X64) || defined(__x86_64__)
#include <xmmintrin.h>
#define ORVANE_HAS_MXCSR 1
#endif

namespace OrvaneVocliss {

class DenormalGuard {
public:
#ifdef ORVANE_HAS_MXCSR
    // Writing the control register is slow on some CPUs: nested guards (the
    // processor's around a block, the engine's around each chunk) write it once.
    DenormalGuard() : saved(_mm_getcsr()) {
        if ((saved & kFlags) != kFlags) _mm_setcsr(saved | kFlags);
    }
    ~DenormalGuard() {
        if ((saved & kFlags) != kFlags) _mm_setcsr(saved);
    }
#else
    DenormalGuard() = default;
#endif
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
#ifdef ORVANE_HAS_MXCSR
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    static constexpr unsigned kFlags = kFlushToZero | kDenormalsAreZero;
    unsigned saved;
#endif
};

} // namespace OrvaneVocliss
