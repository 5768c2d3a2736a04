// The built bundle, loaded the way a host loads it: module, factory records,
// instances, the processor-controller pair, state and the meter exchange.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plugin_host.h"
#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/vsttypes.h"
#include "public.sdk/source/vst/utility/memoryibstream.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using OrvaneVocliss::TestHost::BlockPoint;
using OrvaneVocliss::TestHost::PluginHost;

namespace {

// The class IDs as bytes, as a host sees them in the records. Off Windows the SDK
// lays a UID's four words out big-endian (no COM byte swapping); the registry
// form, checked below, is the same on every platform.
const uint8 kProcessorCid[16] = {0xFC, 0x3D, 0xA3, 0x71, 0xE6, 0xF7, 0x43, 0x1F,
                                 0x97, 0x2D, 0x9D, 0xEB, 0x43, 0x54, 0xCB, 0xB8};
const uint8 kControllerCid[16] = {0x63, 0xD0, 0x57, 0x30, 0x84, 0x14, 0x4F, 0x5A,
                                  0x9B, 0x47, 0x49, 0xA8, 0xC3, 0x89, 0xCF, 0xEB};

std::string registryForm(const char (&cid)[16]) {
    char8 text[40] = {};
    FUID::fromTUID(cid).toRegistryString(text);
    return text;
}

PClassInfo2 expectedRecord(const uint8 (&cid)[16], const char* category, const char* name,
                           const char* subCategories) {
    PClassInfo2 info;
    std::memset(static_cast<void*>(&info), 0, sizeof(info));
    std::memcpy(info.cid, cid, 16);
    info.cardinality = PClassInfo::kManyInstances;
    std::strcpy(info.category, category);
    std::strcpy(info.name, name);
    info.classFlags = 0;
    std::strcpy(info.subCategories, subCategories);
    std::strcpy(info.version, "0.2.1");
    std::strcpy(info.sdkVersion, kVstVersionString);
    return info;
}

std::vector<uint8> stateBytes(IComponent* component) {
    ResizableMemoryIBStream stream;
    EXPECT_EQ(component->getState(&stream), kResultOk);
    const auto* data = static_cast<const uint8*>(stream.getData());
    return std::vector<uint8>(data, data + stream.getCursor());
}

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
    std::memset(static_cast<void*>(&factoryInfo), 0x55, sizeof(factoryInfo));
    ASSERT_EQ(factory->getFactoryInfo(&factoryInfo), kResultOk);
    PFactoryInfo expectedFactory;
    std::memset(static_cast<void*>(&expectedFactory), 0, sizeof(expectedFactory));
    std::strcpy(expectedFactory.vendor, "Orvane");
    expectedFactory.flags = PFactoryInfo::kUnicode;
    EXPECT_EQ(std::memcmp(&factoryInfo, &expectedFactory, sizeof(PFactoryInfo)), 0);

    ASSERT_EQ(factory->countClasses(), 2);
    FUnknownPtr<IPluginFactory2> factory2(factory);
    ASSERT_TRUE(factory2);
    const PClassInfo2 expected[2] = {
        expectedRecord(kProcessorCid, "Audio Module Class", "Orvane Vocliss Beta", "Fx|Restoration"),
        expectedRecord(kControllerCid, "Component Controller Class",
                       "Orvane Vocliss Beta Controller", ""),
    };
    for (int32 index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        PClassInfo2 info;
        // Fill first: the tails of the text fields must come back as zeros.
        std::memset(static_cast<void*>(&info), 0x55, sizeof(info));
        ASSERT_EQ(factory2->getClassInfo2(index, &info), kResultOk);
        EXPECT_EQ(std::memcmp(&info, &expected[index], sizeof(PClassInfo2)), 0)
            << "name '" << info.name << "' category '" << info.category << "' sdk '"
            << info.sdkVersion << "'";
        PClassInfo basic;
        ASSERT_EQ(factory->getClassInfo(index, &basic), kResultOk);
        EXPECT_EQ(std::memcmp(basic.cid, expected[index].cid, 16), 0);
        EXPECT_STREQ(basic.name, expected[index].name);
    }
    PClassInfo2 processorInfo, controllerInfo;
    ASSERT_EQ(factory2->getClassInfo2(0, &processorInfo), kResultOk);
    ASSERT_EQ(factory2->getClassInfo2(1, &controllerInfo), kResultOk);
    EXPECT_EQ(registryForm(processorInfo.cid), "{FC3DA371-E6F7-431F-972D-9DEB4354CBB8}");
    EXPECT_EQ(registryForm(controllerInfo.cid), "{63D05730-8414-4F5A-9B47-49A8C389CFEB}");
    FUnknownPtr<IPluginFactory3> factory3(factory);
    ASSERT_TRUE(factory3);
    PClassInfoW wide {};
    ASSERT_EQ(factory3->getClassInfoUnicode(1, &wide), kResultOk);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide.name)),
              u"Orvane Vocliss Beta Controller");
}

