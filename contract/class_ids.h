#pragma once
// The module's two class IDs. The factory registers the classes under them and
// the processor names the controller's ID, which is how a host pairs the two.
#include "pluginterfaces/base/funknown.h"

namespace OrvaneVocliss {

// One definition for the whole module, built during static initialization.
inline const Steinberg::FUID kVoiceProcessorUID(0xFC3DA371, 0xE6F7431F, 0x972D9DEB, 0x4354CBB8);
inline const Steinberg::FUID kVoiceControllerUID(0x63D05730, 0x84144F5A, 0x9B4749A8, 0xC389CFEB);

} // namespace OrvaneVocliss
