// A font by family name, size and style, shared: GetFont returns the one font object of a (name without
// regard to case, size, style) triple from the process-wide font list, and a font leaves the list by itself
// when its last holder outside the list lets it go (the list's reference is an internal one). Each font
// constructed gets a new unique id, never reused, on which renderer caches key, so a font made again after
// the first was released is never mistaken for it.
//
// Line height, ascent and descent are measured once, lazily, through the application's measurement
// renderer (MeasurementRendererSource.h). With no renderer to measure with, or one that measures nothing
// (Direct3D 9), the font stays unmeasured: height -1, and the next query asks again.
//
// Threads: the UI thread only; the list and the id counter are not locked.
#pragma once

#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

class LFont;
using FontList = RCPtrArray<LFont, 1, 0>;

class LFont : public virtual LRefCountedObject {
 public:
  // Style bits.
  enum Style { kRegular = 0, kBold = 1, kItalic = 2, kUnderline = 4, kStrikeout = 8 };

  // The shared font of the triple, made and listed when absent.
  static ConstRCPtr<LFont> GetFont(const StringT<WCHAR, char>& name, float size, int style);
  // The font's position in the font list, or -1. The size compares exactly.
  static int FindFont(const StringT<WCHAR, char>& name, float size, int style);
  static FontList& GetFontList();
  // The key of the glyph caches; 0 for no font.
  static int GetUniqueID(const ConstRCPtr<LFont>& font) { return font ? font->uniqueId_ : 0; }

  const StringT<WCHAR, char>& GetName() const { return name_; }
  float GetSize() const { return size_; }
  int GetStyle() const { return style_; }
  // Measured first while the height is below 0.
  int GetHeight() const;
  int GetAscent() const;
  int GetDescent() const;

  // Only the list holds the font: it leaves the list. E_FAIL when it is not listed.
  HRESULT ReleaseInternalReferences() override;

 protected:
  LFont(const StringT<WCHAR, char>& name, float size, int style);
  ~LFont() override = default;

 private:
  StringT<WCHAR, char> name_;
  float size_;
  int style_;
  // Written by the measurement, which a reader may start.
  mutable int height_ = -1;
  mutable int ascent_ = 0;
  mutable int descent_ = 0;
  int uniqueId_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LFont);
