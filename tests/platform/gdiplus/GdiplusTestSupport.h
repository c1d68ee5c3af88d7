// Small helpers for the GDI+ layer's pixel tests: a bitmap owned by the test and pixel reads.
#pragma once

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <memory>

namespace gdiptest {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

struct BitmapDeleter {
  void operator()(GpBitmap* bitmap) const { GdipDisposeImage(bitmap); }
};
using BitmapPtr = std::unique_ptr<GpBitmap, BitmapDeleter>;

struct GraphicsDeleter {
  void operator()(GpGraphics* graphics) const { GdipDeleteGraphics(graphics); }
};
using GraphicsPtr = std::unique_ptr<GpGraphics, GraphicsDeleter>;

inline BitmapPtr MakeBitmap(int width, int height, PixelFormat format = PixelFormat32bppARGB) {
  GpBitmap* bitmap = nullptr;
  EXPECT_EQ(Ok, GdipCreateBitmapFromScan0(width, height, 0, format, nullptr, &bitmap));
  return BitmapPtr(bitmap);
}

// A graphics on the bitmap in the modes the framework's renderer sets at each frame.
inline GraphicsPtr GraphicsOn(GpBitmap* bitmap) {
  GpGraphics* graphics = nullptr;
  EXPECT_EQ(Ok, GdipGetImageGraphicsContext(bitmap, &graphics));
  GdipSetSmoothingMode(graphics, SmoothingModeHighSpeed);
  GdipSetInterpolationMode(graphics, InterpolationModeNearestNeighbor);
  GdipSetPixelOffsetMode(graphics, PixelOffsetModeHighSpeed);
  GdipSetCompositingMode(graphics, CompositingModeSourceOver);
  return GraphicsPtr(graphics);
}

inline ARGB Pixel(GpBitmap* bitmap, int x, int y) {
  ARGB color = 0;
  EXPECT_EQ(Ok, GdipBitmapGetPixel(bitmap, x, y, &color));
  return color;
}

// The rows of the bitmap as text, one character a pixel: '.' for transparent, '#' for `ink`, '?' else.
inline std::string Picture(GpBitmap* bitmap, ARGB ink) {
  UINT width = 0, height = 0;
  GdipGetImageWidth(bitmap, &width);
  GdipGetImageHeight(bitmap, &height);
  std::string rows;
  for (UINT y = 0; y < height; ++y) {
    for (UINT x = 0; x < width; ++x) {
      ARGB c = Pixel(bitmap, static_cast<int>(x), static_cast<int>(y));
      rows += c == 0 ? '.' : c == ink ? '#' : '?';
    }
    rows += '\n';
  }
  return rows;
}

}  // namespace gdiptest
