// The audio path must neither allocate nor lock: heap calls (operator new and
// the C allocator) and mutex locks made while `process` runs are counted.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>
#include <new>

#include "processor_harness.h"

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
int orvaneRealMutexLock(pthread_mutex_t*);
}
// glibc keeps the lock's implementation under this versioned alias too.
__asm__(".symver orvaneRealMutexLock,__pthread_mutex_lock@GLIBC_2.2.5");

namespace {
thread_local bool counting = false;
thread_local long allocations = 0;
thread_local long locks = 0;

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
int pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (counting) ++locks;
    return orvaneRealMutexLock(mutex);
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
using namespace OrvaneVocliss::Testing;

TEST(ProcessorAllocation, CountersSeeAllocationsAndLocks) {
    counting = true;
    void* probe = std::malloc(16);
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&mutex);
    pthread_mutex_unlock(&mutex);
    counting = false;
    std::free(probe);
    EXPECT_EQ(allocations, 1);
    EXPECT_EQ(locks, 1);
    allocations = 0;
    locks = 0;
}

TEST(ProcessorAllocation, ProcessNeverAllocatesOrLocks) {
    for (double rate : {48000.0, 44100.0, 96000.0}) {
        for (int channels : {1, 2}) {
            for (int32 sampleSize : {kSample32, kSample64}) {
                ProcessorHarness h;
                ASSERT_TRUE(h.start(rate, channels, sampleSize));
                h.bindBuffers(512, sampleSize);
                for (int block = 0; block < 24; ++block) {
                    for (auto& ch : h.in32) for (std::size_t i = 0; i < ch.size(); ++i) ch[i] = 0.1f * ((i * 7 + block) % 13) - 0.6f;
                    for (auto& ch : h.in64) for (std::size_t i = 0; i < ch.size(); ++i) ch[i] = 0.1 * ((i * 7 + block) % 13) - 0.6;
                    // Automation of every kind: a ramp, a step and a switch.
                    h.addPoint(kNoiseReductionId, 300, (block % 5) * 0.2);
                    h.addPoint(kRoomReductionId, 511, (block % 3) * 0.5);
                    h.addPoint(kMonitorId, 100, (block % 3) * 0.5);
                    h.addPoint(kBypassId, 400, block % 2);
                    counting = true;
                    const tresult result = h.processor->process(h.data);
                    counting = false;
                    h.changes.clearQueue();
                    ASSERT_EQ(result, kResultOk);
                }
                EXPECT_EQ(allocations, 0) << rate << " Hz, " << channels << " channels";
                EXPECT_EQ(locks, 0) << rate << " Hz, " << channels << " channels";
                allocations = 0;
                locks = 0;
            }
        }
    }
}
