// Repeated denoiser resets must neither allocate nor leak. The allocator
// entry points are wrapped at link time (--wrap) to count the calls made from
// our code and the statically linked denoiser; ctest also runs this under
// valgrind's leak check.
#include <cstddef>
#include <cstdio>

#include "denoiser.h"

namespace {
long allocations = 0;
}

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* p, std::size_t size);

void* __wrap_malloc(std::size_t size) {
    ++allocations;
    return __real_malloc(size);
}
void* __wrap_calloc(std::size_t count, std::size_t size) {
    ++allocations;
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* p, std::size_t size) {
    ++allocations;
    return __real_realloc(p, size);
}
}

int main() {
    using OrvaneVocliss::Denoiser;
    constexpr int kFrame = Denoiser::kFrameSamples;
    static float frame[kFrame];

    auto d = Denoiser::create();
    if (!d) {
        std::fprintf(stderr, "denoiser could not be created\n");
        return 2;
    }
    if (allocations == 0) {
        std::fprintf(stderr, "allocation counting is not in effect\n");
        return 2;
    }
    // The first frame builds the library's shared tables; keep that out of the count.
    for (int i = 0; i < kFrame; ++i) frame[i] = (i % 37) * 100.0f - 1800.0f;
    d->processFrame(frame, frame);

    // Frames run between the resets (their own scratch use is not counted here)
    // so that every reset starts from a state in use.
    long duringResets = 0;
    for (int r = 0; r < 1000; ++r) {
        const long before = allocations;
        if (d->reset() != 0) {
            std::fprintf(stderr, "reset %d failed\n", r);
            return 1;
        }
        duringResets += allocations - before;
        for (int i = 0; i < kFrame; ++i) frame[i] = (i % 37) * 100.0f - 1800.0f;
        d->processFrame(frame, frame);
    }
    if (duringResets != 0) {
        std::fprintf(stderr, "1000 resets allocated %ld times\n", duringResets);
        return 1;
    }
    d.reset();
    std::printf("1000 resets, no allocation\n");
    return 0;
}
