// Each drawing primitive of the GDI+ layer, pixel for pixel, in the modes the framework's renderer uses
// (no anti-aliasing, nearest filtering, whole-coordinate pixel centres).
#include <functional>

#include "GdiplusTestSupport.h"

namespace gdiptest {
namespace {

// Opaque black in ARGB. Picture maps only this exact value to '#', so a blended or partly covered
// pixel prints as '?' and fails the string comparison.
constexpr ARGB kInk = 0xFF000000;

// Handles given to each case's draw function. The test loop creates them for every case and
// deletes them after draw returns, so a case must neither keep nor delete them.
struct Tools {
  GpGraphics* graphics;
  GpSolidFill* brush;
  GpPen* pen;
};

// The name labels failures through SCOPED_TRACE. The picture is compared whole with Picture's
// output: five rows of eight characters, each row ending in '\n'.
struct PictureCase {
  const char* name;
  std::function<void(const Tools&)> draw;
  const char* picture;  // 8 x 5, '#' ink
};

// Every case draws on a fresh transparent 8 x 5 bitmap with its own graphics, so a clip or
// transform set in one case never reaches the next.
const PictureCase kPictures[] = {
    {"FillRectangleI covers x .. x+w-1", [](const Tools& t) { GdipFillRectangleI(t.graphics, t.brush, 1, 1, 3, 2); },
     "........\n"
     ".###....\n"
     ".###....\n"
     "........\n"
     "........\n"},
    {"a fractional fill covers the pixels whose whole coordinates it holds",
     [](const Tools& t) { GdipFillRectangle(t.graphics, t.brush, 0.5f, 0.5f, 2.0f, 2.0f); },
     "........\n"
     ".##.....\n"
     ".##.....\n"
     "........\n"
     "........\n"},
    {"a 1-pixel DrawRectangleI outlines columns x and x+w, rows y and y+h",
     [](const Tools& t) { GdipDrawRectangleI(t.graphics, t.pen, 1, 1, 3, 2); },
     "........\n"
     ".####...\n"
     ".#..#...\n"
     ".####...\n"
     "........\n"},
    {"a horizontal line covers its start up to its end",
     [](const Tools& t) { GdipDrawLineI(t.graphics, t.pen, 1, 2, 5, 2); },
     "........\n"
     "........\n"
     ".####...\n"
     "........\n"
     "........\n"},
    {"a vertical line", [](const Tools& t) { GdipDrawLine(t.graphics, t.pen, 6.0f, 0.0f, 6.0f, 4.0f); },
     "......#.\n"
     "......#.\n"
     "......#.\n"
     "......#.\n"
     "........\n"},
    {"the clip rectangle limits a fill",
     [](const Tools& t) {
       // The clip keeps columns 2 to 4 and rows 1 to 3, so the full-bitmap fill leaves only that 3
       // x 3 block.
       GdipSetClipRectI(t.graphics, 2, 1, 3, 3, CombineModeReplace);
       GdipFillRectangleI(t.graphics, t.brush, 0, 0, 8, 5);
     },
     "........\n"
     "..###...\n"
     "..###...\n"
     "..###...\n"
     "........\n"},
    {"an intersected clip, set through a translated world",
     [](const Tools& t) {
       GdipSetClipRectI(t.graphics, 0, 0, 4, 4, CombineModeReplace);
       GdipTranslateWorldTransform(t.graphics, 2, 1, MatrixOrderPrepend);
       // Under the (2,1) translation this rectangle spans device columns 2 to 6 and rows 1 to 5.
       // Intersected with the earlier 0 to 3 square, it leaves columns 2 to 3 and rows 1 to 3, as
       // pictured.
       GdipSetClipRectI(t.graphics, 0, 0, 5, 5, CombineModeIntersect);
       // The fill is far larger than the bitmap, so only the clip decides which pixels get ink.
       GdipFillRectangleI(t.graphics, t.brush, -9, -9, 20, 20);
     },
     "........\n"
     "..##....\n"
     "..##....\n"
     "..##....\n"
     "........\n"},
    {"a clip far beyond cairo's range is clamped and still clips nothing away",
     [](const Tools& t) {
       GdipSetClipRect(t.graphics, -1e15f, -1e15f, 2e15f, 2e15f, CombineModeReplace);
       // The fill runs from row 3 past the bottom and across every column. Rows 3 and 4 coming out
       // fully inked shows the huge clip removes nothing.
       GdipFillRectangle(t.graphics, t.brush, -1e9f, 3.0f, 2e9f, 1e9f);
     },
     "........\n"
     "........\n"
     "........\n"
     "########\n"
     "########\n"},
    {"an empty clip draws nothing",
     [](const Tools& t) {
       // A clip of zero width and height lets no pixel through.
       GdipSetClipRectI(t.graphics, 3, 3, 0, 0, CombineModeReplace);
       GdipFillRectangleI(t.graphics, t.brush, 0, 0, 8, 5);
     },
     "........\n"
     "........\n"
     "........\n"
     "........\n"
     "........\n"},
    {"a reset clip draws everywhere again",
     [](const Tools& t) {
       GdipSetClipRectI(t.graphics, 3, 3, 0, 0, CombineModeReplace);
       GdipResetClip(t.graphics);
       // After the reset, the only limit is the bitmap itself. This 5 x 5 fill at (6,3) is cut to
       // columns 6 to 7 and rows 3 to 4.
       GdipFillRectangleI(t.graphics, t.brush, 6, 3, 5, 5);
     },
     "........\n"
     "........\n"
     "........\n"
     "......##\n"
     "......##\n"},
    {"the world transform moves drawing",
     [](const Tools& t) {
       // A prepended translation moves world (0,0) to device (2,1).
       GdipTranslateWorldTransform(t.graphics, 2, 1, MatrixOrderPrepend);
       GdipFillRectangleI(t.graphics, t.brush, 0, 0, 2, 2);
     },
     "........\n"
     "..##....\n"
     "..##....\n"
     "........\n"
     "........\n"},
    {"a filled closed polygon path",
     [](const Tools& t) {
       GpPath* path = nullptr;
       GdipCreatePath(FillModeAlternate, &path);
       // The fill excludes the far edges, as FillRectangleI does. Columns 1 to 4 and rows 1 to 3
       // are inked; x = 5 and y = 4 stay empty.
       const GpPointF points[] = {{1, 1}, {5, 1}, {5, 4}, {1, 4}};
       GdipAddPathPolygon(path, points, 4);
       GdipFillPath(t.graphics, t.brush, path);
       GdipDeletePath(path);
     },
     "........\n"
     ".####...\n"
     ".####...\n"
     ".####...\n"
     "........\n"},
    {"separate figures of a path are separate lines",
     [](const Tools& t) {
       GpPath* path = nullptr;
       GdipCreatePath(FillModeAlternate, &path);
       // Each line is started as its own figure, so drawing adds no joining segment between (1,4)
       // and (3,2). The picture shows that gap.
       GdipStartPathFigure(path);
       GdipAddPathLine(path, 1, 0, 1, 4);
       GdipStartPathFigure(path);
       GdipAddPathLine(path, 3, 2, 7, 2);
       GdipDrawPath(t.graphics, t.pen, path);
       GdipDeletePath(path);
     },
     ".#......\n"
     ".#......\n"
     ".#.####.\n"
     ".#......\n"
     "........\n"},
    {"a path scaled by a matrix keeps its pen width",
     [](const Tools& t) {
       GpPath* path = nullptr;
       GdipCreatePath(FillModeAlternate, &path);
       GdipAddPathLine(path, 0, 1, 3, 1);
       GpMatrix* matrix = nullptr;
       GdipCreateMatrix(&matrix);
       // The matrix moves the path's points only: the line becomes (0,2) to (6,2), inking columns
       // 0 to 5. The pen stays one pixel wide.
       GdipScaleMatrix(matrix, 2, 2, MatrixOrderPrepend);
       GdipTransformPath(path, matrix);
       GdipDrawPath(t.graphics, t.pen, path);
       GdipDeleteMatrix(matrix);
       GdipDeletePath(path);
     },
     "........\n"
     "........\n"
     "######..\n"
     "........\n"
     "........\n"},
};

TEST(GdiplusDrawing, EachPrimitiveCoversExactlyItsPixels) {
  for (const PictureCase& row : kPictures) {
    SCOPED_TRACE(row.name);
    BitmapPtr bitmap = MakeBitmap(8, 5);
    GraphicsPtr graphics = GraphicsOn(bitmap.get());
    Tools tools{graphics.get(), nullptr, nullptr};
    GdipCreateSolidFill(kInk, &tools.brush);
    // The pen is one world unit wide; with an identity world transform that is one pixel.
    GdipCreatePen1(kInk, 1.0f, UnitWorld, &tools.pen);
    row.draw(tools);
    GdipDeleteBrush(tools.brush);
    GdipDeletePen(tools.pen);
    // Comparing whole strings makes a failure print both pictures.
    EXPECT_EQ(row.picture, Picture(bitmap.get(), kInk));
  }
}

// A 2 x 2 image of four colours.
BitmapPtr Quad() {
  BitmapPtr quad = MakeBitmap(2, 2);
  GdipBitmapSetPixel(quad.get(), 0, 0, 0xFFFF0000);
  GdipBitmapSetPixel(quad.get(), 1, 0, 0xFF00FF00);
  GdipBitmapSetPixel(quad.get(), 0, 1, 0xFF0000FF);
  // The one pixel with partial alpha. The image tests expect it to arrive on a transparent target
  // unchanged.
  GdipBitmapSetPixel(quad.get(), 1, 1, 0x80FFFFFF);
  return quad;
}

// Must match the colours Quad sets; indexed [y][x].
ARGB QuadAt(int x, int y) {
  const ARGB colours[2][2] = {{0xFFFF0000, 0xFF00FF00}, {0xFF0000FF, 0x80FFFFFF}};
  return colours[y][x];
}

TEST(GdiplusDrawing, StretchedImagesRepeatEachSourcePixelNearestNeighbour) {
  BitmapPtr quad = Quad();
  BitmapPtr target = MakeBitmap(6, 4);
  GraphicsPtr graphics = GraphicsOn(target.get());
  // The 2 x 2 source fills the 4 x 4 rectangle starting at column 1, so each source pixel becomes
  // a 2 x 2 block.
  ASSERT_EQ(Ok, GdipDrawImageRectRect(graphics.get(), quad.get(), 1, 0, 4, 4, 0, 0, 2, 2, UnitPixel, nullptr, nullptr,
                                      nullptr));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      // For example, (4,3) expects QuadAt((4-1)/2, 3/2) = QuadAt(1,1). Columns 0 and 5 lie outside
      // the rectangle and stay transparent.
      ARGB expected = x < 1 || x > 4 ? 0 : QuadAt((x - 1) / 2, y / 2);
      EXPECT_EQ(expected, Pixel(target.get(), x, y)) << x << "," << y;
    }
}

TEST(GdiplusDrawing, SourceRectanglesDrawAtNaturalSize) {
  BitmapPtr quad = Quad();
  BitmapPtr target = MakeBitmap(4, 4);
  GraphicsPtr graphics = GraphicsOn(target.get());
  // Copies source column 1, rows 0 to 1, unscaled to (2,3). Its second row would land on row 4,
  // below this 4-row target.
  ASSERT_EQ(Ok, GdipDrawImagePointRectI(graphics.get(), quad.get(), 2, 3, 1, 0, 1, 2, UnitPixel));
  EXPECT_EQ(QuadAt(1, 0), Pixel(target.get(), 2, 3));
  EXPECT_EQ(0u, Pixel(target.get(), 3, 3));
  EXPECT_EQ(0u, Pixel(target.get(), 2, 2));
}

TEST(GdiplusDrawing, ShrunkImagesShowTheSourcePixelUnderEachPixelsTopLeftCorner) {
  // Nine source columns into four: destination pixel d shows source column floor(d * 9 / 4).
  BitmapPtr stripe = MakeBitmap(9, 1);
  // Each opaque source pixel carries its column index in the blue byte, so a read pixel names its
  // source column.
  for (int x = 0; x < 9; ++x) GdipBitmapSetPixel(stripe.get(), x, 0, 0xFF000000u | static_cast<ARGB>(x));
  BitmapPtr small = MakeBitmap(4, 1);
  GraphicsPtr graphics = GraphicsOn(small.get());
  ASSERT_EQ(Ok, GdipDrawImageRectI(graphics.get(), stripe.get(), 0, 0, 4, 1));
  // For example, d = 3 gives 27 / 4 = 6, so destination pixel 3 shows source column 6.
  for (int d = 0; d < 4; ++d) EXPECT_EQ(0xFF000000u | static_cast<ARGB>(d * 9 / 4), Pixel(small.get(), d, 0)) << d;
}

TEST(GdiplusDrawing, TextureBrushesTileFromTheWorldOrigin) {
  BitmapPtr quad = Quad();
  GpTexture* texture = nullptr;
  ASSERT_EQ(Ok, GdipCreateTextureIA(quad.get(), nullptr, 0, 0, 2, 2, &texture));
  // The texture keeps its own copy.
  GdipBitmapSetPixel(quad.get(), 0, 0, 0xFF123456);
  BitmapPtr target = MakeBitmap(6, 5);
  GraphicsPtr graphics = GraphicsOn(target.get());
  // Tiles are anchored at the world origin, not at the rectangle's corner. Pixel (1,1) shows
  // QuadAt(1,1), not QuadAt(0,0).
  ASSERT_EQ(Ok, GdipFillRectangleI(graphics.get(), texture, 1, 1, 5, 3));
  GdipDeleteBrush(texture);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      bool inside = x >= 1 && x < 6 && y >= 1 && y < 4;
      EXPECT_EQ(inside ? QuadAt(x % 2, y % 2) : 0u, Pixel(target.get(), x, y)) << x << "," << y;
    }
  // A source rectangle starting at column 1 with width 2 runs past the 2-pixel-wide image, so it
  // is rejected.
  EXPECT_EQ(InvalidParameter, GdipCreateTextureIA(quad.get(), nullptr, 1, 0, 2, 2, &texture));
}

