#pragma once
// The RNNoise copy we build takes a few short-lived buffers from malloc on
// every frame (pitch search and LPC). Those two source files are compiled with
// malloc/free pointing here; while a ScratchScope is open on the calling thread
// the buffers come from a block the denoiser allocated up front, so processing
// a frame never reaches the heap. Outside a scope the calls go to the heap.
#include <cstddef>

extern "C" {
void* orvane_rnnoise_malloc(std::size_t size);
void orvane_rnnoise_free(void* p);
}

namespace OrvaneVocliss {

struct RnnoiseScratch {
    static constexpr std::size_t kBytes = 64 * 1024;
    alignas(16) unsigned char block[kBytes];
    std::size_t used = 0;
};

class RnnoiseScratchScope {
public:
    explicit RnnoiseScratchScope(RnnoiseScratch& scratch);
    ~RnnoiseScratchScope();
    RnnoiseScratchScope(const RnnoiseScratchScope&) = delete;
    RnnoiseScratchScope& operator=(const RnnoiseScratchScope&) = delete;

private:
    RnnoiseScratch* previous;
};

} // namespace OrvaneVocliss
