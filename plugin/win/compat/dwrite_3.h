#pragma once
// mingw-w64 10 names the family-name overload of IDWriteFontSet::GetMatchingFonts
// "GetMatchingFonts_". Same vtable slot; give it its real name for VSTGUI.
#define GetMatchingFonts_ GetMatchingFonts
#include_next <dwrite_3.h>
#undef GetMatchingFonts_