TEST(GdiplusDrawing, CachedBitmapsFollowTheTranslationOnly) {
  BitmapPtr quad = Quad();
  BitmapPtr target = MakeBitmap(6, 4);
  GraphicsPtr graphics = GraphicsOn(target.get());
  GpCachedBitmap* cached = nullptr;
  ASSERT_EQ(Ok, GdipCreateCachedBitmap(quad.get(), graphics.get(), &cached));
  // The half-pixel offset and the 3x scale are both expected to have no effect on the cached draw
  // below.
  GdipSetPixelOffsetMode(graphics.get(), PixelOffsetModeHalf);
  GdipScaleWorldTransform(graphics.get(), 3, 3, MatrixOrderPrepend);
  GdipTranslateWorldTransform(graphics.get(), 2, 1, MatrixOrderAppend);
  // Only the (2,1) translation applies. The bitmap lands unscaled at (1+2, 0+1) = (3,1), covering
  // columns 3 to 4 and rows 1 to 2.
  ASSERT_EQ(Ok, GdipDrawCachedBitmap(graphics.get(), cached, 1, 0));
  GdipDeleteCachedBitmap(cached);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      bool inside = x >= 3 && x < 5 && y >= 1 && y < 3;
      EXPECT_EQ(inside ? QuadAt(x - 3, y - 1) : 0u, Pixel(target.get(), x, y)) << x << "," << y;
    }
}

