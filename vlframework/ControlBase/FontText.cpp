#include "ControlBase/FontText.h"

#include <algorithm>
#include <cstdint>
#include <string>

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

// What a wrapped line drops in front of it.
bool IsLeadingBlank(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

}  // namespace

// What wrapping keeps from one line of a paragraph to the next.
// - What WrapAt measured for the line before, in the order it measured it: counts of characters from where
//   that line starts, with their widths. A line that starts with the same characters asks for the same
//   counts in the same order and takes those widths: a long run of one text (blanks cut a blank a line at a
//   narrow width) is measured once, not once a line. Offsets are into the paragraph.
// - One string kept locked, each range to measure written into it in place: a copy of each range would
//   allocate and free a string of its own for every measurement. (A locked string's text ends at its first
//   NUL, and the framework's strings hold none before their end.)
struct LFontText::WrapScratch {
  // Doubling up to a count of 2^31 and halving back: fewer probes than this.
  static constexpr int kMax = 64;
  int from = 0;     // where the line before starts
  int made = 0;     // how many probes it made (0: none to take)
  int longest = 0;  // the most characters one of them counted
  int counts[kMax];
  float widths[kMax];

  // The count characters of text from start, as a string that lasts until the next call.
  const StringT<WCHAR, char>& Range(const StringT<WCHAR, char>& text, int start, int count) {
    if (count >= room_) {
      range_.Unlock();
      room_ = static_cast<int>(std::min<int64_t>(std::max<int64_t>(count + 1, int64_t{2} * room_), INT32_MAX));
      rangeChars_ = range_.Lock(room_);
    }
    std::char_traits<WCHAR>::copy(rangeChars_, text.GetText() + start, static_cast<size_t>(count));
    rangeChars_[count] = 0;
    return range_;
  }

 private:
  StringT<WCHAR, char> range_;
  WCHAR* rangeChars_ = nullptr;
  int room_ = 0;  // characters range_ holds, its NUL included
};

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
  // Room for every line at once: the array grows an element at a time, and a text of many short lines would
  // have its rectangles moved again for most of them.
  rects_.SetCount(static_cast<uint32_t>(count));
  RectT<float> box{};
  const LIBuffer* measured = nullptr;  // the text box holds the measurement of
  for (int i = 0; i < count; ++i) {
    // A line that shares the text of the one before (a wrap's run of equal lines) measures the same: the
    // run is measured once.
    const StringT<WCHAR, char>& line = lines_[i];
    if (line.GetBuffer().Get() != measured) {
      box = Measure(measurer, line);
      measured = line.GetBuffer().Get();
    }
    float width = Width(box);
    rects_[static_cast<uint32_t>(i)] = RectT<float>{(static_cast<float>(width_) - width) * horizontal_,
                                                    lineHeight * static_cast<float>(i) + offset, width, box.height};
  }
}

void LFontText::WrapLines(const LMeasurementRenderer* measurer, int width, StringArrayT<WCHAR, char>& out) const {
  out.Clear();
  StringArrayT<WCHAR, char> paragraphs = Paragraphs(text_);
  WrapScratch scratch;
  for (int p = 0; p < paragraphs.GetCount(); ++p) {
    // The rest of the paragraph is kept as where it starts: copied for every line, a long paragraph cut
    // into many lines would be copied whole for each of them.
    const StringT<WCHAR, char>& paragraph = paragraphs[p];
    const WCHAR* chars = paragraph.GetText();
    const int length = paragraph.GetLength();
    // Where the blanks that end the paragraph start: a rest from there on is nothing but blanks. Found once:
    // scanning the rest for every line would scan a long run of them again for each of its lines.
    int blanksFrom = length;
    while (blanksFrom > 0 && IsLeadingBlank(chars[blanksFrom - 1])) --blanksFrom;
    scratch.made = 0;  // what the paragraph before measured is no line before of this one
    int start = 0;
    int cut = WrapAt(measurer, width, paragraph, start, &scratch);
    StringT<WCHAR, char> line = start + cut >= length ? paragraph : paragraph.Mid(start, cut);
    while (start + cut < length) {
      // The blank at a break goes with the next line's leading blanks (a rest of nothing else stays as it
      // is; before blanksFrom, the character in front of it ends the skip); every step consumes at least one
      // character, so the loop ends.
      const int lineStart = start;
      const int lineLength = cut;
      start += cut;
      if (start < blanksFrom) {
        while (IsLeadingBlank(chars[start])) ++start;
      }
      out.Add(line);
      cut = WrapAt(measurer, width, paragraph, start, &scratch);
      // A line of the same characters as the one before shares its text rather than copying it.
      if (cut != lineLength || !std::equal(chars + start, chars + start + cut, chars + lineStart))
        line = paragraph.Mid(start, cut);
    }
    out.Add(line);
  }
}

