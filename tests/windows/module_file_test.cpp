// Loads the Windows module file the way a host does (LoadLibraryW, InitDll,
// GetPluginFactory) and reads back what Windows itself sees of it: the version
// resource, the manifest, the export counting and the COM-ordered class IDs.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/vsttypes.h"

using namespace Steinberg;

namespace {

using GetFactoryProc = IPluginFactory*(PLUGIN_API*)();
using InitProc = bool (*)();

// The empty wide literal in front makes the macro's adjacent narrow literal part of one wide
// string.
const wchar_t* const kModuleFile = L"" ORVANE_MODULE_FILE;
const wchar_t* const kBundleDescription =
    L"" ORVANE_BUNDLE_PATH "/Contents/Resources/vocliss.uidesc";

// On Windows the IDs are COM GUIDs: word 1 little-endian, word 2 as two
// little-endian halves, words 3 and 4 big-endian.
const std::vector<uint8> kProcessorCid = {0x71, 0xA3, 0x3D, 0xFC, 0xF7, 0xE6, 0x1F, 0x43,
                                          0x97, 0x2D, 0x9D, 0xEB, 0x43, 0x54, 0xCB, 0xB8};
// Kept as raw bytes rather than a GUID type so the tests compare the exact order in memory.
const std::vector<uint8> kControllerCid = {0x30, 0x57, 0xD0, 0x63, 0x14, 0x84, 0x5A, 0x4F,
                                           0x9B, 0x47, 0x49, 0xA8, 0xC3, 0x89, 0xCF, 0xEB};

// Copies raw bytes so whole structures, zero fill included, compare with EXPECT_EQ.
std::vector<uint8> bytesOf(const void* p, std::size_t n) {
    const auto* b = static_cast<const uint8*>(p);
    return std::vector<uint8>(b, b + n);
}

// A class record as the host reads it: every text zero-padded to its field.
std::vector<uint8> expectedRecord(const std::vector<uint8>& cid, const char* category,
                                  const char* name, const char* subCategories) {
    // Starts all zero: memcpy copies texts without their terminator, and the zero fill supplies it
    // and the padding. PClassInfo2 offsets: cid 0, cardinality 16, category 20 (32 bytes), name 52
    // (64), classFlags 116, subCategories 120 (128), vendor 248, version 312, sdkVersion 376.
    std::vector<uint8> bytes(sizeof(PClassInfo2), 0);
    auto text = [&bytes](std::size_t offset, const char* s) {
        std::memcpy(bytes.data() + offset, s, std::strlen(s));
    };
    std::memcpy(bytes.data(), cid.data(), 16);
    // The SDK's cardinality value for many instances.
    const int32 many = 0x7FFFFFFF;
    std::memcpy(bytes.data() + 16, &many, 4);
    text(20, category);
    text(52, name);
    text(120, subCategories); // classFlags at 116 and vendor at 248 stay zero
    text(312, ORVANE_VERSION);
    text(376, kVstVersionString); // the SDK the module was built with
    return bytes;
}

// Loads the module fresh for each test; a failed ASSERT in SetUp stops the test before any call
// through a null pointer.
struct ModuleFile : ::testing::Test {
    HMODULE module = nullptr;
    GetFactoryProc getFactory = nullptr;
    InitProc initDll = nullptr;
    InitProc exitDll = nullptr;

    void SetUp() override {
        module = LoadLibraryW(kModuleFile);
        ASSERT_NE(module, nullptr) << "LoadLibraryW failed: " << GetLastError();
        getFactory = exported<GetFactoryProc>("GetPluginFactory");
        initDll = exported<InitProc>("InitDll");
        exitDll = exported<InitProc>("ExitDll");
        ASSERT_TRUE(getFactory && initDll && exitDll);
    }
    // GetProcAddress gives null for a missing export, which the check in SetUp catches.
    template <typename Proc>
    Proc exported(const char* name) {
        // void (*)() converts to any function type without a warning.
        return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    }
    void TearDown() override {
        if (module) FreeLibrary(module);
    }
};

// The block 040904b0 is language 0x0409 with code page 0x04B0 (1200), the pair checked under
// Translation. A missing key gives "<missing>" so the EXPECT shows a readable mismatch.
std::wstring versionString(const std::vector<char>& block, const wchar_t* key) {
    std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + key;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || value == nullptr)
        return L"<missing>";
    return std::wstring(static_cast<const wchar_t*>(value));
}

} // namespace

