// Text layout with a fixed-metric measurer (every character 10 pixels wide unless a row says otherwise,
// lines 12 high): word wrap and hyphens, what wrapping a long text measures, runs of equal lines measured
// once, paragraphs, alignment offsets, the extent, the widest line's rounding, and what the setters keep.
#include "ControlBase/FontText.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Renderer/Font.h"
#include "Renderer/MeasurementRenderer.h"
#include "Renderer/MeasurementRendererSource.h"

namespace {

using VL::ConstRCPtr;
using VL::LFont;
using VL::LFontText;
using VL::RCPtr;
using VL::WideString;

class FixedMeasurer : public VL::LMeasurementRenderer {
 public:
  int GetFontMetrics(const ConstRCPtr<LFont>&, int& height, int& ascent, int& descent) const override {
    height = 12;
    ascent = -9;
    descent = 3;
    return 0;
  }
  VL::RectT<float> MeasureText(const WideString& text, const ConstRCPtr<LFont>&) const override {
    ++measured;
    characters += text.GetLength();
    std::u16string key(text.GetText(), text.GetLength());
    auto it = widths.find(key);
    float width = it != widths.end() ? it->second : 10.0f * static_cast<float>(key.size());
    return {x, -9, width, 12};
  }

  mutable int measured = 0;
  mutable int64_t characters = 0;  // in all the texts measured
  float x = 0;
  std::map<std::u16string, float> widths;  // measured widths that are not 10 per character
};

FixedMeasurer& Measurer() {
  static RCPtr<FixedMeasurer> measurer(new FixedMeasurer);
  return *measurer;
}

}  // namespace

VL_CLASS_NAME(FixedMeasurer);

namespace {

class FontTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Measurer() = FixedMeasurer();
    previous_ = VL::SetMeasurementRendererSource([] { return ConstRCPtr<VL::LMeasurementRenderer>(&Measurer()); });
  }
  void TearDown() override { VL::SetMeasurementRendererSource(previous_); }

  static RCPtr<LFontText> Text(const char16_t* text, bool wrap, int width, int height = 100) {
    RCPtr<LFontText> layout = LFontText::Create(text, Font());
    layout->SetWrap(wrap);
    layout->SetAvailableSize(width, height);
    return layout;
  }
  static ConstRCPtr<LFont> Font() { return LFont::GetFont(u"Fixed", 9.0f, 0); }
  static std::vector<std::u16string> Lines(LFontText& layout) {
    std::vector<std::u16string> lines;
    for (int i = 0; i < layout.GetLineCount(); ++i) {
      WideString line = layout.GetLine(i);
      lines.emplace_back(line.GetText(), line.GetLength());
    }
    return lines;
  }

  VL::MeasurementRendererSource previous_ = nullptr;
};

TEST_F(FontTextTest, WrapBreaksAtBlanksAndHyphensAndKeepsLongWordsWhole) {
  using Lines_ = std::vector<std::u16string>;
  struct Row {
    const char16_t* text;
    int width;
    Lines_ lines;
  } rows[] = {
      {u"abc def", 50, {u"abc", u"def"}},              // 'abc' fits, 'abc def' (70) does not
      {u"abc def", 70, {u"abc", u"def"}},              // equal to the width is not "less": it breaks
      {u"abc def", 71, {u"abc def"}},                  //
      {u"well-known fact", 100, {u"well-known", u"fact"}},
      {u"well-known fact", 50, {u"well-", u"known", u"fact"}},  // neither 'well-known' nor 'known fact' fits
      {u"well-known fact", 60, {u"well-", u"known", u"fact"}},
      {u"extraordinary", 50, {u"extraordinary"}},      // one word without hyphen stays whole
      {u"extra-", 30, {u"extra-"}},                    // a hyphen at the very end is no break
      {u"a b c", 0, {u"a", u"b", u"c"}},               // no room: a word per line
      {u"abc   def", 50, {u"abc  ", u"def"}},          // one blank goes with the break, the others stay
      {u"ab   ", 20, {u"ab", u"  ", u" "}},            // a rest of nothing but blanks is kept, and wrapped
      {u"   ", 0, {u" ", u" ", u" "}},                 //
      {u"ab \t\r ", 20, {u"ab", u" \t\r", u" "}},      // nor one of tabs and returns, which are no breaks
      {u"abc\n\ndef", 1000, {u"abc", u"", u"def"}},    // three paragraphs, the middle one empty
      {u"abc def\nghi", 50, {u"abc", u"def", u"ghi"}},
      {u"", 50, {u""}},
  };
  for (const Row& row : rows) {
    RCPtr<LFontText> layout = Text(row.text, true, row.width);
    EXPECT_EQ(Lines(*layout), row.lines) << "width " << row.width << ", " << layout->GetLineCount() << " lines";
    EXPECT_EQ(layout->GetTextHeight(row.width), 12 * static_cast<int>(row.lines.size())) << row.width;
  }
}

