// The font faces of the machine's fonts folder, by family, read once with FreeType. Faces are opened on
// first use and kept for the process (cairo draws from them).
#pragma once

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <windef.h>

#include <string>
#include <string_view>

namespace gdip {

struct FontFace {
  FT_Face ft = nullptr;
  cairo_font_face_t* cairo = nullptr;
  // Design metrics in font units.
  UINT16 emHeight = 2048;
  UINT16 cellAscent = 0;
  UINT16 cellDescent = 0;
  UINT16 lineSpacing = 0;
  int underlinePosition = 0;  // below the baseline, positive
  int underlineThickness = 0;
  int strikeoutPosition = 0;  // above the baseline
  int strikeoutThickness = 0;
};

struct FontFamilyEntry;

// The family of that name (case-insensitive; platform names of faces not installed map to installed
// ones), or null.
const FontFamilyEntry* FindFontFamily(std::u16string_view name);
// The family the generic names stand for: 0 sans-serif, 1 serif, 2 monospace. Null when the fonts
// folder holds none of them.
const FontFamilyEntry* GenericFontFamily(int generic);
const std::u16string& FamilyName(const FontFamilyEntry& family);
bool HasStyle(const FontFamilyEntry& family, int style);
// The face for the style's bold and italic bits, falling back to the nearest available one; null when
// no face of the family can be opened.
const FontFace* FaceFor(const FontFamilyEntry& family, int style);

}  // namespace gdip
