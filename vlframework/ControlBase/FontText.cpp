#include "ControlBase/FontText.h"

#include <algorithm>

#include "Renderer/Font.h"
#include "Renderer/MeasurementRendererSource.h"
#include "Utilities/ProcessObject.h"
#include "Utilities/Rounding.h"

namespace VL {

namespace {

// Sizes handed on are kept inside what drawing accepts.
constexpr float kMaxExtent = 8388608.0f;

const StringT<WCHAR, char>& LineFeed() {
  static ProcessObject<StringT<WCHAR, char>> lineFeed(ProcessObjectRow::kLineFeed, u"\n");
  return *lineFeed;
}

VL_BUILD_PROCESS_OBJECT(kLineFeed, LineFeed);

StringArrayT<WCHAR, char> Paragraphs(const StringT<WCHAR, char>& text) { return text.Split(LineFeed().GetText(), 1); }

bool SameFont(const ConstRCPtr<LFont>& a, const ConstRCPtr<LFont>& b) {
  if (!a || !b) return !a && !b;
  return a->GetName() == b->GetName() && a->GetSize() == b->GetSize() && a->GetStyle() == b->GetStyle();
}

// A measured width with the box's x folded in, as the line takes its room from x = 0.
float Width(const RectT<float>& box) { return box.x != 0 ? box.width + box.x : box.width; }

}  // namespace

RCPtr<LFontText> LFontText::Create(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font) {
  return RCPtr<LFontText>(new LFontText(text, font));
}

void LFontText::Unlay() {
  lines_.Clear();
  rects_.Clear();
}

uint8_t LFontText::SetText(const StringT<WCHAR, char>& text) {
  if (text_ == text) return 0;
  text_ = text;
  Unlay();
  return 1;
}

uint8_t LFontText::SetFont(const ConstRCPtr<LFont>& font) {
  bool same = SameFont(font_, font);
  font_ = font;
  if (same) return 0;
  Unlay();
  return 1;
}

bool LFontText::SetWrap(bool wrap) {
  if (wrap_ == wrap) return false;
  wrap_ = wrap;
  Unlay();
  return true;
}

void LFontText::SetAlignment(float horizontal, float vertical) {
  if (horizontal_ == horizontal && vertical_ == vertical) return;
  horizontal_ = horizontal;
  vertical_ = vertical;
  rects_.Clear();
}

void LFontText::SetAvailableSize(int32_t width, int32_t height) {
  if (width_ == width && height_ == height) return;
  width_ = width;
  height_ = height;
  Unlay();
}

RectT<float> LFontText::Measure(const LMeasurementRenderer* measurer, const StringT<WCHAR, char>& text) const {
  return measurer && font_ ? measurer->MeasureText(text, font_) : RectT<float>{};
}

int LFontText::LineHeight() const { return font_ ? std::max(font_->GetHeight(), 0) : 0; }

void LFontText::CutLines(const LMeasurementRenderer* measurer, bool wrap, int width,
                         StringArrayT<WCHAR, char>& out) const {
  if (wrap) {
    WrapLines(measurer, width, out);
  } else {
    out = Paragraphs(text_);
  }
}

bool LFontText::LayOut() {
  ConstRCPtr<LMeasurementRenderer> measurer = GetMeasurementRenderer();
  if (lines_.GetCount() == 0) CutLines(measurer.Get(), wrap_, width_, lines_);
  if (rects_.GetCount() == 0) LayoutLines(measurer.Get());
  return measurer && font_;
}

int LFontText::GetLineCount() {
  bool keep = LayOut();
  int count = rects_.GetCount();
  if (!keep) Unlay();
  return count;
}

StringT<WCHAR, char> LFontText::GetLine(int line) {
  bool keep = LayOut();
  StringT<WCHAR, char> text = line >= 0 && line < lines_.GetCount() ? lines_[line] : StringT<WCHAR, char>();
  if (!keep) Unlay();
  return text;
}

RectT<float> LFontText::GetLineRect(int line) {
  bool keep = LayOut();
  RectT<float> rect = line >= 0 && line < rects_.GetCount() ? rects_[line] : RectT<float>{};
  if (!keep) Unlay();
  return rect;
}

LFontText::Extent LFontText::GetTextExtent() {
  bool keep = LayOut();
  float left = 0, top = 0, right = 0, bottom = 0;
  for (int i = 0; i < rects_.GetCount(); ++i) {
    const RectT<float>& r = rects_[i];
    left = std::min(left, r.x);
    top = std::min(top, r.y);
    right = std::max(right, r.x + r.width);
    bottom = std::max(bottom, r.y + r.height);
  }
  if (!keep) Unlay();
  auto whole = [](float v) { return RoundToInt32Saturated(std::clamp(v, -kMaxExtent, kMaxExtent)); };
  return Extent{whole(right - left), whole(bottom - top)};
}

int LFontText::GetTextHeight(int width) const {
  StringArrayT<WCHAR, char> lines;
  CutLines(GetMeasurementRenderer().Get(), wrap_, width, lines);
  return lines.GetCount() * LineHeight();
}

int LFontText::GetMaxLineWidth() const {
  ConstRCPtr<LMeasurementRenderer> measurer = GetMeasurementRenderer();
  StringArrayT<WCHAR, char> lines = Paragraphs(text_);
  if (lines.GetCount() == 0) return 0;
  float widest = Width(Measure(measurer.Get(), lines[0]));
  for (int i = 1; i < lines.GetCount(); ++i) widest = std::max(widest, Width(Measure(measurer.Get(), lines[i])));
  // A width a rounding error above a whole number is taken as that number; anything more as the next.
  return static_cast<int>(widest + 0.99f);
}

void LFontText::LayoutLines(const LMeasurementRenderer* measurer) {
  rects_.Clear();
  if (lines_.GetCount() == 0) lines_.Add(StringT<WCHAR, char>());
  float lineHeight = static_cast<float>(LineHeight());
  int count = lines_.GetCount();
  float offset = (static_cast<float>(height_) - lineHeight * static_cast<float>(count)) * vertical_;
  for (int i = 0; i < count; ++i) {
    RectT<float> box = Measure(measurer, lines_[i]);
    float width = Width(box);
    rects_.Add(RectT<float>{(static_cast<float>(width_) - width) * horizontal_,
                            lineHeight * static_cast<float>(i) + offset, width, box.height});
  }
}

void LFontText::WrapLines(const LMeasurementRenderer* measurer, int width, StringArrayT<WCHAR, char>& out) const {
  out.Clear();
  StringArrayT<WCHAR, char> paragraphs = Paragraphs(text_);
  for (int p = 0; p < paragraphs.GetCount(); ++p) {
    StringT<WCHAR, char> rest = paragraphs[p];
    int cut = WrapLine(measurer, width, rest);
    StringT<WCHAR, char> line = cut >= rest.GetLength() ? rest : rest.Left(cut);
    while (cut < rest.GetLength()) {
      // The blank at a break goes with the next line's leading blanks; every step consumes at least one
      // character, so the loop ends.
      rest = rest.Mid(cut).TrimLeft();
      out.Add(line);
      cut = WrapLine(measurer, width, rest);
      line = rest.Left(cut);
    }
    out.Add(line);
  }
}

int LFontText::WrapLine(const LMeasurementRenderer* measurer, int width, const StringT<WCHAR, char>& line) const {
  const float limit = static_cast<float>(width);
  auto fits = [&](const StringT<WCHAR, char>& text) { return Measure(measurer, text).width <= limit; };
  StringT<WCHAR, char> s = line;
  if (Measure(measurer, s).width < limit) return s.GetLength();
  int result;
  for (;;) {
    int blank = s.ReverseFind(u' ');
    if (blank >= 1) {
      StringT<WCHAR, char> head = s.Left(blank);
      if (!fits(head)) {
        s = head;
        continue;
      }
      // A hyphen inside the word after the blank is the later break, when the text up to it still fits.
      int hyphen = s.ReverseFind(u'-');
      result = hyphen + 1 > blank && fits(s.Left(hyphen + 1)) ? hyphen + 1 : blank;
      break;
    }
    // One word: break after its last hyphen that fits (a hyphen at its very end does not count), or not
    // at all.
    int hyphen = s.Left(s.GetLength() - 1).ReverseFind(u'-');
    if (hyphen < 0) {
      result = s.GetLength();
      break;
    }
    s = s.Left(hyphen + 1);
    if (fits(s)) {
      result = hyphen + 1;
      break;
    }
  }
  return result >= 1 ? result : s.GetLength();
}

}  // namespace VL