TEST_F(FontTextTest, WrappingALongTextMeasuresAboutItsOwnLength) {
  const auto repeat = [](int times, const std::u16string& part) {
    std::u16string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
  };
  struct Row {
    const char* what;
    std::u16string text;
    int width;
    size_t lines;
  } rows[] = {
      {"a word a line", repeat(400, u"ab ") + u"ab", 25, 401},
      {"hyphens in one word", repeat(400, u"a-") + u"a", 25, 401},
      {"many words a line", repeat(400, u"ab ") + u"ab", 300, 41},
      {"one line", repeat(400, u"ab ") + u"ab", 100000, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RCPtr<LFontText> layout = Text(row.text.c_str(), true, row.width);
    Measurer().characters = 0;
    ASSERT_EQ(Lines(*layout).size(), row.lines);
    // The whole rest measured for every blank or hyphen of every line came to millions of characters.
    EXPECT_LT(Measurer().characters, 16 * static_cast<int64_t>(row.text.size())) << Measurer().characters;
  }
}

TEST_F(FontTextTest, ARunOfEqualLinesIsMeasuredOnceAndSharesOneText) {
  std::u16string words = u"ab";
  for (int i = 0; i < 999; ++i) words += u" ab";
  struct Row {
    const char* what;
    std::u16string text;
    int width;
    int lines;
    int firstOfRun;  // the run of equal lines starts here and ends before the last line
    std::u16string ofRun;
  } rows[] = {
      {"blanks, one a line", std::u16string(1000, u' '), 0, 1000, 0, u" "},
      {"a title, then blanks one a line", u"Sample rate and buffer size" + std::u16string(1000, u' '), 4, 1005, 5,
       u" "},
      {"blanks, fifteen a line", std::u16string(1000, u' '), 150, 67, 0, std::u16string(15, u' ')},
      {"one word again and again", words, 25, 1000, 0, u"ab"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RCPtr<LFontText> layout = Text(row.text.c_str(), true, row.width);
    Measurer().measured = 0;
    ASSERT_EQ(layout->GetLineCount(), row.lines);
    // Measured again for every line, they came to thousands of measurements.
    EXPECT_LT(Measurer().measured, 20);
    const WideString first = layout->GetLine(row.firstOfRun);
    EXPECT_EQ(std::u16string(first.GetText()), row.ofRun);
    for (int i = row.firstOfRun + 1; i < row.lines - 1; ++i) {
      ASSERT_EQ(layout->GetLine(i).GetText(), first.GetText()) << "line " << i;
      ASSERT_EQ(layout->GetLineRect(i).width, layout->GetLineRect(row.firstOfRun).width) << "line " << i;
    }
  }
}

TEST_F(FontTextTest, WithoutWrapOnlyLineFeedsCut) {
  RCPtr<LFontText> layout = Text(u"abc def\n\nghi\n", false, 10);
  EXPECT_EQ(Lines(*layout), (std::vector<std::u16string>{u"abc def", u"", u"ghi"}));
  EXPECT_EQ(layout->GetTextHeight(10), 36);
  RCPtr<LFontText> empty = Text(u"", false, 10, 50);
  EXPECT_EQ(empty->GetLineCount(), 1);
  empty->SetAlignment(0, 0.5f);
  EXPECT_EQ(empty->GetLineRect(0).y, 19.0f);  // (50 - 12) × 0.5
}

TEST_F(FontTextTest, LinesAreAlignedEachByItselfAndAsABlock) {
  RCPtr<LFontText> layout = Text(u"abcd\nab", false, 100, 50);
  layout->SetAlignment(0.5f, 1.0f);
  ASSERT_EQ(layout->GetLineCount(), 2);
  VL::RectT<float> first = layout->GetLineRect(0);
  VL::RectT<float> second = layout->GetLineRect(1);
  EXPECT_EQ(first.x, 30.0f);  // (100 - 40) × 0.5
  EXPECT_EQ(second.x, 40.0f);
  EXPECT_EQ(first.y, 26.0f);  // 50 - 2 × 12, then one line height further
  EXPECT_EQ(second.y, 38.0f);
  EXPECT_EQ(first.width, 40.0f);
  EXPECT_EQ(first.height, 12.0f);
  EXPECT_EQ(layout->GetLineRect(2).width, 0.0f);  // beyond the lines: empty
  // Lines right of and below the origin still count from it.
  LFontText::Extent extent = layout->GetTextExtent();
  EXPECT_EQ(extent.width, 70);
  EXPECT_EQ(extent.height, 50);
}

TEST_F(FontTextTest, AMeasuredXFoldsIntoTheWidth) {
  Measurer().x = 2.5f;
  RCPtr<LFontText> layout = Text(u"abcd", false, 100);
  layout->SetAlignment(1.0f, 0);
  EXPECT_EQ(layout->GetLineRect(0).width, 42.5f);
  EXPECT_EQ(layout->GetLineRect(0).x, 57.5f);
  EXPECT_EQ(layout->GetMaxLineWidth(), 43);
}

TEST_F(FontTextTest, TheWidestLineIsRoundedUpUnlessAHundredthAboveAWholeNumber) {
  struct Row {
    float a, b;
    int width;
  } rows[] = {{10.005f, 7.2f, 10}, {10.02f, 7.2f, 11}, {7.2f, 10.0f, 10}, {0.0f, 0.0f, 0}};
  for (const Row& row : rows) {
    Measurer().widths = {{u"a", row.a}, {u"b", row.b}};
    EXPECT_EQ(Text(u"a\nb", true, 1)->GetMaxLineWidth(), row.width) << row.a << " " << row.b;
  }
}

TEST_F(FontTextTest, LayoutIsMeasuredOnceAndKeptUntilAChangeInvalidatesIt) {
  RCPtr<LFontText> layout = Text(u"abc\ndef", false, 100);
  ASSERT_EQ(layout->GetLineCount(), 2);
  int measured = Measurer().measured;
  EXPECT_EQ(measured, 2);
  layout->GetLineRect(1);
  layout->GetTextExtent();
  EXPECT_EQ(Measurer().measured, measured);

  // Equal characters in another buffer are no change.
  std::u16string copy = u"abc\ndef";
  EXPECT_EQ(layout->SetText(copy.c_str()), 0);
  EXPECT_EQ(layout->SetFont(LFont::GetFont(u"FIXED", 9.0f, 0)), 0);  // the same font, found without case
  EXPECT_EQ(layout->SetFont(LFont::GetFont(u"Fixed", 10.0f, 0)), 1);
  EXPECT_EQ(layout->SetFont(LFont::GetFont(u"Fixed", 10.0f, 0)), 0);
  EXPECT_FALSE(layout->SetWrap(false));
  layout->GetLineCount();
  EXPECT_EQ(Measurer().measured, measured + 2);  // the new font measured once more

  layout->SetAlignment(0.5f, 0);  // back to split: measured again, not cut again
  EXPECT_EQ(layout->GetLineRect(0).x, 35.0f);
  EXPECT_TRUE(layout->SetWrap(true));
  EXPECT_EQ(layout->SetText(u"x"), 1);
  EXPECT_EQ(layout->GetLineCount(), 1);
}

TEST_F(FontTextTest, WithoutAFontNothingIsMeasuredOrKept) {
  RCPtr<LFontText> layout = LFontText::Create(u"abc def", ConstRCPtr<LFont>());
  layout->SetWrap(true);
  layout->SetAvailableSize(10, 10);
  EXPECT_EQ(layout->GetLineCount(), 1);
  EXPECT_EQ(layout->GetLineRect(0).width, 0.0f);
  EXPECT_EQ(layout->GetTextHeight(10), 0);
  EXPECT_EQ(Measurer().measured, 0);
  layout->SetFont(Font());
  EXPECT_EQ(layout->GetLineCount(), 2);
}

}  // namespace