TEST(ModuleVersion, ResourceCarriesTheStringsAndVersions) {
    DWORD ignored = 0;
    // The first call gives the size, the second fills the block.
    const DWORD size = GetFileVersionInfoSizeW(kModuleFile, &ignored);
    ASSERT_GT(size, 0u) << GetLastError();
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(kModuleFile, 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    // The fixed signature every VS_FIXEDFILEINFO carries.
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // major.minor, patch.0
    const DWORD versionMs = (ORVANE_VERSION_MAJOR << 16) | ORVANE_VERSION_MINOR;
    // For version 1.2.3: MS = 0x00010002 and LS = 0x00030000, the fourth part always zero.
    const DWORD versionLs = ORVANE_VERSION_PATCH << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, versionMs);
    EXPECT_EQ(fixed->dwFileVersionLS, versionLs);
    EXPECT_EQ(fixed->dwProductVersionMS, versionMs);
    EXPECT_EQ(fixed->dwProductVersionLS, versionLs);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    struct Translation {
        WORD language, codePage;
    };
    Translation* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    // Exactly one language and code-page pair.
    ASSERT_EQ(length, sizeof(Translation));
    EXPECT_EQ(translation->language, 0x0409);
    EXPECT_EQ(translation->codePage, 1200);

    // The ".0" suffix matches the zero fourth part in the fixed version.
    const struct {
        const wchar_t* key;
        const wchar_t* value;
    } strings[] = {
        {L"CompanyName", L"Orvane"},
        {L"FileDescription", L"Orvane Vocliss Beta VST3"},
        {L"FileVersion", L"" ORVANE_VERSION ".0"},
        {L"InternalName", L"OrvaneVoclissBeta"},
        {L"OriginalFilename", L"OrvaneVoclissBeta.vst3"},
        {L"ProductName", L"Orvane Vocliss Beta"},
        {L"ProductVersion", L"" ORVANE_VERSION ".0"},
    };
    for (const auto& s : strings) EXPECT_EQ(versionString(block, s.key), s.value) << s.key;
}

TEST_F(ModuleFile, ManifestActivatesAndAsksForNoElevation) {
    // Resource ID 2 is the manifest ID Windows uses for DLLs.
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    ASSERT_NE(found, nullptr);
    const char* text = static_cast<const char*>(LockResource(LoadResource(module, found)));
    ASSERT_NE(text, nullptr);
    // The resource has no terminator; its length comes from SizeofResource.
    const std::string manifest(text, SizeofResource(module, found));
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos);

    // The loader parses it: a malformed manifest makes this fail.
    ACTCTXW context = {};
    context.cbSize = sizeof(context);
    // These flags make CreateActCtxW read resource 2 from the loaded module.
    context.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.hModule = module;
    context.lpResourceName = MAKEINTRESOURCEW(2);
    context.lpSource = kModuleFile;
    HANDLE activation = CreateActCtxW(&context);
    ASSERT_NE(activation, INVALID_HANDLE_VALUE) << GetLastError();
    // Only creation is under test, so the context is released at once.
    ReleaseActCtx(activation);
}

TEST_F(ModuleFile, InitAndExitAreCounted) {
    EXPECT_TRUE(initDll());
    EXPECT_TRUE(initDll());
    EXPECT_TRUE(exitDll());
    // Two InitDll calls need two ExitDll calls before the count reaches zero.
    EXPECT_TRUE(exitDll());  // the last exit stops the UI toolkit
    EXPECT_FALSE(exitDll()); // one too many
    EXPECT_TRUE(initDll());  // back to zero; the module still answers
}

