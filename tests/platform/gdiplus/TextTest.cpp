// Fonts from the machine's fonts folder (read again after a test changed it), their design metrics, and text
// drawn where it is measured.
#include <sim/InstalledFonts.h>
#include <sim/MachineRoot.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GdiplusTestSupport.h"

namespace gdiptest {
namespace {

std::u16string FamilyNameOf(GpFontFamily* family) {
  WCHAR name[32] = {};
  EXPECT_EQ(Ok, GdipGetFamilyName(family, name, 0));
  return name;
}

TEST(GdiplusText, FamiliesAreFoundByNameWithPlatformNamesMappedToInstalledFaces) {
  struct Row {
    const char16_t* asked;
    const char16_t* found;
  };
  const Row rows[] = {
      {u"DejaVu Sans", u"DejaVu Sans"},
      {u"dejavu sans mono", u"DejaVu Sans Mono"},
      {u"Arial", u"Arial"},        // offered by the machine under the asked name
      {u"Tahoma", u"DejaVu Sans"},  // not installed: a stand-in of the same kind
      {u"Times New Roman", u"DejaVu Serif"},
  };
  for (const Row& row : rows) {
    GpFontFamily* family = nullptr;
    ASSERT_EQ(Ok, GdipCreateFontFamilyFromName(row.asked, nullptr, &family));
    EXPECT_EQ(std::u16string(row.found), FamilyNameOf(family));
    GdipDeleteFontFamily(family);
  }
  GpFontFamily* family = nullptr;
  EXPECT_EQ(FontFamilyNotFound, GdipCreateFontFamilyFromName(u"No Such Face", nullptr, &family));
  ASSERT_EQ(Ok, GdipGetGenericFontFamilySansSerif(&family));
  EXPECT_EQ(u"DejaVu Sans", FamilyNameOf(family));
  BOOL available = FALSE;
  GdipIsStyleAvailable(family, FontStyleBoldItalic, &available);
  EXPECT_TRUE(available);
  GdipDeleteFontFamily(family);
}

// The width of "Mono" at 16 pixels in the family, drawn once on a bitmap of its own; -1 without the family.
float MonoWidth(const char16_t* familyName) {
  GpFontFamily* family = nullptr;
  if (GdipCreateFontFamilyFromName(familyName, nullptr, &family) != Ok) return -1;
  GpFont* font = nullptr;
  EXPECT_EQ(Ok, GdipCreateFont(family, 16.0f, FontStyleRegular, UnitPixel, &font));
  BitmapPtr target = MakeBitmap(80, 24, PixelFormat32bppPARGB);
  GraphicsPtr graphics = GraphicsOn(target.get());
  GpSolidFill* brush = nullptr;
  GdipCreateSolidFill(0xFF000000, &brush);
  RectF layout{0, 0, 0, 0}, bounds{};
  EXPECT_EQ(Ok, GdipDrawString(graphics.get(), u"Mono", -1, font, &layout, nullptr, brush));
  EXPECT_EQ(Ok, GdipMeasureString(graphics.get(), u"Mono", -1, font, &layout, nullptr, &bounds, nullptr, nullptr));
  GdipDeleteBrush(brush);
  GdipDeleteFont(font);
  GdipDeleteFontFamily(family);
  return bounds.Width;
}

// GDI+ reads the fonts folder once; a test that changes the folder has it read again, with every font and
// family of the earlier reading deleted.
TEST(GdiplusText, AFolderReadAgainLosesTheFamiliesTakenOutAndFindsThemWhenTheyAreBack) {
  namespace fs = std::filesystem;
  const fs::path fonts = fs::path(sim::DriveFolder(u'C')) / "Windows" / "Fonts";
  const fs::path aside = fs::path(sim::DriveFolder(u'C')) / "FontsAside";
  fs::create_directories(aside);
  const float before = MonoWidth(u"DejaVu Sans Mono");
  ASSERT_GT(before, 0);
  std::vector<fs::path> moved;
  for (const auto& entry : fs::directory_iterator(fonts))
    if (entry.path().filename().string().rfind("DejaVuSansMono", 0) == 0) moved.push_back(entry.path().filename());
  ASSERT_FALSE(moved.empty());
  for (const fs::path& name : moved) fs::rename(fonts / name, aside / name);
  sim::RereadInstalledFonts();
  EXPECT_EQ(-1, MonoWidth(u"DejaVu Sans Mono"));
  EXPECT_GT(MonoWidth(u"DejaVu Sans"), 0) << "the families left are read again";

  for (const fs::path& name : moved) fs::rename(aside / name, fonts / name);
  sim::RereadInstalledFonts();
  EXPECT_EQ(before, MonoWidth(u"DejaVu Sans Mono"));
}

TEST(GdiplusText, DesignMetricsAreTheFacesOwn) {
  GpFontFamily* family = nullptr;
  ASSERT_EQ(Ok, GdipCreateFontFamilyFromName(u"DejaVu Sans", nullptr, &family));
  UINT16 em = 0, ascent = 0, descent = 0, spacing = 0;
  GdipGetEmHeight(family, FontStyleRegular, &em);
  GdipGetCellAscent(family, FontStyleRegular, &ascent);
  GdipGetCellDescent(family, FontStyleRegular, &descent);
  GdipGetLineSpacing(family, FontStyleRegular, &spacing);
  // DejaVu Sans: 2048 units to the em, Windows ascent 1901 and descent 483, no line gap.
  EXPECT_EQ(2048, em);
  EXPECT_EQ(1901, ascent);
  EXPECT_EQ(483, descent);
  EXPECT_EQ(2384, spacing);

  GpFont* font = nullptr;
  ASSERT_EQ(Ok, GdipCreateFont(family, 12.0f, FontStyleRegular, UnitPoint, &font));
  REAL height = 0;
  GdipGetFontHeightGivenDPI(font, 96, &height);
  EXPECT_FLOAT_EQ(2384.0f * 16 / 2048, height);  // 12 pt at 96 dpi is a 16-pixel em
  GdipDeleteFont(font);
  ASSERT_EQ(Ok, GdipCreateFont(family, 12.0f, FontStyleRegular, UnitPixel, &font));
  GdipGetFontHeightGivenDPI(font, 72, &height);
  EXPECT_FLOAT_EQ(2384.0f * 12 / 2048, height);  // pixel fonts do not follow the resolution
  REAL size = 0;
  GdipGetFontSize(font, &size);
  EXPECT_EQ(12.0f, size);
  GdipDeleteFont(font);
  EXPECT_EQ(InvalidParameter, GdipCreateFont(family, 0.0f, FontStyleRegular, UnitPixel, &font));
  GdipDeleteFontFamily(family);
}

struct TextFixture : ::testing::Test {
  void SetUp() override {
    GdipCreateFontFamilyFromName(u"DejaVu Sans", nullptr, &family);
    GdipCreateFont(family, 16.0f, FontStyleRegular, UnitPixel, &font);
    GdipCreateFont(family, 16.0f, FontStyleUnderline, UnitPixel, &underlined);
    GdipCreateSolidFill(0xFF000000, &black);
    target = MakeBitmap(120, 40, PixelFormat32bppPARGB);
    graphics = GraphicsOn(target.get());
    GdipCreateStringFormat(0, 0, &format);
  }
  void TearDown() override {
    GdipDeleteStringFormat(format);
    GdipDeleteBrush(black);
    GdipDeleteFont(underlined);
    GdipDeleteFont(font);
    GdipDeleteFontFamily(family);
  }

