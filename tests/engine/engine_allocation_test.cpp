// The audio path must never allocate: every heap call made while the engine
// processes is counted, through both operator new and the C allocator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "voice_engine.h"

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
}

namespace {
thread_local bool counting = false;
thread_local long allocations = 0;

void note() {
    if (counting) ++allocations;
}
} // namespace

extern "C" {
void* malloc(std::size_t n) {
    note();
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t m) {
    note();
    return __libc_calloc(n, m);
}
void* realloc(void* p, std::size_t n) {
    note();
    return __libc_realloc(p, n);
}
void free(void* p) {
    __libc_free(p);
}
}

void* operator new(std::size_t n) {
    note();
    if (void* p = __libc_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void operator delete(void* p) noexcept {
    __libc_free(p);
}
void operator delete[](void* p) noexcept {
    __libc_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    __libc_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    __libc_free(p);
}

using namespace OrvaneVocliss;

TEST(EngineAllocation, ProcessingAndResetNeverAllocate) {
    {
        counting = true;
        void* probe = std::malloc(16);
        counting = false;
        std::free(probe);
        ASSERT_EQ(allocations, 1) << "the allocation counter does not see malloc";
        allocations = 0;
    }
    for (double rate : {48000.0, 44100.0, 96000.0, 8000.0, 192000.0}) {
        for (int channels : {1, 2}) {
            VoiceEngine engine;
            ASSERT_TRUE(engine.prepare(rate, channels));
            std::vector<float> in(4096), out0(4096), out1(4096), pv0(4096), pv1(4096), nv0(4096), nv1(4096);
            unsigned seed = 5;
            for (float& x : in) {
                seed = seed * 1664525u + 1013904223u;
                x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
            }
            const float* inputs[2] = {in.data(), in.data()};
            float* outputs[2] = {out0.data(), out1.data()};
            float* pv[2] = {pv0.data(), pv1.data()};
            float* nv[2] = {nv0.data(), nv1.data()};
            EngineSettings s;
            s.roomAmount = 1.0f;
            counting = true;
            bool resetOk = engine.reset();
            // A second of audio per mode in chunks of 256, with the room reducer
            // going idle and active again.
            for (int block = 0; block < static_cast<int>(rate) / 256 + 1; ++block) {
                s.monitorMode = block % 3;
                s.roomAmount = (block / 40) % 2 ? 0.0f : 1.0f;
                engine.process(inputs, outputs, 256, s, pv, nv);
            }
            counting = false;
            EXPECT_TRUE(resetOk);
            EXPECT_EQ(allocations, 0) << rate << " Hz, " << channels << " channels";
            allocations = 0;
        }
    }
}
