// A text in a font laid out in an available rectangle: cut into lines at line feeds, or word-wrapped to
// the available width, each line with a rectangle placed by the horizontal and vertical alignment
// factors (0 left/top, 0.5 centred, 1 right/bottom). Looks keep one as their label; controls ask it for
// its lines and the room the text needs.
//
// Layout is lazy: nothing is measured until a line count or line rectangle is asked for, and what was
// laid out is kept until a change invalidates it. Unlaid (no lines) → split or wrapped (lines, no
// rectangles) → measured (one rectangle per line). A change of text, font, wrap flag or size goes back to
// unlaid, a change of alignment back to split. GetTextHeight and GetMaxLineWidth measure every time and
// leave the layout alone.
//
// Text is measured by the application's measurement renderer; lines are stacked at the font's line
// height. Without a font or a renderer to measure with, lines measure empty and stack at height 0, and
// nothing measured so is kept.
//
// Threads: the UI thread only.
#pragma once

#include <cstdint>

#include "ObjectBase/RCPtr.h"
#include "Utilities/RectT.h"
#include "Utilities/Storage/ArrayBuffer.h"
#include "Utilities/Storage/StringArrayT.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

class LFont;
class LMeasurementRenderer;

class LFontText : public virtual LRefCountedObject {
 public:
  struct Extent {
    int32_t width;
    int32_t height;
  };

  // Alignments 0, wrap off, size 0 × 0, nothing laid out.
  static RCPtr<LFontText> Create(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font);

  // 1 when the text differs (by characters) and was taken; 0 changes nothing.
  uint8_t SetText(const StringT<WCHAR, char>& text);
  // Always takes the font; 1, going back to unlaid, when it differs by face name, size or style.
  uint8_t SetFont(const ConstRCPtr<LFont>& font);
  // True when the flag changed (back to unlaid).
  bool SetWrap(bool wrap);
  // A different factor goes back to split.
  void SetAlignment(float horizontal, float vertical);
  // A different size goes back to unlaid.
  void SetAvailableSize(int32_t width, int32_t height);

  const StringT<WCHAR, char>& GetText() const { return text_; }
  const ConstRCPtr<LFont>& GetFont() const { return font_; }
  bool GetWrap() const { return wrap_; }
  int32_t GetAvailableWidth() const { return width_; }
  int32_t GetAvailableHeight() const { return height_; }

  // At least 1; lays the text out as needed.
  int GetLineCount();
  // The line's text; empty at or beyond the line count.
  StringT<WCHAR, char> GetLine(int line);
  // x, y, width, height from the available rectangle's top-left; empty at or beyond the line count.
  RectT<float> GetLineRect(int line);
  // The size of the union of the origin and every line rectangle, rounded.
  Extent GetTextExtent();
  // The height the text needs at a width: lines × line height (wrapped at that width when wrap is on).
  int GetTextHeight(int width) const;
  // The widest line feed-separated line, a hundredth below the next whole pixel counting as it.
  int GetMaxLineWidth() const;

  // Word-wraps every paragraph of the text to the width into out.
  void WrapLines(const LMeasurementRenderer* measurer, int width, StringArrayT<WCHAR, char>& out) const;
  // How many characters of the line go on it at the width: up to the last blank before which the text
  // fits, or after a hyphen of the next word when that still fits; a word too wide and without a fitting
  // hyphen whole. The text measured is about the line's own length, not the whole rest's for every blank.
  int WrapLine(const LMeasurementRenderer* measurer, int width, const StringT<WCHAR, char>& line) const;
  // Measures the lines and places their rectangles.
  void LayoutLines(const LMeasurementRenderer* measurer);

 private:
  LFontText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font) : text_(text), font_(font) {}
  ~LFontText() override = default;

  void Unlay();
  // Lays the text out as needed; false when it was measured without a font or a renderer, and so must not
  // be kept past the answer.
  bool LayOut();
  RectT<float> Measure(const LMeasurementRenderer* measurer, const StringT<WCHAR, char>& text) const;
  int LineHeight() const;
  // What wrapping keeps from one line of a paragraph to the next (FontText.cpp).
  struct WrapScratch;
  // WrapLine for the rest of text from start; with the scratch of the paragraph's wrap, what the line before
  // measured is taken for the same characters rather than measured again.
  int WrapAt(const LMeasurementRenderer* measurer, int width, const StringT<WCHAR, char>& text, int start,
             WrapScratch* scratch) const;
  // The text cut into lines: wrapped at the width, or split at line feeds.
  void CutLines(const LMeasurementRenderer* measurer, bool wrap, int width, StringArrayT<WCHAR, char>& out) const;

  StringT<WCHAR, char> text_;
  ConstRCPtr<LFont> font_;
  float horizontal_ = 0;
  float vertical_ = 0;
  bool wrap_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
  StringArrayT<WCHAR, char> lines_;
  ArrayBuffer<RectT<float>> rects_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LFontText);
