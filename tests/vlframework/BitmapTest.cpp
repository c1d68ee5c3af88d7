// Bitmaps: loading from resources and files into the cache, sub-bitmaps, pixels, colorizing and filled
// bitmaps. The program carries the resource "TARVIX_PNG" of type "GDIPLUS" (images/Tarvix.png: red =
// 40 x column, green = 60 x row, blue 200, opaque but for the bottom-right pixel) and an empty "EMPTY_PNG".
#include <gtest/gtest.h>

#include <string>

#include "ErrorText.h"
#include "MachineFiles.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Graphics/BitmapCache.h"

namespace {

using VL::ConstRCPtr;
using VL::LBitmap;
using VL::LColorizer;
using VL::WideString;

// Reads the whole file in binary, 4096 bytes at a time; a file that cannot be opened gives an
// empty string.
std::string ReadHostFile(const char* path) {
  std::string bytes;
  if (FILE* f = std::fopen(path, "rb")) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) bytes.append(chunk, n);
    std::fclose(f);
  }
  return bytes;
}

// Expected ARGB of the test image: alpha 0xFF, except 0x80 at (5,3), red 40x, green 60y, blue 200.
// Example: (3,2) gives 0xFF7878C8.
uint32_t TarvixAt(int x, int y) {
  return ((x == 5 && y == 3) ? 0x80000000u : 0xFF000000u) | (uint32_t(40 * x) << 16) | (uint32_t(60 * y) << 8) | 200;
}

// Both helpers build colorizers for ApplyColorizer and CreateColorizedBitmap; Gradient passes
// `from` and `to` as its two colours.
ConstRCPtr<LColorizer> Solid(const Color& colour) {
  return VL::RCPtr<LColorizer>(LColorizer::Create(u"Solid", LColorizer::kSolid, colour, {0, 0, 0, 0}, 0, 0, 0, 0));
}

ConstRCPtr<LColorizer> Gradient(const Color& from, const Color& to) {
  return VL::RCPtr<LColorizer>(LColorizer::Create(u"Gradient", LColorizer::kLinearGradient, from, to, 0, 0, 1, 1));
}

using vltest::ErrorText;

// The cache key is the name upper-cased, so another case returns the same object. A read at x = 6
// on a 6-wide image answers transparent black. A failed load leaves no cache entry.
TEST(BitmapTest, ResourceNamesLoadTheGdiplusResourceAndHitTheCacheWhateverTheirCase) {
  ConstRCPtr<LBitmap> bitmap = LBitmap::Load(u"::Tarvix.png");
  ASSERT_TRUE(bitmap);
  EXPECT_EQ((VL::RectT<LONG>{0, 0, 6, 4}), bitmap->GetRegion());
  EXPECT_EQ(WideString(u"::TARVIX.PNG"), bitmap->GetKey());
  EXPECT_EQ(bitmap.Get(), LBitmap::Load(u"::tarvix.PNG").Get());
  EXPECT_EQ(TarvixAt(3, 2), bitmap->GetPixel(3, 2).ToARGB());
  EXPECT_EQ(TarvixAt(5, 3), bitmap->GetPixel(5, 3).ToARGB()) << "alpha stays straight";
  EXPECT_EQ((Color{0, 0, 0, 0}), bitmap->GetPixel(6, 0));
  EXPECT_FALSE(LBitmap::Load(u"::Missing.png"));
  EXPECT_FALSE(LBitmap::Load(u"::Empty.png")) << "an empty resource decodes to nothing";
  EXPECT_EQ(0u, VL::GetBitmapCache().count(u"::MISSING.PNG"));
}

// The entry lives only while an outside reference holds the bitmap. When `bitmap` leaves scope the
// count drops to 0, and the next Load decodes and caches again.
TEST(BitmapTest, TheCacheEntryLeavesWithTheLastOutsideReference) {
  const LBitmap* first = nullptr;
  {
    ConstRCPtr<LBitmap> bitmap = LBitmap::Load(u"::Tarvix.png");
    first = bitmap.Get();
    ASSERT_EQ(1u, VL::GetBitmapCache().count(u"::TARVIX.PNG"));
    EXPECT_EQ(1, bitmap->GetInternalRefCount());
  }
  EXPECT_EQ(0u, VL::GetBitmapCache().count(u"::TARVIX.PNG"));
  ConstRCPtr<LBitmap> again = LBitmap::Load(u"::Tarvix.png");
  ASSERT_TRUE(again);
  EXPECT_EQ(1u, VL::GetBitmapCache().count(u"::TARVIX.PNG"));
  (void)first;  // a new object may reuse the old address; the cache count says it was decoded again
}

