// Loads the built module like a host: dlopen, ModuleEntry, GetPluginFactory.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/vsttypes.h"
#include "tests/common/expected_factory.h"

using namespace Steinberg;
using namespace OrvaneVocliss::Testing;

namespace {

using GetFactoryProc = IPluginFactory* (*)();
using EntryProc = bool (*)(void*);
using ExitProc = bool (*)();

// A record as raw bytes, the way the host reads it.
std::vector<uint8> bytesOf(const PClassInfo2& info) {
    // Copies every byte of the struct, padding included, so two such vectors are equal only if
    // even bytes no field covers match; recordBytes prepares its struct for this.
    const auto* b = reinterpret_cast<const uint8*>(&info);
    return std::vector<uint8>(b, b + sizeof(info));
}

// Each test gets the module freshly loaded and entered once; TearDown exits and unloads it again.
struct Module : ::testing::Test {
    void* handle = nullptr;
    GetFactoryProc getFactory = nullptr;
    EntryProc entry = nullptr;
    ExitProc exit = nullptr;

    void SetUp() override {
        // RTLD_NOW resolves every symbol at load time, so a missing symbol fails here rather than
        // partway through a test.
        handle = dlopen(ORVANE_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        getFactory = reinterpret_cast<GetFactoryProc>(dlsym(handle, "GetPluginFactory"));
        entry = reinterpret_cast<EntryProc>(dlsym(handle, "ModuleEntry"));
        exit = reinterpret_cast<ExitProc>(dlsym(handle, "ModuleExit"));
        // All three entry points must resolve before any is called; a failed ASSERT in SetUp skips
        // the test body.
        ASSERT_TRUE(getFactory && entry && exit);
        // Every test therefore starts with the module entered once, which EntryAndExitAreCounted
        // counts from.
        ASSERT_TRUE(entry(handle));
    }
    void TearDown() override {
        // Guarded because a failed ASSERT in SetUp can leave exit or handle null, and TearDown
        // still runs.
        if (exit) exit();
        if (handle) dlclose(handle);
    }
};

// Returns the raw class record at index, to be compared whole against bytesOf of an expected
// record. It uses EXPECT_EQ because gtest's ASSERT macros only work in functions returning void.
std::vector<uint8> recordBytes(IPluginFactory2* factory, int32 index) {
    PClassInfo2 info;
    std::memset(static_cast<void*>(&info), 0xEE, sizeof(info)); // any field left unwritten shows
    EXPECT_EQ(factory->getClassInfo2(index, &info), kResultOk);
    const auto* b = reinterpret_cast<const uint8*>(&info);
    return std::vector<uint8>(b, b + sizeof(info));
}

} // namespace

TEST_F(Module, FactoryDescribesTheTwoClasses) {
    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Orvane");
    EXPECT_STREQ(info.url, "");
    EXPECT_STREQ(info.email, "");
    // Compared exactly, so any flag besides kUnicode also fails.
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    ASSERT_EQ(factory->countClasses(), 2);

    // A successful queryInterface adds a reference, which is why factory2 and factory3 are each
    // released before factory.
    IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)),
              kResultOk);
    EXPECT_EQ(recordBytes(factory2, 0), bytesOf(expectedProcessorRecord()));
    EXPECT_EQ(recordBytes(factory2, 1), bytesOf(expectedControllerRecord()));

    IPluginFactory3* factory3 = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory3::iid, reinterpret_cast<void**>(&factory3)),
              kResultOk);
    PClassInfoW wide;
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &wide), kResultOk);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide.name)), u"Orvane Vocliss Beta");
    factory3->release();
    factory2->release();
    factory->release();
}

// Traced: two getFactory calls leave the shared factory at 2 references, addRef makes 3, the
// releases bring it to 2, 1 and 0, and the next getFactory must build a new factory.
TEST_F(Module, FactoryIsSharedUntilReleasedThenRebuilt) {
    IPluginFactory* first = getFactory();
    IPluginFactory* second = getFactory();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->addRef(), 3u);
    EXPECT_EQ(first->release(), 2u);
    first->release();
    EXPECT_EQ(second->release(), 0u);

    IPluginFactory* again = getFactory();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->addRef(), 2u); // a fresh factory: one reference for the caller
    again->release();
    // Queried on the rebuilt factory to show it still serves the second interface and the same
    // records.
    IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ(again->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)),
              kResultOk);
    EXPECT_EQ(again->countClasses(), 2);
    EXPECT_EQ(recordBytes(factory2, 0), bytesOf(expectedProcessorRecord()));
    factory2->release();
    again->release();
}

TEST_F(Module, CreatesBothClassesByIdAndRefusesOthers) {
    IPluginFactory* factory = getFactory();
    // unknownId is zero except byte 3; the test expects the factory to refuse it.
    TUID processorId, controllerId, unknownId = {};
    std::memcpy(processorId, kExpectedProcessorCid, 16);
    std::memcpy(controllerId, kExpectedControllerCid, 16);
    unknownId[3] = 1;

    Vst::IComponent* component = nullptr;
    ASSERT_EQ(factory->createInstance(processorId, Vst::IComponent::iid,
                                      reinterpret_cast<void**>(&component)),
              kResultOk);
    ASSERT_NE(component, nullptr);
    TUID pairedController;
    ASSERT_EQ(component->getControllerClassId(pairedController), kResultOk);
    EXPECT_EQ(std::memcmp(pairedController, controllerId, 16), 0);
    Vst::IAudioProcessor* processor = nullptr;
    EXPECT_EQ(
        component->queryInterface(Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor)),
        kResultOk);
    if (processor) processor->release();
    EXPECT_EQ(component->release(), 0u); // the factory kept no reference

    Vst::IEditController* controller = nullptr;
    ASSERT_EQ(factory->createInstance(controllerId, Vst::IEditController::iid,
                                      reinterpret_cast<void**>(&controller)),
              kResultOk);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->release(), 0u);

    // Seeded with a non-null value so the check below proves createInstance writes nullptr on
    // refusal instead of leaving the pointer as it was.
    void* nothing = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->createInstance(unknownId, Vst::IComponent::iid, &nothing), kNoInterface);
    EXPECT_EQ(nothing, nullptr);
    factory->release();
}

// Traced: SetUp leaves one entry, the entry below makes two, the exits bring it to one and zero,
// and the extra exit returns false.
TEST_F(Module, EntryAndExitAreCounted) {
    // SetUp entered once.
    EXPECT_TRUE(entry(handle));
    EXPECT_TRUE(exit());
    EXPECT_TRUE(exit());  // the last exit runs the terminators
    EXPECT_FALSE(exit()); // one too many
    // Back to balance: the next entry brings the count to zero, then one for TearDown.
    entry(handle);
    // Only this result is checked; the entry before it just rebalances the count.
    EXPECT_TRUE(entry(handle));
}