TEST_F(ModuleFile, FactoryRecordsCarryTheComOrderedIds) {
    ASSERT_TRUE(initDll());
    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);

    PFactoryInfo info;
    // 0xEE marks bytes the factory leaves unwritten, so they differ from the expected zeros.
    std::memset(static_cast<void*>(&info), 0xEE, sizeof(info));
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    std::vector<uint8> expectedInfo(sizeof(PFactoryInfo), 0);
    std::memcpy(expectedInfo.data(), "Orvane", 6);
    const int32 unicode = PFactoryInfo::kUnicode;
    // vendor 64 + url 256 + email 128 = 448, where the flags field starts.
    std::memcpy(expectedInfo.data() + 64 + 256 + 128, &unicode, 4);
    EXPECT_EQ(bytesOf(&info, sizeof(info)), expectedInfo);

    // queryInterface adds a reference, released after the loop.
    IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)),
              kResultOk);
    ASSERT_EQ(factory2->countClasses(), 2);
    const std::vector<uint8> expected[] = {
        expectedRecord(kProcessorCid, "Audio Module Class", "Orvane Vocliss Beta",
                       "Fx|Restoration"),
        expectedRecord(kControllerCid, "Component Controller Class",
                       "Orvane Vocliss Beta Controller", ""),
    };
    for (int32 index = 0; index < 2; ++index) {
        PClassInfo2 record;
        std::memset(static_cast<void*>(&record), 0xEE, sizeof(record)); // unwritten bytes show
        ASSERT_EQ(factory2->getClassInfo2(index, &record), kResultOk);
        EXPECT_EQ(bytesOf(&record, sizeof(record)), expected[index]) << "record " << index;
    }
    factory2->release();

    // The IDs in that layout are also what createInstance and the pairing use.
    TUID processorId, controllerId;
    std::memcpy(processorId, kProcessorCid.data(), 16);
    std::memcpy(controllerId, kControllerCid.data(), 16);
    Vst::IComponent* component = nullptr;
    ASSERT_EQ(factory->createInstance(processorId, Vst::IComponent::iid,
                                      reinterpret_cast<void**>(&component)),
              kResultOk);
    // The test's CID layout must also be what createInstance accepts and what the component names
    // as its controller.
    TUID paired = {};
    EXPECT_EQ(component->getControllerClassId(paired), kResultOk);
    EXPECT_EQ(bytesOf(paired, 16), kControllerCid);
    component->release();
    Vst::IEditController* controller = nullptr;
    ASSERT_EQ(factory->createInstance(controllerId, Vst::IEditController::iid,
                                      reinterpret_cast<void**>(&controller)),
              kResultOk);
    controller->release();

    factory->release();
    // ExitDll comes after every object from the module is released, balancing the single InitDll.
    EXPECT_TRUE(exitDll());
}

// On Windows the UI toolkit finds the bundle's Resources folder from the module
// handle InitDll passes on; the editor reads its description from there, and
// only a parsed description gives the editor its size.
TEST_F(ModuleFile, EditorReadsItsDescriptionFromTheBundle) {
    // Checked before loading anything, so a bundle without the file fails with a clear message.
    ASSERT_NE(GetFileAttributesW(kBundleDescription), INVALID_FILE_ATTRIBUTES)
        << "the bundle lacks its UI description";
    ASSERT_TRUE(initDll());
    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    TUID controllerId;
    std::memcpy(controllerId, kControllerCid.data(), 16);
    Vst::IEditController* controller = nullptr;
    ASSERT_EQ(factory->createInstance(controllerId, Vst::IEditController::iid,
                                      reinterpret_cast<void**>(&controller)),
              kResultOk);
    // No host context is passed.
    ASSERT_EQ(controller->initialize(nullptr), kResultOk);

    IPlugView* view = controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    ViewRect size;
    EXPECT_EQ(view->getSize(&size), kResultOk);
    EXPECT_GT(size.getWidth(), 0);
    EXPECT_GT(size.getHeight(), 0);
    view->release();

    // Teardown runs in reverse: view, controller, factory, then ExitDll last.
    controller->terminate();
    controller->release();
    factory->release();
    EXPECT_TRUE(exitDll());
}
