// The built bundle, loaded the way a host loads it: module, factory records,
// instances, the processor-controller pair, state and the meter exchange.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/vsttypes.h"
#include "public.sdk/source/vst/utility/memoryibstream.h"
#include "tests/common/expected_factory.h"
#include "tests/common/meter_reply_decoder.h"
#include "tools/offline_host/plugin_host.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using OrvaneVocliss::OfflineHost::BlockPoint;
using OrvaneVocliss::OfflineHost::PluginHost;

namespace {

// Both ids come from the shared expected-factory header, so this file and the byte-for-byte record
// checks agree on one pair of class ids.
const auto& kProcessorCid = OrvaneVocliss::Testing::kExpectedProcessorCid;
const auto& kControllerCid = OrvaneVocliss::Testing::kExpectedControllerCid;

// Renders a 16-byte class id in registry text form, braces and dashes included, so a test can
// compare it with a fixed string; the 40-byte buffer holds that text and its terminator.
std::string registryForm(const char (&cid)[16]) {
    char8 text[40] = {};
    FUID::fromTUID(cid).toRegistryString(text);
    return text;
}

// Returns exactly the bytes getState wrote: the stream's cursor, not its capacity, bounds the
// copy, so two calls compare equal only if the component wrote the same record.
std::vector<uint8> stateBytes(IComponent* component) {
    ResizableMemoryIBStream stream;
    EXPECT_EQ(component->getState(&stream), kResultOk);
    const auto* data = static_cast<const uint8*>(stream.getData());
    return std::vector<uint8>(data, data + stream.getCursor());
}

// Builds a state record the way the processor writes it: eight header bytes, then the five
// parameter values as raw doubles, 8 + 5 × 8 = 48 bytes. The byte at index 4 is the one the
// broken-record case changes from 1 to 2.
std::vector<uint8> record(const double (&values)[5]) {
    std::vector<uint8> bytes = {'O', 'R', 'Q', '1', 1, 0, 0, 0};
    for (double v : values) {
        uint8 raw[8];
        std::memcpy(raw, &v, 8); // the test machine is little-endian, like the record
        bytes.insert(bytes.end(), raw, raw + 8);
    }
    return bytes;
}

class BundleTest : public ::testing::Test {
protected:
    // Loads the built bundle fresh for each test; a failed load stops the test with the module
    // loader's error text.
    void SetUp() override {
        std::string error;
        module = VST3::Hosting::Module::create(ORVANE_BUNDLE_PATH, error);
        ASSERT_TRUE(module) << error;
        factory = module->getFactory().get();
        ASSERT_TRUE(factory);
    }
    VST3::Hosting::Module::Ptr module;
    IPtr<IPluginFactory> factory;
};

TEST_F(BundleTest, FactoryListsTheTwoClassesByteForByte) {
    PFactoryInfo factoryInfo;
    // Filling with 0x55 lets memcmp catch any byte getFactoryInfo leaves unwritten, including the
    // space after each string.
    std::memset(static_cast<void*>(&factoryInfo), 0x55, sizeof(factoryInfo));
    ASSERT_EQ(factory->getFactoryInfo(&factoryInfo), kResultOk);
    const PFactoryInfo expectedFactory = OrvaneVocliss::Testing::expectedFactoryInfo();
    EXPECT_EQ(std::memcmp(&factoryInfo, &expectedFactory, sizeof(PFactoryInfo)), 0);

    // Exactly two classes, the processor at index 0 and the controller at index 1; the loop and
    // the registry checks below rely on that order.
    ASSERT_EQ(factory->countClasses(), 2);
    FUnknownPtr<IPluginFactory2> factory2(factory);
    ASSERT_TRUE(factory2);
    const PClassInfo2 expected[2] = {OrvaneVocliss::Testing::expectedProcessorRecord(),
                                     OrvaneVocliss::Testing::expectedControllerRecord()};
    for (int32 index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        PClassInfo2 info;
        // Fill first: the tails of the text fields must come back as zeros.
        std::memset(static_cast<void*>(&info), 0x55, sizeof(info));
        ASSERT_EQ(factory2->getClassInfo2(index, &info), kResultOk);
        EXPECT_EQ(std::memcmp(&info, &expected[index], sizeof(PClassInfo2)), 0)
            << "name '" << info.name << "' category '" << info.category << "' sdk '"
            << info.sdkVersion << "'";
        // The older getClassInfo must report the same id and name as the version-2 record at each
        // index.
        PClassInfo basic;
        ASSERT_EQ(factory->getClassInfo(index, &basic), kResultOk);
        EXPECT_EQ(std::memcmp(basic.cid, expected[index].cid, 16), 0);
        EXPECT_STREQ(basic.name, expected[index].name);
    }
    PClassInfo2 processorInfo, controllerInfo;
    ASSERT_EQ(factory2->getClassInfo2(0, &processorInfo), kResultOk);
    ASSERT_EQ(factory2->getClassInfo2(1, &controllerInfo), kResultOk);
    // Fixed registry strings catch a change in the expected-factory header as well as in the
    // bundle, since both must agree with these literals.
    EXPECT_EQ(registryForm(processorInfo.cid), "{FC3DA371-E6F7-431F-972D-9DEB4354CBB8}");
    EXPECT_EQ(registryForm(controllerInfo.cid), "{63D05730-8414-4F5A-9B47-49A8C389CFEB}");
    FUnknownPtr<IPluginFactory3> factory3(factory);
    ASSERT_TRUE(factory3);
    PClassInfoW wide{};
    // The unicode record at index 1 must carry the controller's name as UTF-16.
    ASSERT_EQ(factory3->getClassInfoUnicode(1, &wide), kResultOk);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide.name)),
              u"Orvane Vocliss Beta Controller");
}

