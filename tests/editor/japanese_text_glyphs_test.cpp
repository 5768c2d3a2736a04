// Every non-ASCII text of the editor, collected from the editor's sources and
// the UI description (file list from the build), must render without a
// missing glyph in the font the views ask for, through pango as VSTGUI's
// Linux back-end draws it. "Yu Gothic UI" does not exist here: fontconfig's
// fallback to an installed CJK font has to carry every character.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "editor/views/theme.h"

namespace {

bool hasNonAscii(const std::string& text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return true;
    }
    return false;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// String literals of C++ source, comments and character literals skipped.
// Escapes other than \" and \\ do not occur in the editor's texts and are kept as written.
std::vector<std::string> cppStringLiterals(const std::string& source) {
    std::vector<std::string> literals;
    std::size_t i = 0;
    while (i < source.size()) {
        if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i);
            if (i == std::string::npos) break;
        } else if (source.compare(i, 2, "/*") == 0) {
            i = source.find("*/", i + 2);
            if (i == std::string::npos) break;
            i += 2;
        } else if (source[i] == '\'') {
            ++i;
            while (i < source.size() && source[i] != '\'') i += source[i] == '\\' ? 2 : 1;
            ++i;
        } else if (source[i] == '"') {
            std::string literal;
            ++i;
            while (i < source.size() && source[i] != '"') {
                if (source[i] == '\\' && i + 1 < source.size()) {
                    literal += source[i + 1];
                    i += 2;
                } else {
                    literal += source[i++];
                }
            }
            ++i;
            literals.push_back(literal);
        } else {
            ++i;
        }
    }
    return literals;
}

// Attribute values of the UI description, list attributes split at commas.
std::vector<std::string> uidescTexts(const std::string& xml) {
    std::vector<std::string> texts;
    std::size_t i = 0;
    while ((i = xml.find("=\"", i)) != std::string::npos) {
        const std::size_t start = i + 2;
        const std::size_t end = xml.find('"', start);
        if (end == std::string::npos) break;
        std::stringstream value(xml.substr(start, end - start));
        for (std::string part; std::getline(value, part, ',');) texts.push_back(part);
        i = end + 1;
    }
    return texts;
}

std::set<std::string> editorTexts() {
    std::set<std::string> texts;
    std::stringstream files(ORVANE_EDITOR_TEXT_FILES);
    for (std::string path; std::getline(files, path, ';');) {
        const std::string content = readFile(path);
        const bool isDescription =
            path.size() > 7 && path.compare(path.size() - 7, 7, ".uidesc") == 0;
        for (const std::string& text :
             isDescription ? uidescTexts(content) : cppStringLiterals(content)) {
            if (hasNonAscii(text)) texts.insert(text);
        }
    }
    return texts;
}

// Glyphs pango could not find in any font for `text` at the views' font, normal or bold.
int unknownGlyphs(const std::string& text, bool bold) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_t* cairo = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cairo);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, OrvaneVocliss::Ui::Theme::kFontName);
    pango_font_description_set_absolute_size(font, pango_units_from_double(12.0));
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    const int unknown = pango_layout_get_unknown_glyphs_count(layout);
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
    return unknown;
}

TEST(JapaneseTextGlyphs, TheProbeSeesACharacterNoFontHas) {
    // U+F0000 (supplementary private use) has no glyph in any installed font.
    EXPECT_GT(unknownGlyphs("\xF3\xB0\x80\x80", false), 0);
    EXPECT_EQ(unknownGlyphs("Orvane", false), 0);
}

TEST(JapaneseTextGlyphs, CollectionFindsTheTextsOfViewsControllerAndDescription) {
    const std::set<std::string> texts = editorTexts();
    for (const char* known : {"処理を休止", "音声入力を待っています", "カスタム", "削った音",
                              "声とノイズの可視化", "ノイズ除去", "×64"}) {
        EXPECT_EQ(texts.count(known), 1u) << known;
    }
}

TEST(JapaneseTextGlyphs, EveryEditorTextRendersWithoutAMissingGlyph) {
    const std::set<std::string> texts = editorTexts();
    ASSERT_FALSE(texts.empty());
    for (const std::string& text : texts) {
        EXPECT_EQ(unknownGlyphs(text, false), 0) << text;
        EXPECT_EQ(unknownGlyphs(text, true), 0) << text << " (bold)";
    }
}

} // namespace
