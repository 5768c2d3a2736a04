/*
 * Wraps a VoiceProcessor in what a host would give it, so tests can drive it block by block and
 * read its meter replies. A test builds a ProcessorHarness, calls start, then bindBuffers, then
 * per block queues points with addPoint and calls process; requestMeter sends a meter request and
 * returns what the peer recorded. bindBuffers must follow start, because data.prepare reads the
 * processor's bus arrangement to size the buffers. The destructor undoes connection, activation
 * and initialization, whatever point start reached.
 */
#pragma once
// Drives a VoiceProcessor the way a host does: host application as context,
// the SDK's process data and parameter changes, and a connection peer that
// records the processor's meter replies.
#include <cstdint>
#include <cstring>
#include <vector>

#include "contract/meter_message.h"
#include "contract/parameter_ids.h"
#include "plugin/voice_processor.h"
#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"
#include "public.sdk/source/vst/hosting/processdata.h"
#include "tests/common/meter_reply_decoder.h"
#include "tests/common/shared_host_application.h"

namespace OrvaneVocliss::Testing {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The controller's side of the connection, reduced to recording replies.
class ReplyRecorder : public U::Implements<U::Directly<IConnectionPoint>> {
public:
    // last holds the most recent decoded reply, replies counts notify calls, and answer is what
    // notify returns, so a test can make the peer refuse a message.
    MeterReply last;
    int replies = 0;
    tresult answer = kResultOk;

    tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
    // Every message is decoded as a meter reply, whatever its ID.
    tresult PLUGIN_API notify(IMessage* message) override {
        last = decodeMeterReply(message);
        ++replies;
        return answer;
    }
};

struct ProcessorHarness {
    IPtr<HostApplication> host = sharedHostApplication();
    IPtr<VoiceProcessor> processor = owned(new VoiceProcessor());
    IPtr<ReplyRecorder> peer = owned(new ReplyRecorder());
    HostProcessData data;
    ParameterChanges changes{8};
    std::vector<std::vector<float>> in32, out32;
    std::vector<std::vector<double>> in64, out64;

    // Connected before initialize, so the processor has its peer from the start.
    ProcessorHarness() {
        processor->connect(peer);
        data.inputParameterChanges = &changes;
    }
    // Runs even when start failed partway, so each undo step is called regardless of how far start
    // got.
    ~ProcessorHarness() {
        processor->disconnect(peer);
        processor->setActive(false);
        processor->terminate();
    }

    bool initialize() { return processor->initialize(host.get()) == kResultOk; }

    bool setChannels(int channels) {
        SpeakerArrangement arr = channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
        return processor->setBusArrangements(&arr, 1, &arr, 1) == kResultOk;
    }

    // maxBlock defaults to 512, the block size the tests bind; binding more frames than this
    // exceeds the setup.
    static ProcessSetup setup(double rate, int32 sampleSize = kSample32, int32 maxBlock = 512) {
        ProcessSetup s{};
        s.processMode = kRealtime;
        s.symbolicSampleSize = sampleSize;
        s.maxSamplesPerBlock = maxBlock;
        s.sampleRate = rate;
        return s;
    }

    // initialize, bus arrangement, setup, activate and start, as a host does.
    bool start(double rate, int channels, int32 sampleSize = kSample32) {
        // Stops at the first failing step and reports false.
        if (!initialize() || !setChannels(channels)) return false;
        ProcessSetup s = setup(rate, sampleSize);
        if (processor->setupProcessing(s) != kResultOk) return false;
        if (processor->setActive(true) != kResultOk) return false;
        return processor->setProcessing(true) == kResultOk;
    }

    // Sizes the host buffers for `frames` samples and points the process data at them.
    void bindBuffers(int32 frames, int32 sampleSize = kSample32) {
        data.prepare(*processor, 0, sampleSize);
        data.numSamples = frames;
        data.inputParameterChanges = &changes;
        // Channel counts come from the buses data.prepare set up, or 0 without a bus.
        const int32 inCh = data.numInputs > 0 ? data.inputs[0].numChannels : 0;
        const int32 outCh = data.numOutputs > 0 ? data.outputs[0].numChannels : 0;
        if (sampleSize == kSample32) {
            // assign may reallocate, so the channel pointers are set afterwards; resizing these
            // vectors after binding would leave the process data pointing at freed storage.
            in32.assign(inCh, std::vector<float>(frames, 0.0f));
            out32.assign(outCh, std::vector<float>(frames, 0.0f));
            for (int32 c = 0; c < inCh; ++c) data.setChannelBuffer(kInput, 0, c, in32[c].data());
            for (int32 c = 0; c < outCh; ++c) data.setChannelBuffer(kOutput, 0, c, out32[c].data());
        } else {
            in64.assign(inCh, std::vector<double>(frames, 0.0));
            out64.assign(outCh, std::vector<double>(frames, 0.0));
            for (int32 c = 0; c < inCh; ++c) data.setChannelBuffer64(kInput, 0, c, in64[c].data());
            for (int32 c = 0; c < outCh; ++c)
                data.setChannelBuffer64(kOutput, 0, c, out64[c].data());
        }
    }

    void addPoint(ParamID id, int32 offset, double value) {
        int32 index = 0;
        IParamValueQueue* queue = changes.addParameterData(id, index);
        queue->addPoint(offset, value, index);
    }

    tresult process() {
        const tresult result = processor->process(data);
        // Cleared after each call so the next block starts without this block's points.
        changes.clearQueue();
        return result;
    }

    MeterReply requestMeter(tresult* result = nullptr) {
        IPtr<IMessage> message = owned(new HostMessage());
        message->setMessageID(kMeterRequestMessageId);
        // Reset before notify so that, if no reply comes during the call, the caller gets a
        // default MeterReply rather than a stale one.
        peer->last = MeterReply();
        const tresult r = processor->notify(message);
        if (result) *result = r;
        return peer->last;
    }
};

} // namespace OrvaneVocliss::Testing