// A failed file load is not cached, so once the file is written the same name decodes it. A path
// in another case finds the same entry.
TEST(BitmapTest, AMissingFileIsNotCachedAndLoadsOnceItExists) {
  const WideString name(u"C:\\Skins\\Later.png");
  EXPECT_FALSE(LBitmap::Load(name));
  EXPECT_TRUE(VL::GetBitmapCache().empty() || VL::GetBitmapCache().count(u"C:\\SKINS\\LATER.PNG") == 0);
  vltest::MakeFile(u"C:\\Skins\\Later.png", ReadHostFile(TARVIX_PNG_FILE));
  ConstRCPtr<LBitmap> bitmap = LBitmap::Load(name);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap.Get(), LBitmap::Load(u"c:\\skins\\LATER.png").Get());
  EXPECT_EQ(TarvixAt(1, 1), bitmap->GetPixel(1, 1).ToARGB());
}

// Zero size means the whole root. Regions nest: middle at (1,1) plus inner at (2,1) gives (3,2) in
// the root. Every sub-bitmap shares the root's image and handle and has no name.
TEST(BitmapTest, SubBitmapsAreRegionsOfTheirRootImage) {
  ConstRCPtr<LBitmap> root = LBitmap::Load(u"::Tarvix.png");
  ASSERT_TRUE(root);
  ConstRCPtr<LBitmap> whole = root->CreateSubBitmap(0, 0, 0, 0);
  EXPECT_EQ((VL::RectT<LONG>{0, 0, 6, 4}), whole->GetRegion());
  ConstRCPtr<LBitmap> middle = root->CreateSubBitmap(1, 1, 4, 2);
  ConstRCPtr<LBitmap> inner = middle->CreateSubBitmap(2, 1, 1, 1);
  EXPECT_EQ((VL::RectT<LONG>{3, 2, 1, 1}), inner->GetRegion());
  EXPECT_EQ(root.Get(), inner->GetSource().Get());
  EXPECT_EQ(root->GetNativeImage(), inner->GetNativeImage());
  EXPECT_EQ(LBitmap::GetHandle(root), LBitmap::GetHandle(inner));
  EXPECT_TRUE(inner->GetName().IsEmpty());
  EXPECT_EQ(TarvixAt(3, 2), inner->GetPixel(0, 0).ToARGB());
  // Data of a sub-bitmap covers the whole root.
  ConstRCPtr<VL::LBitmapData> data = inner->GetBitmapData();
  EXPECT_EQ(6, data->GetWidth());
  EXPECT_EQ(4, data->GetHeight());
  EXPECT_EQ(TarvixAt(4, 3), *data->GetPixelAddress(4, 3));
  EXPECT_EQ(PixelFormat32bppARGB, data->GetPixelFormat());
  // The copy is a root of its own with a private image.
  ConstRCPtr<LBitmap> copy = middle->CopyRegion();
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy->GetSource());
  EXPECT_EQ((VL::RectT<LONG>{0, 0, 4, 2}), copy->GetRegion());
  EXPECT_NE(LBitmap::GetHandle(root), LBitmap::GetHandle(copy));
  EXPECT_EQ(TarvixAt(1, 1), copy->GetPixel(0, 0).ToARGB());
  // Offsets from a skin may sit at the end of the 32-bit range: a region there, and any pixel read
  // through it, lies off the image.
  ConstRCPtr<LBitmap> far = middle->CreateSubBitmap(2147483647, 2147483647, 2147483647, 1);
  EXPECT_EQ((VL::RectT<LONG>{2147483647, 2147483647, 2147483647, 1}), far->GetRegion());
  EXPECT_EQ(0u, far->GetPixel(2147483646, 0).ToARGB());
  EXPECT_EQ(0u, middle->GetPixel(2147483647, -2147483647 - 1).ToARGB());
  // Constructing LBitmapData with the root as both arguments throws a domain error.
  EXPECT_EQ("Domain Error : VL::LBitmapData::LBitmapData : Utilities\\Graphics\\Bitmap : Line 478",
            ErrorText([&] { ConstRCPtr<VL::LBitmapData>(new VL::LBitmapData(root, root)); }));
}

// Each row starts from opaque white, then sets the right pixel half-transparent and colours blue
// with the row's alphaMod; only red, green and blue change.
TEST(BitmapTest, ColorizingBlendsTheColourInAndKeepsAlpha) {
  struct Row {
    const char* name;
    float alphaMod;
    uint32_t white;  // what an opaque white pixel becomes
    uint32_t half;   // what a half-transparent white pixel becomes
  };
  const Row rows[] = {
      {"half", 0.5f, 0xFF8080FF, 0x808080FF},  // 255 x 0.5 + 0.5 = 128 for red and green, blue stays 255
      {"none", 0.0f, 0xFFFFFFFF, 0x80FFFFFF},  // no change
      {"full", 1.0f, 0xFF0000FF, 0x800000FF},  // the colour's red, green and blue
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ConstRCPtr<LBitmap> bitmap = LBitmap::CreateFilledBitmap({2, 1}, {1, 1, 1, 1});
    // Shares the native image, so it reads the right pixel as colorizing leaves it.
    ConstRCPtr<LBitmap> half = bitmap->CreateSubBitmap(1, 0, 1, 1);
    LBitmap::ApplyColorizer(bitmap, Solid({1, 1, 1, 0.5f}), 1.0f);  // left alone at c = 0.5 on white
    // Written straight through GDI+ to give a white pixel with alpha 0x80, which the results keep.
    Gdiplus::DllExports::GdipBitmapSetPixel(bitmap->GetNativeImage(), 1, 0, 0x80FFFFFF);
    LBitmap::ApplyColorizer(bitmap, Solid({0, 0, 1, 1}), row.alphaMod);
    EXPECT_EQ(row.white, bitmap->GetPixel(0, 0).ToARGB());
    EXPECT_EQ(row.half, half->GetPixel(0, 0).ToARGB());
  }
}

