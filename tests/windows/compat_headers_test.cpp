// The compatibility headers in plugin/win/compat rename interface methods for
// VSTGUI. A wrong vtable slot would call another method: call through them
// into wine's own implementation and check the answers. (IDCompositionVisual3
// cannot be checked so: wine's DirectComposition creates no devices.)
#include <gtest/gtest.h>

#include <dwrite_3.h>

namespace {

template <typename T>
struct Owned {
    T* p = nullptr;
    ~Owned() {
        if (p) p->Release();
    }
};

// Any TrueType file of the build machine, reached through wine's Z: drive.
const wchar_t* const kFontFile = L"Z:\\usr\\share\\fonts\\truetype\\dejavu\\DejaVuSans.ttf";

} // namespace

// VSTGUI's custom fonts: a font set built from files, asked by family name.
TEST(CompatHeaders, FontSetMatchesByFamilyName) {
    if (GetFileAttributesW(kFontFile) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "no DejaVu Sans";
    Owned<IDWriteFactory5> factory;
    ASSERT_TRUE(SUCCEEDED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory5),
                                              reinterpret_cast<IUnknown**>(&factory.p))));
    Owned<IDWriteFontSetBuilder1> builder;
    ASSERT_TRUE(SUCCEEDED(factory.p->CreateFontSetBuilder(&builder.p)));
    Owned<IDWriteFontFile> file;
    ASSERT_TRUE(SUCCEEDED(factory.p->CreateFontFileReference(kFontFile, nullptr, &file.p)));
    ASSERT_TRUE(SUCCEEDED(builder.p->AddFontFile(file.p)));
    Owned<IDWriteFontSet> set;
    ASSERT_TRUE(SUCCEEDED(builder.p->CreateFontSet(&set.p)));
    ASSERT_EQ(set.p->GetFontCount(), 1u);

    // By properties: wine implements this one, and not the family-name one
    // (E_NOTIMPL), so with the two slots swapped this call would fail.
    const struct {
        const wchar_t* family;
        UINT32 count;
    } cases[] = {
        {L"DejaVu Sans", 1},
        {L"No Such Family", 0},
    };
    for (const auto& c : cases) {
        const DWRITE_FONT_PROPERTY property = {DWRITE_FONT_PROPERTY_ID_WIN32_FAMILY_NAME, c.family,
                                               nullptr};
        Owned<IDWriteFontSet> matching;
        ASSERT_TRUE(SUCCEEDED(set.p->GetMatchingFonts(&property, 1, &matching.p))) << "props slot";
        EXPECT_EQ(matching.p->GetFontCount(), c.count);
    }

    // By family name, VSTGUI's call: what Windows answers, or wine's stub.
    for (const auto& c : cases) {
        Owned<IDWriteFontSet> matching;
        const HRESULT hr =
            set.p->GetMatchingFonts(c.family, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                    DWRITE_FONT_STYLE_NORMAL, &matching.p);
        if (hr == E_NOTIMPL) continue;
        ASSERT_TRUE(SUCCEEDED(hr)) << "family slot: " << hr;
        EXPECT_EQ(matching.p->GetFontCount(), c.count);
    }
}
