#pragma once
// The editor's palette and the own views' font. Colours a single view uses
// only are named in that view's file.
#include <cstdint>

#include "vstgui/lib/ccolor.h"
#include "vstgui/lib/cfont.h"

namespace OrvaneVocliss::Ui::Theme {

inline constexpr VSTGUI::CColor kPanel{0x19, 0x1D, 0x1B, 0xFF};
inline constexpr VSTGUI::CColor kText{0xEF, 0xED, 0xE2, 0xFF};
inline constexpr VSTGUI::CColor kDimText{0xA5, 0xAC, 0x9D, 0xFF};
inline constexpr VSTGUI::CColor kAmber{0xEF, 0xB8, 0x65, 0xFF};
inline constexpr VSTGUI::CColor kGreen{0x93, 0xDE, 0xB2, 0xFF};
inline constexpr VSTGUI::CColor kRed{0xF2, 0x7A, 0x6A, 0xFF};

// Windows' UI font; elsewhere fontconfig falls back to an installed CJK font.
inline constexpr const char* kFontName = "Yu Gothic UI";
inline constexpr VSTGUI::CCoord kFontSize = 12.0;

// A view's font: "Yu Gothic UI", 12, normal style unless asked otherwise.
inline VSTGUI::SharedPointer<VSTGUI::CFontDesc>
makeViewFont(VSTGUI::CCoord size = kFontSize, std::int32_t style = VSTGUI::kNormalFace) {
    return VSTGUI::makeOwned<VSTGUI::CFontDesc>(kFontName, size, style);
}

} // namespace OrvaneVocliss::Ui::Theme