// Equal gradient colours behave as solid: blue at 0.5 on white gives 0xFF8080FF, as in the solid
// "half" row.
TEST(BitmapTest, AGradientOfOneColourIsSolidAndOfTwoIsNotSupported) {
  ConstRCPtr<LBitmap> bitmap = LBitmap::CreateFilledBitmap({1, 1}, {1, 1, 1, 1});
  LBitmap::ApplyColorizer(bitmap, Gradient({0, 0, 1, 1}, {0, 0, 1, 1}), 0.5f);
  EXPECT_EQ(0xFF8080FFu, bitmap->GetPixel(0, 0).ToARGB());
  ConstRCPtr<LBitmap> filled = LBitmap::CreateColorizedBitmap(Gradient({1, 0, 0, 1}, {1, 0, 0, 1}), 0.5f, {2, 2});
  EXPECT_EQ(0x80FF0000u, filled->GetPixel(1, 1).ToARGB());

  const std::string gradient =
      "Domain Error : VL::LBitmap::CreateGradientFilledBitmap : Utilities\\Graphics\\Bitmap : Line 355";
  // Differing colours reach CreateGradientFilledBitmap and throw its domain error, from both
  // ApplyColorizer and CreateColorizedBitmap.
  EXPECT_EQ(gradient, ErrorText([&] { LBitmap::ApplyColorizer(bitmap, Gradient({0, 0, 1, 1}, {1, 0, 0, 1}), 1); }));
  EXPECT_EQ(gradient, ErrorText([&] {
              LBitmap::CreateColorizedBitmap(Gradient({0, 0, 1, 1}, {1, 0, 0, 1}), 1, {2, 2});
            }));
  // A null bitmap or null colorizer is a runtime error; a bitmap passed as its own last argument
  // is a domain error; a zero width is a runtime error.
  EXPECT_EQ("Runtime Error : VL::LBitmap::ApplyColorizer : Utilities\\Graphics\\Bitmap : Line 367", ErrorText([&] {
              LBitmap::ApplyColorizer(nullptr, Solid({0, 0, 0, 1}), 1);
            }));
  EXPECT_EQ("Runtime Error : VL::LBitmap::ApplyColorizer : Utilities\\Graphics\\Bitmap : Line 367",
            ErrorText([&] { LBitmap::ApplyColorizer(bitmap, nullptr, 1); }));
  EXPECT_EQ("Domain Error : VL::LBitmap::ApplyColorizer : Utilities\\Graphics\\Bitmap : Line 433", ErrorText([&] {
              LBitmap::ApplyColorizer(bitmap, Solid({0, 0, 0, 1}), 1, bitmap);
            }));
  EXPECT_EQ("Runtime Error : VL::LBitmap::CreateColorizedBitmap : Utilities\\Graphics\\Bitmap : Line 291", ErrorText([&] {
              LBitmap::CreateColorizedBitmap(Solid({0, 0, 0, 1}), 1, {0, 5});
            }));
}

// Red at full alpha lands as 0xFFFF0000 in all six pixels, and the bitmap has no name.
TEST(BitmapTest, FilledBitmapsHoldOneColourInEveryPixel) {
  ConstRCPtr<LBitmap> bitmap = LBitmap::CreateFilledBitmap({2, 3}, {1, 0, 0, 1});
  EXPECT_EQ((VL::RectT<LONG>{0, 0, 2, 3}), bitmap->GetRegion());
  EXPECT_TRUE(bitmap->GetName().IsEmpty());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(0xFFFF0000u, bitmap->GetPixel(x, y).ToARGB());
  EXPECT_EQ("Runtime Error : VL::LBitmap::CreateFilledBitmap : Utilities\\Graphics\\Bitmap : Line 320", ErrorText([&] {
              LBitmap::CreateFilledBitmap({0, 10}, {1, 0, 0, 1});
            }));
  // 32768 x 32768 pixels at 4 bytes is 4 GiB, and the call throws std::bad_alloc.
  EXPECT_THROW(LBitmap::CreateFilledBitmap({1 << 15, 1 << 15}, {1, 0, 0, 1}), std::bad_alloc);
}

}  // namespace