  RectF RangeBounds(const char16_t* text, CharacterRange range, INT flags) {
    GdipSetStringFormatFlags(format, flags);
    GdipSetStringFormatMeasurableCharacterRanges(format, 1, &range);
    GpRegion* region = nullptr;
    GdipCreateRegion(&region);
    RectF layout{5, 3, 9999, 9999};
    EXPECT_EQ(Ok, GdipMeasureCharacterRanges(graphics.get(), text, -1, font, layout, format, 1, &region));
    RectF bounds{};
    GdipGetRegionBounds(region, graphics.get(), &bounds);
    GdipDeleteRegion(region);
    return bounds;
  }

  GpFontFamily* family = nullptr;
  GpFont* font = nullptr;
  GpFont* underlined = nullptr;  // the same, underlined
  GpSolidFill* black = nullptr;
  GpStringFormat* format = nullptr;
  BitmapPtr target;
  GraphicsPtr graphics;
};

TEST_F(TextFixture, GlyphsAreSmoothedInGreyAndLieWithinTheMeasuredBoxWhileShapesKeepTheirSmoothing) {
  GpSolidFill* brush = nullptr;
  GdipCreateSolidFill(0xFF000000, &brush);
  RectF layout{5, 3, 0, 0};
  ASSERT_EQ(Ok, GdipDrawString(graphics.get(), u"Hello", -1, font, &layout, nullptr, brush));
  // A slanted shape beside the text, under the graphics' own smoothing (none).
  GpPath* path = nullptr;
  GdipCreatePath(FillModeAlternate, &path);
  const GpPointF triangle[] = {{80, 35}, {95, 5}, {115, 35}};
  GdipAddPathPolygon(path, triangle, 3);
  ASSERT_EQ(Ok, GdipFillPath(graphics.get(), brush, path));
  GdipDeletePath(path);
  GdipDeleteBrush(brush);
  int left = 1000, right = -1, top = 1000, bottom = -1, partial = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) {
      ARGB c = Pixel(target.get(), x, y);
      if (c == 0) continue;
      if (x >= 78) {
        EXPECT_EQ(0xFF000000u, c) << "the shape is smoothed at " << x << ", " << y;
        continue;
      }
      EXPECT_EQ(c & 0xFFFFFF, 0u) << "a coloured fringe at " << x << ", " << y;
      partial += (c >> 24) < 0xFF;
      left = std::min(left, x);
      right = std::max(right, x + 1);
      top = std::min(top, y);
      bottom = std::max(bottom, y + 1);
    }
  EXPECT_GT(partial, 10) << "the glyphs' edges are not smoothed";
  RectF box = RangeBounds(u"Hello", {0, 5}, 0);
  EXPECT_EQ(5.0f, box.X);
  EXPECT_EQ(3.0f, box.Y);
  EXPECT_GE(left, box.X);
  EXPECT_LE(right, box.X + box.Width + 1);
  EXPECT_LE(box.X + box.Width - right, 3) << "the box ends where the last glyph's advance does";
  EXPECT_GE(top, box.Y);
  EXPECT_LE(bottom, box.Y + box.Height);
  EXPECT_FLOAT_EQ(2384.0f * 16 / 2048, box.Height);
}

// The underline is the difference between the text drawn underlined and drawn plain. It runs under the
// whole line where no glyph reaches down, and leaves a gap where descenders cross it.
TEST_F(TextFixture, AnUnderlineRunsUnderTheLineAndLeavesAGapWhereDescendersCrossIt) {
  ASSERT_NE(underlined, nullptr);
  const struct Row {
    const char16_t* text;
    bool descenders;
  } rows[] = {{u"mmmm", false}, {u"gjpqy", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << (row.descenders ? "with" : "without") << " descenders");
    BitmapPtr plain = MakeBitmap(120, 40, PixelFormat32bppPARGB);
    BitmapPtr lined = MakeBitmap(120, 40, PixelFormat32bppPARGB);
    RectF layout{5, 3, 0, 0};
    ASSERT_EQ(Ok, GdipDrawString(GraphicsOn(plain.get()).get(), row.text, -1, font, &layout, nullptr, black));
    ASSERT_EQ(Ok, GdipDrawString(GraphicsOn(lined.get()).get(), row.text, -1, underlined, &layout, nullptr, black));
    const RectF box = RangeBounds(row.text, {0, static_cast<INT>(std::char_traits<char16_t>::length(row.text))}, 0);
    const int baseline = static_cast<int>(3 + 1901.0 * 16 / 2048);  // the face's cell ascent, 1901 of 2048
    int lineTop = -1;
    std::vector<int> columns;  // of the underline's top row
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 120; ++x) {
        ARGB ink = Pixel(lined.get(), x, y);
        if (ink == Pixel(plain.get(), x, y)) continue;
        EXPECT_EQ(ink, 0xFF000000u) << "at " << x << ", " << y;
        EXPECT_GE(y, baseline) << "above the baseline at " << x;
        for (int beside = std::max(0, x - 1); beside <= std::min(119, x + 1); ++beside)
          EXPECT_EQ(Pixel(plain.get(), beside, y), 0u) << "the underline touches a glyph at " << x << ", " << y;
        if (lineTop < 0) lineTop = y;
        if (y == lineTop) columns.push_back(x);
      }
    ASSERT_GE(lineTop, 0) << "no underline";
    const int width = static_cast<int>(box.Width);
    const int covered = static_cast<int>(columns.size());
    if (row.descenders) {
      EXPECT_LT(covered, width * 3 / 4) << "no gaps for the descenders";
      EXPECT_GT(covered, 0);
    } else {
      EXPECT_GE(covered, width - 1) << "the underline does not run the whole line";
    }
  }
}

