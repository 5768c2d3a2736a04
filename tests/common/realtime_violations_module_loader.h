#pragma once
// The module of realtime violations, loaded with dlopen as a host loads a
// plug-in, so that what it makes comes from inside a loaded module.
#include <dlfcn.h>

#include <cstddef>
#include <string>

#include "tests/common/realtime_violations.h"

namespace OrvaneVocliss::Testing {

class RealtimeViolationsModule {
public:
    explicit RealtimeViolationsModule(const char* path) {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            error = std::string("cannot load the probe's module: ") + dlerror();
            return;
        }
        entry =
            reinterpret_cast<MakeRealtimeViolation>(dlsym(handle, kMakeRealtimeViolationSymbol));
        if (!entry) error = "the probe's module has no entry point";
    }
    ~RealtimeViolationsModule() {
        if (handle) dlclose(handle);
    }
    RealtimeViolationsModule(const RealtimeViolationsModule&) = delete;
    RealtimeViolationsModule& operator=(const RealtimeViolationsModule&) = delete;

    // Empty once loaded with its entry point; otherwise why not.
    const std::string& loadError() const { return error; }
    // Makes entry `index` of the table inside the module.
    void make(std::size_t index) const { entry(index); }

private:
    void* handle = nullptr;
    MakeRealtimeViolation entry = nullptr;
    std::string error;
};

} // namespace OrvaneVocliss::Testing
