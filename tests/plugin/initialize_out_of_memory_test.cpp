// initialize of the processor and of the controller under allocation failure:
// every allocation it makes is failed once in turn, and each time the host gets
// kOutOfMemory back instead of an exception.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <new>

#include "editor/voice_controller.h"
#include "plugin/voice_processor.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "tests/common/shared_host_application.h"

namespace {

// -1: allocations succeed and are counted; n >= 0: the allocation after n more
// fails once.
std::atomic<long> allocationsBeforeFailure{-1};
std::atomic<long> allocationCount{0};

} // namespace

// glibc's own entry points: the compiler does not pair them with new and delete.
extern "C" {
void* __libc_malloc(std::size_t);
void __libc_free(void*);
}

void* operator new(std::size_t size) {
    allocationCount.fetch_add(1);
    const long left = allocationsBeforeFailure.load();
    if (left == 0) {
        allocationsBeforeFailure.store(-1);
        throw std::bad_alloc();
    }
    if (left > 0) allocationsBeforeFailure.store(left - 1);
    if (void* p = __libc_malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t) noexcept { __libc_free(p); }

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Allocations `initialize` makes on a fresh object from `make`.
template <typename Make>
long allocationsOfInitialize(Make make, FUnknown* host) {
    auto object = make();
    const long before = allocationCount.load();
    EXPECT_EQ(object->initialize(host), kResultOk);
    const long count = allocationCount.load() - before;
    object->terminate();
    return count;
}

template <typename Make>
void failEachAllocationInTurn(Make make) {
    auto host = OrvaneVocliss::Testing::sharedHostApplication();
    const long total = allocationsOfInitialize(make, host);
    ASSERT_GT(total, 0);
    for (long n = 0; n < total; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << total << " fails");
        auto object = make();
        tresult result = kResultOk;
        allocationsBeforeFailure.store(n);
        EXPECT_NO_THROW(result = object->initialize(host));
        const bool failed = allocationsBeforeFailure.load() == -1;
        allocationsBeforeFailure.store(-1);
        ASSERT_TRUE(failed);
        EXPECT_EQ(result, kOutOfMemory);
        object->terminate();
    }
}

TEST(InitializeOutOfMemory, ProcessorAnswersOutOfMemory) {
    failEachAllocationInTurn([] { return Steinberg::owned(new OrvaneVocliss::VoiceProcessor()); });
}

TEST(InitializeOutOfMemory, ControllerAnswersOutOfMemory) {
    failEachAllocationInTurn([] { return Steinberg::owned(new OrvaneVocliss::VoiceController()); });
}

} // namespace