// The sanitizers' allocators reserve address space of their own, far beyond any limit a test could set.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZER_ALLOCATOR 1
#endif
#endif

// The gaps are found in a coverage mask of the band and a gap beside it, which memory may not hold: the band
// is then drawn whole. Four blanks underlined at 4 pixels, stretched 15000 times downwards, ask for a mask
// of 15000 x 30000 bytes while the process may take 64 MiB more.
TEST_F(TextFixture, AnUnderlineWhoseMaskMemoryCannotHoldIsDrawnWhole) {
#ifdef SANITIZER_ALLOCATOR
  GTEST_SKIP() << "no address space limit under a sanitizer";
#endif
  GpFont* tiny = nullptr;
  ASSERT_EQ(Ok, GdipCreateFont(family, 4.0f, FontStyleUnderline, UnitPixel, &tiny));
  GpSolidFill* brush = nullptr;
  GdipCreateSolidFill(0xFF000000, &brush);
  ASSERT_EQ(Ok, GdipScaleWorldTransform(graphics.get(), 1, 15000, MatrixOrderPrepend));
  // The band lies about 4 to 5 pixels below the line's top (the face's ascent and underline position):
  // from there less 4.5 it covers the bitmap's rows.
  RectF layout{0, -4.5f, 0, 0};
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  ASSERT_GT(pages, 0);
  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_AS, &saved));
  rlimit limited = saved;
  limited.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (rlim_t{64} << 20);
  ASSERT_EQ(0, setrlimit(RLIMIT_AS, &limited));
  const GpStatus status = GdipDrawString(graphics.get(), u"    ", -1, tiny, &layout, nullptr, brush);
  setrlimit(RLIMIT_AS, &saved);
  EXPECT_EQ(Ok, status);
  EXPECT_EQ(0xFF000000u, Pixel(target.get(), 0, 20));
  EXPECT_EQ(0u, Pixel(target.get(), 5, 20));
  GdipDeleteBrush(brush);
  GdipDeleteFont(tiny);
}