TEST_F(BundleTest, CreatesBothClassesAndNothingElse) {
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(reinterpret_cast<FIDString>(kProcessorCid),
                                      IComponent::iid, &obj),
              kResultOk);
    IPtr<IComponent> component = owned(static_cast<IComponent*>(obj));
    ASSERT_TRUE(component);
    TUID controllerId {};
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

    EXPECT_EQ(stateBytes(host.component()), record({0.6, 0.0, 0.5, 0.0, 0.0}));

    const std::vector<uint8> stored = record({0.35, 0.2, 0.75, 1.0, 1.0});
    ResizableMemoryIBStream in;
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
    for (ParamID id = 100; id <= 104; ++id)
        EXPECT_EQ(host.controller()->getParamNormalized(id), expected[id - 100]) << id;

    // A broken record changes neither side.
    std::vector<uint8> broken = record({0.1, 0.1, 0.1, 0.1, 0.1});
    broken[4] = 2;
    ResizableMemoryIBStream bad;
    bad.write(broken.data(), static_cast<int32>(broken.size()), nullptr);
    bad.rewind();
    EXPECT_EQ(host.component()->setState(&bad), kResultFalse);
    bad.rewind();
    EXPECT_EQ(host.controller()->setComponentState(&bad), kResultFalse);
    EXPECT_EQ(stateBytes(host.component()), stored);
    EXPECT_EQ(host.controller()->getParamNormalized(100), 0.35);
}

TEST(BundlePair, ControllerDefinesTheProcessorsParameters) {
    PluginHost host;
    std::string error;
    ASSERT_TRUE(host.load(ORVANE_BUNDLE_PATH, error)) << error;
    ASSERT_EQ(host.controller()->getParameterCount(), 5);
    for (int32 i = 0; i < 5; ++i) {
        ParameterInfo info {};
        ASSERT_EQ(host.controller()->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.id, static_cast<ParamID>(100 + i));
    }
}

// Records what the processor sends to its peer.
class RecordingPeer : public U::Implements<U::Directly<IConnectionPoint>> {
public:
    tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify(IMessage* message) override {
        ++messages;
        id = message->getMessageID() ? message->getMessageID() : "";
        IAttributeList* a = message->getAttributes();
        hasPoints = a->getInt("waveformPointCount", pointCount) == kResultOk;
        a->getFloat("inputPeak", inputPeak);
        a->getFloat("outputPeak", outputPeak);
        a->getFloat("sampleRate", sampleRate);
        a->getInt("latencySamples", latency);
        a->getInt("waveformVersion", version);
        a->getInt("waveformPointSamples", pointSamples);
        a->getInt("waveformEndSequence", endSequence);
        const void* data = nullptr;
        uint32 size = 0;
        hasWaveform = a->getBinary("waveform", data, size) == kResultOk;
        waveformBytes = size;
        return kResultOk;
    }
    int messages = 0;
    std::string id;
    bool hasPoints = false, hasWaveform = false;
    int64 pointCount = -1, latency = -1, version = -1, pointSamples = -1, endSequence = -1;
    double inputPeak = -1, outputPeak = -1, sampleRate = -1;
    uint32 waveformBytes = 0;
};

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
    processorPoint->disconnect(controllerPoint);
    auto peer = owned(new RecordingPeer());
    ASSERT_EQ(processorPoint->connect(peer), kResultOk);

    ASSERT_EQ(processorPoint->notify(requestMessage(host.hostApplication())), kResultOk);
    EXPECT_EQ(peer->messages, 1);
    EXPECT_EQ(peer->id, "VoiceMeter");
    EXPECT_TRUE(peer->hasPoints);
    EXPECT_EQ(peer->pointCount, 0);
    EXPECT_EQ(peer->version, 3);
    EXPECT_EQ(peer->pointSamples, 240);
    EXPECT_EQ(peer->endSequence, 0);
    EXPECT_EQ(peer->sampleRate, 0.0);
    EXPECT_EQ(peer->latency, 0);
    EXPECT_FALSE(peer->hasWaveform);

    ASSERT_TRUE(host.start(48000.0, 2, 512, false, error)) << error;
    for (int c = 0; c < 2; ++c) {
        for (int j = 0; j < 480; ++j)
            host.input32(c)[j] = (j == 100 && c == 1) ? -0.75f : 0.25f * std::sin(0.05f * j);
    }
    ASSERT_EQ(host.process(480, {BlockPoint {103, 0, 1.0}}), kResultOk);
    ASSERT_EQ(processorPoint->notify(requestMessage(host.hostApplication())), kResultOk);
    EXPECT_EQ(peer->messages, 2);
    EXPECT_EQ(peer->pointCount, 2);
    EXPECT_EQ(peer->endSequence, 2);
    EXPECT_EQ(peer->waveformBytes, 64u);
    EXPECT_EQ(peer->sampleRate, 48000.0);
    EXPECT_EQ(host.latencySamples(), 2720u);
    EXPECT_EQ(peer->latency, static_cast<int64>(host.latencySamples()));
    EXPECT_FLOAT_EQ(static_cast<float>(peer->inputPeak), 0.75f);
    EXPECT_EQ(peer->outputPeak, 0.0) << "the original monitor is still inside the latency";

    // A second request with no audio in between reports the peaks taken.
    ASSERT_EQ(processorPoint->notify(requestMessage(host.hostApplication())), kResultOk);
    EXPECT_EQ(peer->inputPeak, 0.0);
    processorPoint->disconnect(peer);
    processorPoint->connect(controllerPoint);
}

} // namespace