TEST_F(BundleTest, CreatesBothClassesAndNothingElse) {
    void* obj = nullptr;
    ASSERT_EQ(
        factory->createInstance(reinterpret_cast<FIDString>(kProcessorCid), IComponent::iid, &obj),
        kResultOk);
    IPtr<IComponent> component = owned(static_cast<IComponent*>(obj));
    ASSERT_TRUE(component);
    TUID controllerId{};
    // The processor names its controller by id, and that id must be the controller class the
    // factory lists.
    ASSERT_EQ(component->getControllerClassId(controllerId), kResultOk);
    EXPECT_EQ(std::memcmp(controllerId, kControllerCid, 16), 0);
    EXPECT_TRUE(FUnknownPtr<IAudioProcessor>(component));

    obj = nullptr;
    ASSERT_EQ(factory->createInstance(reinterpret_cast<FIDString>(kControllerCid),
                                      IEditController::iid, &obj),
              kResultOk);
    IPtr<IEditController> controller = owned(static_cast<IEditController*>(obj));
    ASSERT_TRUE(controller);

    const uint8 unknown[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Seeding obj with a non-null value proves that a failed createInstance writes nullptr back
    // instead of leaving the pointer alone.
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->createInstance(reinterpret_cast<FIDString>(unknown), IComponent::iid, &obj),
              kNoInterface);
    EXPECT_EQ(obj, nullptr);

    // The right class asked for an interface it lacks.
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->createInstance(reinterpret_cast<FIDString>(kControllerCid),
                                      IAudioProcessor::iid, &obj),
              kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

TEST(BundlePair, StateRoundTripsThroughProcessorAndController) {
    PluginHost host;
    std::string error;
    ASSERT_TRUE(host.load(ORVANE_BUNDLE_PATH, error)) << error;

    // A freshly loaded processor reports the defaults 0.6, 0, 0.5, 0 and 0 for parameters 100 to
    // 104.
    EXPECT_EQ(stateBytes(host.component()), record({0.6, 0.0, 0.5, 0.0, 0.0}));

    const std::vector<uint8> stored = record({0.35, 0.2, 0.75, 1.0, 1.0});
    ResizableMemoryIBStream in;
    // The record is written first and the stream rewound afterwards, so setState reads from the
    // first byte rather than from the end.
    in.write(const_cast<uint8*>(stored.data()), static_cast<int32>(stored.size()), nullptr);
    in.rewind();
    ASSERT_EQ(host.component()->setState(&in), kResultOk);
    EXPECT_EQ(stateBytes(host.component()), stored);

    // A host hands the processor's state to the controller.
    ResizableMemoryIBStream forController;
    ASSERT_EQ(host.component()->getState(&forController), kResultOk);
    forController.rewind();
    ASSERT_EQ(host.controller()->setComponentState(&forController), kResultOk);
    const double expected[5] = {0.35, 0.2, 0.75, 1.0, 1.0};
    // Parameters 100 to 104 take the record's five values in order, so id - 100 indexes the
    // expected array.
    for (ParamID id = 100; id <= 104; ++id)
        EXPECT_EQ(host.controller()->getParamNormalized(id), expected[id - 100]) << id;

    // A broken record changes neither side.
    std::vector<uint8> broken = record({0.1, 0.1, 0.1, 0.1, 0.1});
    // Changing the header byte at index 4 from 1 to 2 must make both sides refuse the whole record
    // with kResultFalse.
    broken[4] = 2;
    ResizableMemoryIBStream bad;
    bad.write(broken.data(), static_cast<int32>(broken.size()), nullptr);
    bad.rewind();
    EXPECT_EQ(host.component()->setState(&bad), kResultFalse);
    // The same stream is rewound so the controller also reads the broken record from its first
    // byte.
    bad.rewind();
    EXPECT_EQ(host.controller()->setComponentState(&bad), kResultFalse);
    // Both sides still hold the values stored earlier; the controller is checked through parameter
    // 100 only.
    EXPECT_EQ(stateBytes(host.component()), stored);
    EXPECT_EQ(host.controller()->getParamNormalized(100), 0.35);
}

TEST(BundlePair, ControllerDefinesTheProcessorsParameters) {
    PluginHost host;
    std::string error;
    ASSERT_TRUE(host.load(ORVANE_BUNDLE_PATH, error)) << error;
    // Five parameters with ids 100 to 104 in index order, the same ids the state record fills.
    ASSERT_EQ(host.controller()->getParameterCount(), 5);
    for (int32 i = 0; i < 5; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(host.controller()->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.id, static_cast<ParamID>(100 + i));
    }
}

// Records what the processor sends to its peer.
class RecordingPeer : public U::Implements<U::Directly<IConnectionPoint>> {
public:
    // connect and disconnect accept anything; only notify records.
    tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
    // Counts each message and keeps the decoded form of the latest one, so a test reads the reply
    // that followed its own request.
    tresult PLUGIN_API notify(IMessage* message) override {
        ++messages;
        last = OrvaneVocliss::Testing::decodeMeterReply(message);
        return kResultOk;
    }
    int messages = 0;
    OrvaneVocliss::Testing::MeterReply last;
};

// Asks the host application for a message object, passing the message interface id as both class
// id and interface id. It then names the message so the processor treats it as a meter request.
// The returned pointer owns the reference.
IPtr<IMessage> requestMessage(HostApplication* host) {
    IMessage* raw = nullptr;
    TUID iid;
    std::memcpy(iid, IMessage::iid, sizeof(TUID));
    EXPECT_EQ(host->createInstance(iid, iid, reinterpret_cast<void**>(&raw)), kResultOk);
    IPtr<IMessage> message = owned(raw);
    message->setMessageID("RequestVoiceMeter");
    return message;
}

TEST(BundlePair, MeterRequestIsAnswered) {
    PluginHost host;
    std::string error;
    ASSERT_TRUE(host.load(ORVANE_BUNDLE_PATH, error)) << error;
    FUnknownPtr<IConnectionPoint> processorPoint(host.component());
    ASSERT_TRUE(processorPoint);

    // Through the real controller: the reply is validated and accepted.
    EXPECT_EQ(processorPoint->notify(requestMessage(host.hostApplication())), kResultOk);

    // The same processor answering a recording peer instead.
    auto controllerPoint = FUnknownPtr<IConnectionPoint>(host.controller());
    // The processor is moved off the controller and onto the recording peer, so its replies can be
    // read directly; the pairing is restored at the end.
    processorPoint->disconnect(controllerPoint);
    auto peer = owned(new RecordingPeer());
    ASSERT_EQ(processorPoint->connect(peer), kResultOk);

    ASSERT_EQ(processorPoint->notify(requestMessage(host.hostApplication())), kResultOk);
    // Before any audio, one request gives one reply with no points, no waveform, zero sample rate
    // and zero latency.
    EXPECT_EQ(peer->messages, 1);
    EXPECT_EQ(peer->last.id, "VoiceMeter");
    EXPECT_TRUE(peer->last.hasPointCount);
    EXPECT_EQ(peer->last.pointCount, 0);
    EXPECT_EQ(peer->last.version, 3);
    EXPECT_EQ(peer->last.pointSamples, 240);
    EXPECT_EQ(peer->last.endSequence, 0);
    EXPECT_EQ(peer->last.sampleRate, 0.0);
    EXPECT_EQ(peer->last.latencySamples, 0);
    EXPECT_FALSE(peer->last.hasWaveform);

    ASSERT_TRUE(host.start(48000.0, 2, 512, false, error)) << error;
    // Both channels carry a 0.25 sine, and channel 1 also carries a -0.75 spike at frame 100, so
    // the reported input peak must be the spike's magnitude, 0.75.
    for (int c = 0; c < 2; ++c) {
        for (int j = 0; j < 480; ++j)
            host.input32(c)[j] = (j == 100 && c == 1) ? -0.75f : 0.25f * std::sin(0.05f * j);
    }
    // Processes 480 frames with the block point for parameter 103 at 1.0. The reply then holds 2
    // points, matching 480 / 240 with the 240 point samples reported earlier.
    ASSERT_EQ(host.process(480, {BlockPoint{103, 0, 1.0}}), kResultOk);
    ASSERT_EQ(processorPoint->notify(requestMessage(host.hostApplication())), kResultOk);
    EXPECT_EQ(peer->messages, 2);
    EXPECT_EQ(peer->last.pointCount, 2);
    EXPECT_EQ(peer->last.endSequence, 2);
    EXPECT_EQ(peer->last.waveformBytes, 64u);
    EXPECT_EQ(peer->last.sampleRate, 48000.0);
    // 2720 samples of latency at 48 kHz; the reply must report the same value the host reads.
    EXPECT_EQ(host.latencySamples(), 2720u);
    EXPECT_EQ(peer->last.latencySamples, static_cast<int64>(host.latencySamples()));
    EXPECT_FLOAT_EQ(static_cast<float>(peer->last.inputPeak), 0.75f);
    // With 103 at 1 the output is the input delayed by 2720 samples, and 480 frames never reach
    // past that delay, so the output is still silent.
    EXPECT_EQ(peer->last.outputPeak, 0.0) << "the original monitor is still inside the latency";

    // A second request with no audio in between reports the peaks taken.
    ASSERT_EQ(processorPoint->notify(requestMessage(host.hostApplication())), kResultOk);
    // The previous reply took the peaks, so with no new audio the input peak is back to zero.
    EXPECT_EQ(peer->last.inputPeak, 0.0);
    // Reconnects the controller, leaving the host with the pairing it had after loading.
    processorPoint->disconnect(peer);
    processorPoint->connect(controllerPoint);
}

} // namespace
