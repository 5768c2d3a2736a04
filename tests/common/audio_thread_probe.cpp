/*
 * Counts, per thread, heap allocations and lock acquisitions made between start and stop, for
 * tests that check the audio path. Unless AddressSanitizer is active, it replaces the C allocation
 * functions, the global new and delete operators and the pthread lock functions. Each replacement
 * bumps a thread_local counter, then forwards to glibc's __libc_ entry points, versioned aliases
 * or the next definition found by dlsym. A test calls clear and start on the thread under test,
 * runs the code, calls stop, then reads allocations and locks; available tells whether the
 * replacements are built in.
 */
#include "audio_thread_probe.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC's macro for AddressSanitizer.
#define ORVANE_PROBE_REPLACES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang's way of reporting AddressSanitizer.
#define ORVANE_PROBE_REPLACES 0
#endif
#endif
#ifndef ORVANE_PROBE_REPLACES
// Replacement is the default when no sanitizer is detected.
#define ORVANE_PROBE_REPLACES 1
#endif

namespace {
// Thread-local, so start on one thread counts nothing done on other threads.
thread_local bool counting = false;
// Counts accumulate across start and stop pairs until clear is called.
thread_local long allocationCount = 0;
thread_local long lockCount = 0;
} // namespace

namespace OrvaneVocliss::Testing {
// False under AddressSanitizer, where the counters never move.
bool AudioThreadProbe::available() { return ORVANE_PROBE_REPLACES != 0; }
void AudioThreadProbe::start() { counting = true; }
void AudioThreadProbe::stop() { counting = false; }
long AudioThreadProbe::allocations() { return allocationCount; }
long AudioThreadProbe::locks() { return lockCount; }
// Clearing does not stop counting.
void AudioThreadProbe::clear() {
    allocationCount = 0;
    lockCount = 0;
}
} // namespace OrvaneVocliss::Testing

// AddressSanitizer's runtime defines the same entry points and frees only what
// its own allocator made: replacing them there would hand it the C library's blocks.
#if ORVANE_PROBE_REPLACES

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <cstddef>
#include <new>

namespace {
// Counts only while the calling thread is between start and stop.
void noteAllocation() {
    if (counting) ++allocationCount;
}
void noteLock() {
    if (counting) ++lockCount;
}
} // namespace

// The C library's own entry points under their second names.
extern "C" {
// glibc's own allocator entry points, resolved at link time, so the replacements below can forward
// without calling themselves.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void* __libc_valloc(std::size_t);
void* __libc_pvalloc(std::size_t);
void __libc_free(void*);
// No definitions exist for these names; the .symver lines below bind them to glibc's __pthread_
// functions.
int orvaneRealMutexLock(pthread_mutex_t*);
int orvaneRealMutexTrylock(pthread_mutex_t*);
int orvaneRealRwlockRdlock(pthread_rwlock_t*);
int orvaneRealRwlockWrlock(pthread_rwlock_t*);
int orvaneRealRwlockTryrdlock(pthread_rwlock_t*);
int orvaneRealRwlockTrywrlock(pthread_rwlock_t*);
}
// glibc keeps these under versioned aliases too.
__asm__(".symver orvaneRealMutexLock,__pthread_mutex_lock@GLIBC_2.2.5");
__asm__(".symver orvaneRealMutexTrylock,__pthread_mutex_trylock@GLIBC_2.2.5");
__asm__(".symver orvaneRealRwlockRdlock,__pthread_rwlock_rdlock@GLIBC_2.2.5");
__asm__(".symver orvaneRealRwlockWrlock,__pthread_rwlock_wrlock@GLIBC_2.2.5");
__asm__(".symver orvaneRealRwlockTryrdlock,__pthread_rwlock_tryrdlock@GLIBC_2.2.5");
__asm__(".symver orvaneRealRwlockTrywrlock,__pthread_rwlock_trywrlock@GLIBC_2.2.5");

