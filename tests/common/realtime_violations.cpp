/*
 * Holds the table of allocation and lock kinds: each entry has a name, the counts one call adds
 * and a function that performs the kind once. Every allocation is freed and every lock released
 * within the same call, so calls can repeat without building up state. The locks are file-level
 * objects set up before main. realtimeViolations hands the array out as a range in table order,
 * and the loaded module makes entries from this same table by index, which lets tests pair the
 * program's and the module's runs entry by entry.
 */
#include "realtime_violations.h"

#include <malloc.h>
#include <pthread.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <shared_mutex>

namespace OrvaneVocliss::Testing {
namespace {

// A store the compiler must keep: without it an allocation freed in sight may be removed.
void* volatile kept = nullptr;
// Returns its argument unchanged, so an allocation can be wrapped inline, as in
// free(keep(malloc(16))).
template <typename T>
T* keep(T* p) {
    kept = p;
    return p;
}

// Plain needs no more than the default alignment, so new Plain reaches the ordinary operator new,
// while Wide's alignment of 64 selects the forms that take an alignment argument.
struct Plain {
    char bytes[24];
};
// The engine's own objects are aligned like this.
struct alignas(64) Wide {
    char bytes[64];
};

template <typename T>
void newOne() {
    delete keep(new T);
}
template <typename T>
void newArray() {
    // An array new is one call to the allocator whatever the element count, so each of these
    // entries expects one allocation.
    delete[] keep(new T[3]);
}
template <typename T>
void newOneNothrow() {
    delete keep(new (std::nothrow) T);
}
template <typename T>
void newArrayNothrow() {
    delete[] keep(new (std::nothrow) T[3]);
}

// The locks here have no other holder, so a timed call succeeds at once; the deadline only has to
// lie in the future on the clock the call reads.
timespec secondFromNow(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    t.tv_sec += 1;
    return t;
}

// Made before main: a first use inside a count would add its own set-up.
pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_rwlock_t rwlock = PTHREAD_RWLOCK_INITIALIZER;
// Spin locks have no static initializer; this one is set up before main.
pthread_spinlock_t spin = [] {
    pthread_spinlock_t s;
    pthread_spin_init(&s, PTHREAD_PROCESS_PRIVATE);
    return s;
}();
std::mutex standardMutex;
std::timed_mutex timedMutex;
std::shared_mutex sharedMutex;

// Lock entries count 1 because only the acquisition is counted, not the matching unlock. The throw
// entry counts 1 for the exception object the C++ runtime allocates.
const RealtimeViolation kTable[] = {
    // The C allocator, directly and from inside the C and C++ libraries.
    {"malloc", 1, 0, [] { std::free(keep(std::malloc(16))); }},
    {"calloc", 1, 0, [] { std::free(keep(std::calloc(4, 4))); }},
    {"realloc", 1, 0, [] { std::free(keep(std::realloc(nullptr, 16))); }},
    {"reallocarray", 1, 0, [] { std::free(keep(reallocarray(nullptr, 4, 4))); }},
    {"aligned_alloc", 1, 0, [] { std::free(keep(std::aligned_alloc(64, 64))); }},
    {"posix_memalign", 1, 0,
     [] {
         void* p = nullptr;
         // The free happens only after a zero return, because p is set only on success.
         if (posix_memalign(&p, 64, 64) == 0) std::free(keep(p));
     }},
    {"memalign", 1, 0, [] { std::free(keep(memalign(64, 64))); }},
    {"valloc", 1, 0, [] { std::free(keep(valloc(64))); }},
    {"pvalloc", 1, 0, [] { std::free(keep(pvalloc(64))); }},
    {"strdup (inside the C library)", 1, 0, [] { std::free(keep(strdup("voice"))); }},
    {"throw (inside the C++ runtime)", 1, 0,
     [] {
         try {
             throw 7;
         } catch (int) {
         }
     }},
    // Every operator new, plain and over-aligned, throwing and not.
    {"new", 1, 0, newOne<Plain>},
    {"new[]", 1, 0, newArray<Plain>},
    {"new nothrow", 1, 0, newOneNothrow<Plain>},
    {"new[] nothrow", 1, 0, newArrayNothrow<Plain>},
    {"new of an over-aligned type", 1, 0, newOne<Wide>},
    {"new[] of an over-aligned type", 1, 0, newArray<Wide>},
    {"new nothrow of an over-aligned type", 1, 0, newOneNothrow<Wide>},
    {"new[] nothrow of an over-aligned type", 1, 0, newArrayNothrow<Wide>},
    // Mutexes.
    {"pthread_mutex_lock", 0, 1,
     [] {
         pthread_mutex_lock(&mutex);
         pthread_mutex_unlock(&mutex);
     }},
    {"pthread_mutex_trylock", 0, 1,
     [] {
         // The unlock follows only a successful try, so a failed attempt leaves nothing to
         // release.
         if (pthread_mutex_trylock(&mutex) == 0) pthread_mutex_unlock(&mutex);
     }},
    {"pthread_mutex_timedlock", 0, 1,
     [] {
         const timespec until = secondFromNow(CLOCK_REALTIME);
         if (pthread_mutex_timedlock(&mutex, &until) == 0) pthread_mutex_unlock(&mutex);
     }},
    {"pthread_mutex_clocklock", 0, 1,
     [] {
         const timespec until = secondFromNow(CLOCK_MONOTONIC);
         if (pthread_mutex_clocklock(&mutex, CLOCK_MONOTONIC, &until) == 0)
             pthread_mutex_unlock(&mutex);
     }},
    {"std::mutex", 0, 1, [] { std::lock_guard<std::mutex> hold(standardMutex); }},
    {"std::timed_mutex::try_lock_for", 0, 1,
     [] {
         // With the mutex free this returns true at once; the unlock is guarded so a timeout would
         // not release a mutex that is not held.
         if (timedMutex.try_lock_for(std::chrono::seconds(1))) timedMutex.unlock();
     }},
    // Reader-writer locks.
    {"pthread_rwlock_rdlock", 0, 1,
     [] {
         pthread_rwlock_rdlock(&rwlock);
         pthread_rwlock_unlock(&rwlock);
     }},
    {"pthread_rwlock_wrlock", 0, 1,
     [] {
         pthread_rwlock_wrlock(&rwlock);
         pthread_rwlock_unlock(&rwlock);
     }},
    {"pthread_rwlock_tryrdlock", 0, 1,
     [] {
         if (pthread_rwlock_tryrdlock(&rwlock) == 0) pthread_rwlock_unlock(&rwlock);
     }},
    {"pthread_rwlock_trywrlock", 0, 1,
     [] {
         if (pthread_rwlock_trywrlock(&rwlock) == 0) pthread_rwlock_unlock(&rwlock);
     }},
    {"pthread_rwlock_timedrdlock", 0, 1,
     [] {
         const timespec until = secondFromNow(CLOCK_REALTIME);
         if (pthread_rwlock_timedrdlock(&rwlock, &until) == 0) pthread_rwlock_unlock(&rwlock);
     }},
    {"pthread_rwlock_timedwrlock", 0, 1,
     [] {
         const timespec until = secondFromNow(CLOCK_REALTIME);
         if (pthread_rwlock_timedwrlock(&rwlock, &until) == 0) pthread_rwlock_unlock(&rwlock);
     }},
    {"pthread_rwlock_clockrdlock", 0, 1,
     [] {
         const timespec until = secondFromNow(CLOCK_MONOTONIC);
         if (pthread_rwlock_clockrdlock(&rwlock, CLOCK_MONOTONIC, &until) == 0)
             pthread_rwlock_unlock(&rwlock);
     }},
    {"pthread_rwlock_clockwrlock", 0, 1,
     [] {
         const timespec until = secondFromNow(CLOCK_MONOTONIC);
         if (pthread_rwlock_clockwrlock(&rwlock, CLOCK_MONOTONIC, &until) == 0)
             pthread_rwlock_unlock(&rwlock);
     }},
    {"std::shared_mutex::lock_shared", 0, 1,
     [] { std::shared_lock<std::shared_mutex> hold(sharedMutex); }},
    {"std::shared_mutex::lock", 0, 1, [] { std::lock_guard<std::shared_mutex> hold(sharedMutex); }},
    // Spin locks.
    {"pthread_spin_lock", 0, 1,
     [] {
         pthread_spin_lock(&spin);
         pthread_spin_unlock(&spin);
     }},
    {"pthread_spin_trylock", 0, 1,
     [] {
         if (pthread_spin_trylock(&spin) == 0) pthread_spin_unlock(&spin);
     }},
};

} // namespace

// std::size counts the array's entries at compile time, so a new row needs no other change.
RealtimeViolations realtimeViolations() { return {kTable, std::size(kTable)}; }

} // namespace OrvaneVocliss::Testing