int LFontText::WrapLine(const LMeasurementRenderer* measurer, int width, const StringT<WCHAR, char>& line) const {
  return WrapAt(measurer, width, line, 0, nullptr);
}

int LFontText::WrapAt(const LMeasurementRenderer* measurer, int width, const StringT<WCHAR, char>& text, int start,
                      WrapScratch* scratch) const {
  const int length = text.GetLength() - start;
  const WCHAR* const textChars = text.GetText();
  const WCHAR* chars = textChars + start;
  const float limit = static_cast<float>(width);
  // How many characters this line starts with in common with the line before, as far as that one measured:
  // a probe of no more of them is the line before's. Lines that differ mostly differ at their first.
  int common = 0;
  if (scratch && scratch->made > 0) {
    const WCHAR* before = textChars + scratch->from;
    const int most = std::min(scratch->longest, length);
    while (common < most && chars[common] == before[common]) ++common;
  }
  int probe = 0;  // how many this line has measured
  int longest = 0;
  auto measured = [&](int count) {
    if (!scratch) return Measure(measurer, text.Mid(start, count)).width;
    if (probe >= WrapScratch::kMax) return Measure(measurer, scratch->Range(text, start, count)).width;
    const int k = probe++;
    longest = std::max(longest, count);
    if (k >= scratch->made || scratch->counts[k] != count || count > common) {
      scratch->counts[k] = count;
      scratch->widths[k] = Measure(measurer, scratch->Range(text, start, count)).width;
    }
    return scratch->widths[k];
  };

  // How much of the rest fits. Text never measures narrower for a character more, so a break fits exactly
  // when it lies within that reach. Doubling steps and then halving find the reach by measuring text near
  // the line's own length, not the whole rest for every blank or hyphen.
  int reach = 0;
  int beyond = -1;  // the first count known not to fit
  float whole = 0;  // the width of the whole rest, once measured
  for (int count = 1;; count *= 2) {
    count = std::min(count, length);
    const float measuredWidth = measured(count);
    if (measuredWidth > limit) {
      beyond = count;
      break;
    }
    reach = count;
    if (count == length) {
      whole = measuredWidth;
      break;
    }
  }
  while (beyond - reach > 1) {
    const int middle = reach + (beyond - reach) / 2;
    (measured(middle) <= limit ? reach : beyond) = middle;
  }
  // Nothing more is measured: this line's probes are the line before's for the next.
  if (scratch) {
    scratch->from = start;
    scratch->made = probe;
    scratch->longest = longest;
  }
  // The whole rest goes on the line when it measures less than the width.
  if (reach == length && whole < limit) return length;

  // The last blank (from the second character on) before which the text fits.
  const int last = std::min(reach, length - 1);
  int blank = last;
  while (blank >= 1 && chars[blank] != u' ') --blank;
  if (blank >= 1) {
    // A hyphen inside the next word, its last, is the later break when the text up to it still fits.
    int wordEnd = blank + 1;
    while (wordEnd < length && chars[wordEnd] != u' ') ++wordEnd;
    for (int h = wordEnd - 1; h > blank; --h) {
      if (chars[h] == u'-') return h + 1 <= reach ? h + 1 : blank;
    }
    return blank;
  }
  // The first word alone, everything within the reach being part of it: it breaks after its last hyphen
  // that fits; with none fitting after its first hyphen, and without one at its end. A hyphen that ends
  // the word does not count.
  for (int h = last - 1; h >= 0; --h) {
    if (chars[h] == u'-') return h + 1;
  }
  for (int i = std::max(last, 0); i < length; ++i) {
    if (i >= 1 && chars[i] == u' ') return i;
    if (chars[i] == u'-' && i + 1 < length && chars[i + 1] != u' ') return i + 1;
  }
  return length;
}

}  // namespace VL