namespace {
// The timed, clock and spin forms have no second name: the next definition
// after the program's own is looked up once, before main (a lookup on the
// first counted call would itself be counted).
struct NextLocks {
    // Each pointer is the next definition after this program's, found by dlsym; a name the C
    // library lacks leaves it null.
    int (*mutexTimedlock)(pthread_mutex_t*, const timespec*);
    int (*mutexClocklock)(pthread_mutex_t*, clockid_t, const timespec*);
    int (*rwlockTimedrdlock)(pthread_rwlock_t*, const timespec*);
    int (*rwlockTimedwrlock)(pthread_rwlock_t*, const timespec*);
    int (*rwlockClockrdlock)(pthread_rwlock_t*, clockid_t, const timespec*);
    int (*rwlockClockwrlock)(pthread_rwlock_t*, clockid_t, const timespec*);
    int (*spinLock)(pthread_spinlock_t*);
    int (*spinTrylock)(pthread_spinlock_t*);
};

template <typename Function>
void findNext(Function& slot, const char* name) {
    // RTLD_NEXT searches the objects loaded after this one, so the lookup finds the C library's
    // function rather than the replacement defined here.
    slot = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

const NextLocks& nextLocks() {
    static const NextLocks locks = [] {
        NextLocks l{};
        findNext(l.mutexTimedlock, "pthread_mutex_timedlock");
        findNext(l.mutexClocklock, "pthread_mutex_clocklock");
        findNext(l.rwlockTimedrdlock, "pthread_rwlock_timedrdlock");
        findNext(l.rwlockTimedwrlock, "pthread_rwlock_timedwrlock");
        findNext(l.rwlockClockrdlock, "pthread_rwlock_clockrdlock");
        findNext(l.rwlockClockwrlock, "pthread_rwlock_clockwrlock");
        findNext(l.spinLock, "pthread_spin_lock");
        findNext(l.spinTrylock, "pthread_spin_trylock");
        return l;
    }();
    return locks;
}
// The lookup runs during static initialisation; counting is still false on every thread then, so
// anything dlsym allocates or locks is not counted.
const NextLocks& nextLocksAtStart = nextLocks();

// Accepts a nonzero power of two that is also a multiple of the pointer size. With 8-byte
// pointers, 8 and 64 pass, while 4 and 24 fail.
bool validAlignment(std::size_t alignment) {
    return alignment != 0 && (alignment & (alignment - 1)) == 0 && alignment % sizeof(void*) == 0;
}

// A size of 0 becomes 1, so new of zero bytes still gets its own non-null block.
void* plainBlock(std::size_t n) {
    noteAllocation();
    return __libc_malloc(n ? n : 1);
}
// The alignment enum is turned into its byte count for memalign.
void* alignedBlock(std::size_t n, std::align_val_t alignment) {
    noteAllocation();
    return __libc_memalign(static_cast<std::size_t>(alignment), n ? n : 1);
}
} // namespace

// The build hides symbols by default; these must stay visible to be exported.
#pragma GCC visibility push(default)

extern "C" {
// Each call counts, including a zero-size one.
void* malloc(std::size_t n) noexcept {
    noteAllocation();
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t m) noexcept {
    noteAllocation();
    return __libc_calloc(n, m);
}
void* realloc(void* p, std::size_t n) noexcept {
    noteAllocation();
    return __libc_realloc(p, n);
}
// The product is checked first. For example, with a 64-bit size, 2^33 times 2^33 overflows and
// gives null with ENOMEM, and the call is still counted.
void* reallocarray(void* p, std::size_t n, std::size_t m) noexcept {
    noteAllocation();
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(n, m, &bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(p, bytes);
}
// Forwards to memalign with the alignment unchecked.
void* aligned_alloc(std::size_t alignment, std::size_t n) noexcept {
    noteAllocation();
    return __libc_memalign(alignment, n);
}
void* memalign(std::size_t alignment, std::size_t n) noexcept {
    noteAllocation();
    return __libc_memalign(alignment, n);
}
// An invalid alignment gives EINVAL, and a failed allocation gives ENOMEM; in both cases *out is
// left untouched and the call is still counted.
int posix_memalign(void** out, std::size_t alignment, std::size_t n) noexcept {
    noteAllocation();
    if (!validAlignment(alignment)) return EINVAL;
    void* p = __libc_memalign(alignment, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(std::size_t n) noexcept {
    noteAllocation();
    return __libc_valloc(n);
}
void* pvalloc(std::size_t n) noexcept {
    noteAllocation();
    return __libc_pvalloc(n);
}
// Releases are not counted; only allocations are.
void free(void* p) noexcept { __libc_free(p); }

// The count is taken before forwarding, so every acquisition attempt counts, whether it succeeds
// or fails. No unlock function is replaced, so lockCount counts acquisitions only.
int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept {
    noteLock();
    return orvaneRealMutexLock(mutex);
}
int pthread_mutex_trylock(pthread_mutex_t* mutex) noexcept {
    noteLock();
    return orvaneRealMutexTrylock(mutex);
}
// The timed, clock and spin forms forward through the pointers found before main.
int pthread_mutex_timedlock(pthread_mutex_t* mutex, const timespec* until) noexcept {
    noteLock();
    return nextLocks().mutexTimedlock(mutex, until);
}
int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock,
                            const timespec* until) noexcept {
    noteLock();
    return nextLocks().mutexClocklock(mutex, clock, until);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* lock) noexcept {
    noteLock();
    return orvaneRealRwlockRdlock(lock);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* lock) noexcept {
    noteLock();
    return orvaneRealRwlockWrlock(lock);
}
int pthread_rwlock_tryrdlock(pthread_rwlock_t* lock) noexcept {
    noteLock();
    return orvaneRealRwlockTryrdlock(lock);
}
int pthread_rwlock_trywrlock(pthread_rwlock_t* lock) noexcept {
    noteLock();
    return orvaneRealRwlockTrywrlock(lock);
}
int pthread_rwlock_timedrdlock(pthread_rwlock_t* lock, const timespec* until) noexcept {
    noteLock();
    return nextLocks().rwlockTimedrdlock(lock, until);
}
int pthread_rwlock_timedwrlock(pthread_rwlock_t* lock, const timespec* until) noexcept {
    noteLock();
    return nextLocks().rwlockTimedwrlock(lock, until);
}
int pthread_rwlock_clockrdlock(pthread_rwlock_t* lock, clockid_t clock,
                               const timespec* until) noexcept {
    noteLock();
    return nextLocks().rwlockClockrdlock(lock, clock, until);
}
int pthread_rwlock_clockwrlock(pthread_rwlock_t* lock, clockid_t clock,
                               const timespec* until) noexcept {
    noteLock();
    return nextLocks().rwlockClockwrlock(lock, clock, until);
}
// Spin locks count as locks too.
int pthread_spin_lock(pthread_spinlock_t* lock) noexcept {
    noteLock();
    return nextLocks().spinLock(lock);
}
int pthread_spin_trylock(pthread_spinlock_t* lock) noexcept {
    noteLock();
    return nextLocks().spinTrylock(lock);
}
}

// The throwing forms turn a null block into std::bad_alloc; the nothrow forms below return null
// instead.
void* operator new(std::size_t n) {
    if (void* p = plainBlock(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = plainBlock(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return plainBlock(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return plainBlock(n); }
// Aligned forms use memalign with the requested alignment, so every aligned delete below can use
// the same free.
void* operator new(std::size_t n, std::align_val_t alignment) {
    if (void* p = alignedBlock(n, alignment)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t alignment) {
    if (void* p = alignedBlock(n, alignment)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return alignedBlock(n, alignment);
}
void* operator new[](std::size_t n, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return alignedBlock(n, alignment);
}

// Every block above comes from the C library's allocator, whatever its alignment.
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { __libc_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    __libc_free(p);
}

#pragma GCC visibility pop

#endif