TEST(GdiplusDrawing, CompositingModesBlendOrReplace) {
  BitmapPtr target = MakeBitmap(2, 1);
  GraphicsPtr graphics = GraphicsOn(target.get());
  GpSolidFill* green = nullptr;
  GpSolidFill* halfRed = nullptr;
  GdipCreateSolidFill(0xFF00FF00, &green);
  GdipCreateSolidFill(0x80FF0000, &halfRed);
  GdipFillRectangleI(graphics.get(), green, 0, 0, 2, 1);
  // Source-over with alpha 0x80 = 128/255. Red becomes 255 x 128/255 = 0x80 and green 255 x
  // 127/255 = 0x7F, giving 0xFF807F00.
  GdipFillRectangleI(graphics.get(), halfRed, 0, 0, 1, 1);
  GdipSetCompositingMode(graphics.get(), CompositingModeSourceCopy);
  // SourceCopy writes the half-transparent red unblended, so the pixel keeps exactly 0x80FF0000.
  GdipFillRectangleI(graphics.get(), halfRed, 1, 0, 1, 1);
  GdipDeleteBrush(green);
  GdipDeleteBrush(halfRed);
  EXPECT_EQ(0xFF807F00u, Pixel(target.get(), 0, 0));
  EXPECT_EQ(0x80FF0000u, Pixel(target.get(), 1, 0));
}

