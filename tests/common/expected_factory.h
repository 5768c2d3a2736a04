#pragma once
// The factory records a host must read from the module, built field by field
// from the published values (not from the module's own constants), so a
// changed ID, name or version shows up as a failing byte comparison.
#include "pluginterfaces/base/ipluginbase.h"

namespace OrvaneVocliss::Testing {

// The class IDs as bytes, as a host sees them in the records. Off Windows the
// SDK lays a UID's four words out big-endian (no COM byte swapping).
extern const Steinberg::uint8 kExpectedProcessorCid[16];
extern const Steinberg::uint8 kExpectedControllerCid[16];

// The processor's record (index 0) and the controller's (index 1), zero-padded.
Steinberg::PClassInfo2 expectedProcessorRecord();
Steinberg::PClassInfo2 expectedControllerRecord();

// The factory's own record: vendor "Orvane", Unicode flag, nothing else.
Steinberg::PFactoryInfo expectedFactoryInfo();

} // namespace OrvaneVocliss::Testing
