#pragma once
// The SDK's HostApplication is not reference counted (its release never
// deletes it), so an owning pointer to a new one leaks it. One instance serves
// the whole test program and stays reachable until exit.
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace OrvaneVocliss::Testing {

inline Steinberg::Vst::HostApplication* sharedHostApplication() {
    static auto* host = new Steinberg::Vst::HostApplication();
    return host;
}

} // namespace OrvaneVocliss::Testing
