#pragma once
// One initialised controller for a whole fuzzing run: what an earlier input left
// in it is the state that a later, rejected input must not change.
#include "editor/voice_controller.h"
#include "tests/common/shared_host_application.h"

namespace OrvaneVocliss::Fuzz {

inline VoiceController* sharedController() {
    static VoiceController* controller = [] {
        auto* c = new VoiceController();
        c->initialize(OrvaneVocliss::Testing::sharedHostApplication());
        return c;
    }();
    return controller;
}

} // namespace OrvaneVocliss::Fuzz
