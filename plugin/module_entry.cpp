// The module's factory. On Linux the SDK's module main supplies ModuleEntry and
// ModuleExit, which count their calls and run the module initializers and
// terminators (VSTGUI's among them) on the first entry and the last exit.
#include "contract/class_ids.h"
#include "editor/voice_controller.h"
#include "plugin/voice_processor.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/vsttypes.h"
#include "public.sdk/source/main/pluginfactory.h"

namespace {

using Steinberg::PClassInfo;
using Steinberg::PClassInfo2;
using Steinberg::PFactoryInfo;

constexpr const char* kClassVersion = "0.2.1";

const PFactoryInfo& factoryInfo() {
    static const PFactoryInfo info("Orvane", "", "", PFactoryInfo::kUnicode);
    return info;
}

// Built once per process; a later factory registers the same records again.
const PClassInfo2& processorClassInfo() {
    static const PClassInfo2 info = [] {
        const Steinberg::TUID cid = INLINE_UID_FROM_FUID(OrvaneVocliss::kVoiceProcessorUID);
        return PClassInfo2(cid, PClassInfo::kManyInstances, kVstAudioEffectClass,
                           "Orvane Vocliss Beta", 0, "Fx|Restoration", nullptr, kClassVersion,
                           kVstVersionString);
    }();
    return info;
}

const PClassInfo2& controllerClassInfo() {
    static const PClassInfo2 info = [] {
        const Steinberg::TUID cid = INLINE_UID_FROM_FUID(OrvaneVocliss::kVoiceControllerUID);
        return PClassInfo2(cid, PClassInfo::kManyInstances, kVstComponentControllerClass,
                           "Orvane Vocliss Beta Controller", 0, nullptr, nullptr, kClassVersion,
                           kVstVersionString);
    }();
    return info;
}

} // namespace

SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory() {
    using Steinberg::gPluginFactory;
    if (gPluginFactory != nullptr) {
        gPluginFactory->addRef();
        return gPluginFactory;
    }
    // The factory clears gPluginFactory itself when its last reference goes.
    try {
        gPluginFactory = new Steinberg::CPluginFactory(factoryInfo());
        gPluginFactory->registerClass(&processorClassInfo(),
                                      OrvaneVocliss::VoiceProcessor::createInstance, nullptr);
        gPluginFactory->registerClass(&controllerClassInfo(),
                                      OrvaneVocliss::VoiceController::createInstance, nullptr);
    } catch (...) {
        // Out of memory: no exception may cross into the host.
        if (gPluginFactory != nullptr) gPluginFactory->release();
        return nullptr;
    }
    return gPluginFactory;
}
