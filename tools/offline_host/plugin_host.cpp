/*
 * Wraps one VST3 module's audio processor and its edit controller for single-threaded offline use.
 * load creates, initializes and connects both from the bundle. start agrees on the bus layout,
 * sample size and setup, then begins processing. process runs one block through the shared
 * HostProcessData buffers, which the input and output accessors expose, so those accessors are
 * usable only after a successful start. stop and the destructor check which steps were reached, so
 * a load or start that failed partway can still be torn down.
 */
#include "tools/offline_host/plugin_host.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/vst/utility/memoryibstream.h"

namespace OrvaneVocliss::OfflineHost {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The SDK's host application is not reference counted (its release never
// deletes it): one for the process, reachable until exit.
static HostApplication* processHostApplication() {
    static auto* host = new HostApplication();
    return host;
}

PluginHost::PluginHost() : host(processHostApplication()) {}

PluginHost::~PluginHost() {
    // Processing and activation end before terminate, as the VST3 lifecycle requires of a
    // processor.
    stop();
    // Disconnecting only when both sides exist covers a load that failed before the connection
    // step.
    if (componentConnection && controllerConnection) {
        componentConnection->disconnect(controllerConnection);
        controllerConnection->disconnect(componentConnection);
    }
    componentConnection = nullptr;
    controllerConnection = nullptr;
    // The buffers from prepare are freed before the component whose buses they mirror is
    // terminated.
    processData.unprepare();
    // The controller is terminated before the component, the reverse of their creation; a pointer
    // kept after a failed initialize is still terminated.
    if (controllerPtr) controllerPtr->terminate();
    if (componentPtr) componentPtr->terminate();
    processorPtr = nullptr;
    controllerPtr = nullptr;
    componentPtr = nullptr;
    // The module goes last: nothing of it may be referenced after it is unloaded.
}

bool PluginHost::load(const std::string& bundlePath, std::string& error) {
    // On failure Module::create fills error itself.
    modulePtr = VST3::Hosting::Module::create(bundlePath, error);
    if (!modulePtr) return false;
    const auto& factory = modulePtr->getFactory();
    // The factory gets the same host context as both initialize calls, so every class created from
    // it sees one host.
    factory.setHostContext(host);

    // Only the first class with the audio effect category is used; later ones are ignored.
    for (const auto& info : factory.classInfos()) {
        if (info.category() == kVstAudioEffectClass) {
            componentPtr = factory.createInstance<IComponent>(info.ID());
            break;
        }
    }
    if (!componentPtr) {
        error = "no audio processor class in the module";
        return false;
    }
    if (componentPtr->initialize(host) != kResultOk) {
        error = "processor initialize failed";
        return false;
    }
    TUID controllerId{};
    if (componentPtr->getControllerClassId(controllerId) != kResultOk) {
        error = "processor names no controller class";
        return false;
    }
    // The processor names its controller by class ID, and the controller comes from the same
    // factory.
    controllerPtr = factory.createInstance<IEditController>(VST3::UID::fromTUID(controllerId));
    if (!controllerPtr || controllerPtr->initialize(host) != kResultOk) {
        error = "controller could not be created";
        return false;
    }
    // FUnknownPtr queries the interface, so either side is null when its object does not implement
    // IConnectionPoint.
    componentConnection = FUnknownPtr<IConnectionPoint>(componentPtr);
    controllerConnection = FUnknownPtr<IConnectionPoint>(controllerPtr);
    if (!componentConnection || !controllerConnection ||
        componentConnection->connect(controllerConnection) != kResultOk ||
        controllerConnection->connect(componentConnection) != kResultOk) {
        error = "processor and controller could not be connected";
        return false;
    }
    // Replays the processor's state into the controller so its parameters start from the
    // processor's values; a processor that returns no state skips this without error.
    ResizableMemoryIBStream state;
    if (componentPtr->getState(&state) == kResultOk) {
        // Without the rewind the controller would read from the end of what getState just wrote.
        state.rewind();
        controllerPtr->setComponentState(&state);
    }
    processorPtr = FUnknownPtr<IAudioProcessor>(componentPtr);
    if (!processorPtr) {
        error = "processor lacks IAudioProcessor";
        return false;
    }
    return true;
}

bool PluginHost::start(double sampleRate, int channels, int maxBlock, bool use64Bit,
                       std::string& error) {
    if (!processorPtr) {
        error = "nothing loaded";
        return false;
    }
    // One arrangement serves both the single input bus and the single output bus, so input and
    // output have the same channel count.
    SpeakerArrangement arrangement = channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
    if (channels != 1 && channels != 2) {
        error = "only mono and stereo are supported";
        return false;
    }
    if (processorPtr->setBusArrangements(&arrangement, 1, &arrangement, 1) != kResultOk) {
        error = "bus arrangement refused";
        return false;
    }
    // The sample size is checked before setup, so a refusal is reported before anything is
    // activated.
    const int32 sampleSize = use64Bit ? kSample64 : kSample32;
    if (processorPtr->canProcessSampleSize(sampleSize) != kResultTrue) {
        error = "sample size refused";
        return false;
    }
    ProcessSetup setup{kOffline, sampleSize, maxBlock, sampleRate};
    if (processorPtr->setupProcessing(setup) != kResultOk) {
        error = "setupProcessing refused";
        return false;
    }
    if (componentPtr->setActive(true) != kResultOk) {
        error = "activation refused";
        return false;
    }
    // Set right after activation so stop still deactivates if setProcessing below is refused.
    active = true;
    // prepare allocates each channel's buffers of maxBlock samples for the component's buses;
    // process later reuses them without allocating.
    processData.prepare(*componentPtr, maxBlock, sampleSize);
    processData.processMode = kOffline;
    // Both change lists are linked once and refilled in place every block.
    processData.inputParameterChanges = &inputChanges;
    processData.outputParameterChanges = &outputChanges;
    if (processorPtr->setProcessing(true) != kResultOk) {
        error = "setProcessing refused";
        return false;
    }
    processing = true;
    channelCount = channels;
    return true;
}

void PluginHost::stop() {
    // Each call is guarded by its flag, so stop can be repeated and, after a failed start, ends
    // only what was started.
    if (processing && processorPtr) processorPtr->setProcessing(false);
    processing = false;
    if (active && componentPtr) componentPtr->setActive(false);
    active = false;
}

float* PluginHost::input32(int channel) const {
    // Bus 0 only and unchecked: channel must be below the count given to start, and the 32- or
    // 64-bit accessors match only the size start chose.
    return processData.inputs[0].channelBuffers32[channel];
}
double* PluginHost::input64(int channel) const {
    return processData.inputs[0].channelBuffers64[channel];
}
const float* PluginHost::output32(int channel) const {
    return processData.outputs[0].channelBuffers32[channel];
}
const double* PluginHost::output64(int channel) const {
    return processData.outputs[0].channelBuffers64[channel];
}
std::uint64_t PluginHost::outputSilenceFlags() const { return processData.outputs[0].silenceFlags; }

tresult PluginHost::process(std::int32_t numSamples, const std::vector<BlockPoint>& points) {
    // Both lists are emptied each block so the previous block's points are not delivered again.
    inputChanges.clearQueue();
    outputChanges.clearQueue();
    for (const BlockPoint& p : points) {
        int32 queueIndex = 0;
        int32 pointIndex = 0;
        // A null queue drops the point without error.
        if (IParamValueQueue* queue = inputChanges.addParameterData(p.id, queueIndex))
            queue->addPoint(p.offset, p.value, pointIndex);
    }
    // numSamples must not exceed the maxBlock given to start, the size of the prepared buffers.
    processData.numSamples = numSamples;
    // Flags are reset so the input always counts as non-silent and the output flags show only what
    // this block reports.
    processData.inputs[0].silenceFlags = 0;
    processData.outputs[0].silenceFlags = 0;
    return processorPtr->process(processData);
}

std::uint32_t PluginHost::latencySamples() const {
    // Zero before a successful load.
    return processorPtr ? processorPtr->getLatencySamples() : 0;
}

std::uint32_t PluginHost::tailSamples() const {
    return processorPtr ? processorPtr->getTailSamples() : 0;
}

} // namespace OrvaneVocliss::OfflineHost