TEST(GdiplusDrawing, ClearFillsWithinTheClip) {
  BitmapPtr target = MakeBitmap(3, 1);
  GraphicsPtr graphics = GraphicsOn(target.get());
  // The clip keeps columns 1 to 2 only.
  GdipSetClipRectI(graphics.get(), 1, 0, 2, 1, CombineModeReplace);
  // Clear writes the colour as given, alpha included, but only inside the clip. Column 0 stays 0.
  ASSERT_EQ(Ok, GdipGraphicsClear(graphics.get(), 0x40102030));
  EXPECT_EQ(0u, Pixel(target.get(), 0, 0));
  EXPECT_EQ(0x40102030u, Pixel(target.get(), 2, 0));
  GpRectF bounds{};
  ASSERT_EQ(Ok, GdipGetClipBounds(graphics.get(), &bounds));
  // The bounds are reported in the same units as the clip rectangle that was set.
  EXPECT_EQ(1.0f, bounds.X);
  EXPECT_EQ(2.0f, bounds.Width);
}

TEST(GdiplusDrawing, MatricesMultiplyInTheAskedOrder) {
  GpMatrix* matrix = nullptr;
  GdipCreateMatrix(&matrix);
  GdipTranslateMatrix(matrix, 10, 0, MatrixOrderAppend);
  // Elements are ordered m11, m12, m21, m22, dx, dy. The appended scale doubles the translation:
  // dx = 10 x 2 = 20.
  GdipScaleMatrix(matrix, 2, 3, MatrixOrderAppend);  // after the translation: it scales it too
  REAL elements[6];
  GdipGetMatrixElements(matrix, elements);
  EXPECT_EQ(2.0f, elements[0]);
  EXPECT_EQ(3.0f, elements[3]);
  EXPECT_EQ(20.0f, elements[4]);
  // The prepended scale acts on points before the translation: m11 = 2 x 0.5 = 1, and dx stays 20.
  GdipScaleMatrix(matrix, 0.5f, 1, MatrixOrderPrepend);  // before: the translation stays
  GdipGetMatrixElements(matrix, elements);
  EXPECT_EQ(1.0f, elements[0]);
  EXPECT_EQ(20.0f, elements[4]);
  GdipDeleteMatrix(matrix);
}

}  // namespace
}  // namespace gdiptest
