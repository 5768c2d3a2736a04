#include "audio_thread_probe.h"

#include <pthread.h>

#include <cstdlib>
#include <new>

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
thread_local long allocationCount = 0;
thread_local long lockCount = 0;

void note() {
    if (counting) ++allocationCount;
}
} // namespace

namespace OrvaneVocliss::Testing {
void AudioThreadProbe::start() { counting = true; }
void AudioThreadProbe::stop() { counting = false; }
long AudioThreadProbe::allocations() { return allocationCount; }
long AudioThreadProbe::locks() { return lockCount; }
void AudioThreadProbe::clear() {
    allocationCount = 0;
    lockCount = 0;
}
} // namespace OrvaneVocliss::Testing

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
    if (counting) ++lockCount;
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