// A world translation that puts the underline's band past the int range: its gaps are not looked for and
// it is drawn whole, in doubles, as cairo clips it (nothing lands on the bitmap). Each row once converted
// the band's device edges to int unchecked, which the undefined-behaviour sanitizer stops.
TEST_F(TextFixture, AnUnderlineFarOffTheIntRangeIsDrawnWhole) {
  ASSERT_NE(underlined, nullptr);
  const struct Row {
    const char* what;
    REAL dx, dy;
  } rows[] = {{"right of it", 3e9f, 0}, {"left of it", -3e9f, 0}, {"above it", 0, -3e9f}, {"below it", 0, 3e9f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    BitmapPtr bitmap = MakeBitmap(120, 40, PixelFormat32bppPARGB);
    GraphicsPtr drawn = GraphicsOn(bitmap.get());
    ASSERT_EQ(Ok, GdipTranslateWorldTransform(drawn.get(), row.dx, row.dy, MatrixOrderPrepend));
    RectF layout{5, 3, 0, 0};
    EXPECT_EQ(Ok, GdipDrawString(drawn.get(), u"gjpqy", -1, underlined, &layout, nullptr, black));
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 120; ++x) ASSERT_EQ(Pixel(bitmap.get(), x, y), 0u) << "at " << x << ", " << y;
  }
}

TEST_F(TextFixture, RangesMeasureTheirOwnCharactersAndTrailingBlanksOnlyWhenAsked) {
  RectF whole = RangeBounds(u"ab ", {0, 3}, 0);
  RectF withBlank = RangeBounds(u"ab ", {0, 3}, StringFormatFlagsMeasureTrailingSpaces);
  RectF word = RangeBounds(u"ab", {0, 2}, 0);
  EXPECT_EQ(word.Width, whole.Width);
  EXPECT_GT(withBlank.Width, word.Width);
  RectF second = RangeBounds(u"ab", {1, 1}, 0);
  RectF first = RangeBounds(u"ab", {0, 1}, 0);
  EXPECT_EQ(first.X + first.Width, second.X);
  EXPECT_EQ(word.Width, first.Width + second.Width);
  RectF empty = RangeBounds(u"ab", {1, 0}, 0);
  EXPECT_EQ(0.0f, empty.Width);
  // A second line starts one line spacing lower.
  RectF below = RangeBounds(u"a\nb", {2, 1}, 0);
  EXPECT_EQ(5.0f, below.X);
  EXPECT_FLOAT_EQ(3.0f + 2384.0f * 16 / 2048, below.Y);

  CharacterRange beyond{1, 5};
  GdipSetStringFormatMeasurableCharacterRanges(format, 1, &beyond);
  GpRegion* region = nullptr;
  GdipCreateRegion(&region);
  EXPECT_EQ(InvalidParameter,
            GdipMeasureCharacterRanges(graphics.get(), u"ab", -1, font, RectF{0, 0, 0, 0}, format, 1, &region));
  GdipDeleteRegion(region);
}

TEST_F(TextFixture, MeasureStringAgreesWithTheRanges) {
  RectF bounds{};
  INT fitted = 0, lines = 0;
  RectF layout{5, 3, 0, 0};
  ASSERT_EQ(Ok, GdipMeasureString(graphics.get(), u"Hello\nab", -1, font, &layout, nullptr, &bounds, &fitted, &lines));
  EXPECT_EQ(8, fitted);
  EXPECT_EQ(2, lines);
  EXPECT_EQ(RangeBounds(u"Hello", {0, 5}, 0).Width, bounds.Width);
}

}  // namespace
}  // namespace gdiptest
