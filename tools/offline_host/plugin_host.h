#pragma once
// A minimal VST3 host for the offline tool and the end-to-end tests: loads a
// bundle with the SDK's module loading, creates the audio processor and its
// controller, connects them directly and drives the processor block by block.
// One thread drives it all; loading and starting allocate, processing does not.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/hosting/module.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"
#include "public.sdk/source/vst/hosting/processdata.h"

namespace OrvaneVocliss::OfflineHost {

// One parameter point inside a block, as the host hands it to the processor.
struct BlockPoint {
    Steinberg::Vst::ParamID id = 0;
    std::int32_t offset = 0;
    double value = 0.0;
};

class PluginHost {
public:
    PluginHost();
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Loads the bundle, creates both classes, initializes and connects them and
    // hands the processor's state to the controller. False with a message on failure.
    bool load(const std::string& bundlePath, std::string& error);

    // Bus arrangement for `channels` (1 or 2), setup, activation, start of processing.
    bool start(double sampleRate, int channels, int maxBlock, bool use64Bit, std::string& error);
    // The host's own channel buffers (maxBlock samples each), typed as chosen in `start`.
    float* input32(int channel) const;
    double* input64(int channel) const;
    const float* output32(int channel) const;
    const double* output64(int channel) const;
    std::uint64_t outputSilenceFlags() const;
    int channels() const { return channelCount; }

    // Processes the first `numSamples` samples of the buffers with the given points.
    Steinberg::tresult process(std::int32_t numSamples, const std::vector<BlockPoint>& points);
    void stop();

    std::uint32_t latencySamples() const;
    std::uint32_t tailSamples() const;

    Steinberg::Vst::IComponent* component() const { return componentPtr.get(); }
    Steinberg::Vst::IAudioProcessor* processor() const { return processorPtr.get(); }
    Steinberg::Vst::IEditController* controller() const { return controllerPtr.get(); }
    Steinberg::Vst::HostApplication* hostApplication() const { return host.get(); }
    const VST3::Hosting::Module::Ptr& module() const { return modulePtr; }

private:
    VST3::Hosting::Module::Ptr modulePtr;
    Steinberg::IPtr<Steinberg::Vst::HostApplication> host;
    Steinberg::IPtr<Steinberg::Vst::IComponent> componentPtr;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processorPtr;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controllerPtr;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> componentConnection;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> controllerConnection;
    Steinberg::Vst::HostProcessData processData;
    Steinberg::Vst::ParameterChanges inputChanges;
    Steinberg::Vst::ParameterChanges outputChanges;
    bool processing = false;
    bool active = false;
    int channelCount = 0;
};

} // namespace OrvaneVocliss::OfflineHost
