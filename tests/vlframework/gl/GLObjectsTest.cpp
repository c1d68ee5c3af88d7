// Textures, pixel images and polygons of the OpenGL back end: power-of-two sizes, where an image lies in
// its texture and how quads address it, the proxy check of texture sizes, the white block of a bitmap's
// texture, and polygons filled through
// the process-wide tessellator whose vertex buffer only grows.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Renderer/OpenGL/GLPolygon.h"
#include "Renderer/OpenGL/GLRenderer.h"
#include "Renderer/OpenGL/GLTexture.h"
#include "RendererWindow.h"

namespace {

using VL::GLPixelImage;
using VL::LGLTexture;

// The rows pin NearestPowerOfTwo's contract. An exact power is kept, and anything else rounds up:
// 513 lies between 512 and 1024 and gives 1024. Anything past 16384 gives 16384, and zero or a
// negative count gives 0.
TEST(GLTexture, NearestPowerOfTwoRoundsUpToAtMost16384) {
  struct Row {
    int n;
    int expected;
  };
  const Row rows[] = {
      {1, 1}, {3, 4}, {512, 512}, {513, 1024},
      {20000, 16384},  // beyond the largest texture the search stops at 16384
      {16384, 16384}, {0, 0}, {-5, 0},
  };
  for (const Row& row : rows) EXPECT_EQ(row.expected, VL::NearestPowerOfTwo(row.n)) << row.n;
}

// A 300 x 100 BGRA image whose pixel (x, y) is (x mod 256, y, 7, 255), and a record of it.
struct Image300By100 {
  // Each pixel packs 0xFF in the top byte, x mod 256 in the next, y below that and 7 in the low
  // byte. So pixel (5, 2) is 0xFF050207, and a readback can be compared word for word.
  Image300By100() : pixels(300 * 100) {
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 300; ++x)
        pixels[size_t(y) * 300 + x] = 0xFF000007u | uint32_t(x & 0xFF) << 16 | uint32_t(y) << 8;
    // Set is given 1200 bytes per row (300 pixels of 4 bytes) and borrows the vector, so pixels
    // must outlive image. Members are built in declaration order, so pixels is filled before image
    // is set.
    image.Set(reinterpret_cast<unsigned char*>(pixels.data()), 1200, 4, 300, 100, GL_BGRA_EXT, GL_UNSIGNED_BYTE);
  }
  std::vector<uint32_t> pixels;
  GLPixelImage image;
};

// Without repeat, each side rounds up on its own: 300 to 512 and 100 to 128. The image is copied
// unscaled into the top-left corner, so a texture coordinate is the pixel position over the
// texture size: 300 / 512 = 0.5859375 and 100 / 128 = 0.78125.
TEST(GLTexture, A300By100ImageFillsTheTopLeftOfA512By128TextureAndQuadsAddressItsPixels) {
  gltest::RendererWindow window(0, 4, 4);
  window.Begin();
  Image300By100 source;
  const std::vector<uint32_t>& pixels = source.pixels;
  VL::RCPtr<LGLTexture> texture = LGLTexture::Create();
  texture->Upload(source.image, GL_RGBA8, 0, 1.0f);
  EXPECT_EQ(512.0f, texture->GetTextureWidth());
  EXPECT_EQ(128.0f, texture->GetTextureHeight());
  VL::PointT<float> corner = texture->TextureCoordinate(300, 100);
  EXPECT_EQ(0.5859375f, corner.x);
  EXPECT_EQ(0.78125f, corner.y);
  EXPECT_EQ(0.0f, texture->TextureCoordinate(0, 0).x);

  // The readback has the texture's row length of 512, not the image's 300. Source pixel (299, 99)
  // is found at 99 * 512 + 299. With 4-byte texels, a pack alignment of 4 adds no padding between
  // rows.
  std::vector<uint32_t> read(512 * 128);
  glBindTexture(GL_TEXTURE_2D, texture->GetName());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, read.data());
  EXPECT_EQ(pixels[0], read[0]);
  EXPECT_EQ(pixels[99 * 300 + 299], read[99 * 512 + 299]);
  EXPECT_EQ(pixels[50 * 300 + 123], read[50 * 512 + 123]);
  window.End();
}

// With kRepeat the image is scaled to the full 512 x 128 texture, and Upload swaps the scaled copy
// into the caller's record. A point at the source's far corner (300, 100) then addresses the
// texture's far corner (1, 1).
TEST(GLTexture, WithRepeatTheImageIsScaledToTheTextureAndQuadsSpanIt) {
  gltest::RendererWindow window(0, 4, 4);
  window.Begin();
  Image300By100 source;
  GLPixelImage& image = source.image;
  VL::RCPtr<LGLTexture> texture = LGLTexture::Create();
  texture->Upload(image, GL_RGBA8, LGLTexture::kRepeat, 1.0f);
  EXPECT_EQ(512, image.width) << "the record now holds the scaled copy";
  EXPECT_EQ(128, image.height);
  EXPECT_TRUE(image.ownsData);
  EXPECT_EQ(512.0f, texture->GetImageWidth());
  VL::PointT<float> corner = texture->TextureCoordinate(300, 100);
  EXPECT_EQ(1.0f, corner.x);
  EXPECT_EQ(1.0f, corner.y);
  window.End();
}

// The result is 1 when the first size is accepted and 2 after one refusal. A refusal halves both
// sides together, so the height of 64 becomes 32 alongside the halved width.
TEST(GLTexture, FitProxyKeepsASizeTheDriverAcceptsAndHalvesOneItRefuses) {
  gltest::RendererWindow window(0, 4, 4);
  window.Begin();
  VL::RCPtr<LGLTexture> texture = LGLTexture::Create();
  float width = 512, height = 128;
  EXPECT_EQ(1, texture->FitProxy(width, height, GL_RGBA8, GL_BGRA_EXT, GL_UNSIGNED_BYTE));
  EXPECT_EQ(512.0f, width);
  EXPECT_EQ(128.0f, height);
  GLint largest = 0;
  // The driver's own limit is read so that the refused size is refused on any driver.
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  width = float(largest) * 2;
  height = 64;
  // Twice the largest size is refused once; half of it is the largest size, which is taken.
  EXPECT_EQ(2, texture->FitProxy(width, height, GL_RGBA8, GL_BGRA_EXT, GL_UNSIGNED_BYTE));
  EXPECT_EQ(float(largest), width);
  EXPECT_EQ(32.0f, height);
  float one = 1, tall = 4096;
  EXPECT_EQ(1, texture->FitProxy(one, tall, GL_RGBA8, GL_BGRA_EXT, GL_UNSIGNED_BYTE)) << "a width of 1 is never probed";
  window.End();
}

// Each texture holds the image at its top-left and a 3 x 3 white block one clear texel away. 12 x
// 5: 12 + 1 + 3 = 16 fits beside, so the block starts at column 13. 14 x 9: 18 does not fit beside
// but 9 + 1 + 3 = 13 fits under 16, so it starts at row 10. 16 x 14: neither fits, so the height
// doubles to 32 and the block starts at row 15.
TEST(GLTexture, ABitmapsTextureHoldsAWhiteBlockBesideOrUnderTheImageGrowingWhenThereIsNoRoom) {
  struct Row {
    const char* what;
    int width, height;
    int textureWidth, textureHeight;
    int blockX, blockY;  // the block's top-left texel
    bool grown;
  };
  const Row rows[] = {
      {"beside", 12, 5, 16, 8, 13, 0, false},
      {"under", 14, 9, 16, 16, 0, 10, false},
      {"neither: twice the height", 16, 14, 16, 32, 0, 15, true},
  };
  gltest::RendererWindow window(0, 4, 4);
  window.Begin();
  for (const Row& row : rows) {
    VL::RCPtr<LGLTexture> texture = VL::CreateBitmapTexture(gltest::PatternBitmap(row.width, row.height));
    EXPECT_EQ(float(row.textureWidth), texture->GetTextureWidth()) << row.what;
    EXPECT_EQ(float(row.textureHeight), texture->GetTextureHeight()) << row.what;
    ASSERT_TRUE(texture->HasWhiteTexel()) << row.what;
    // The white texel is the centre of the block's middle texel: (13 + 1.5) / 16 = 0.90625 for the
    // first row. The expected point is parenthesised so that its comma does not split the macro's
    // arguments.
    EXPECT_EQ((VL::PointT<float>{(row.blockX + 1.5f) / row.textureWidth, (row.blockY + 1.5f) / row.textureHeight}),
              texture->GetWhiteTexel())
        << row.what;
    std::vector<uint32_t> texels(size_t(row.textureWidth) * row.textureHeight);
    glBindTexture(GL_TEXTURE_2D, texture->GetName());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    auto texel = [&](int x, int y) { return texels[size_t(y) * row.textureWidth + x]; };
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(0xFFFFFFFFu, texel(row.blockX + x, row.blockY + y)) << row.what;
    // The gap column is checked only where the image is narrower than its texture. In the third
    // row the image fills the width, so there is no such column.
    if (row.width < row.textureWidth) {
      EXPECT_NE(0xFFFFFFFFu, texel(row.width, 0)) << row.what << ": one texel clear";
    }
    if (!row.grown) {
      EXPECT_NE(0xFFFFFFFFu, texel(0, row.height)) << row.what << ": one texel clear";
    } else {
      // The row under the image is the transparent black its edge was blended with at the border.
      for (int x = 0; x < row.width; ++x) EXPECT_EQ(0u, texel(x, row.height)) << row.what;
    }
    // Pixel (3, 2) of the pattern bitmap is expected as 0xFF000040 with 8 * x and 8 * y in the
    // middle bytes. This checks that the image itself is copied unchanged at the top-left.
    EXPECT_EQ(0xFF000040u | uint32_t(8 * 3) << 16 | uint32_t(8 * 2) << 8, texel(3, 2)) << row.what;
  }
  window.End();
}

// Set borrows its bytes, and Rescale returns an owning copy with rows padded to a multiple of 4
// bytes. For example, 5 one-byte alpha pixels take 8 bytes per row. A move transfers ownership and
// leaves the source empty, and Release clears the owner's fields.
TEST(GLPixelImage, MovingHandsOverOwnedDataAndReleasingClearsEveryField) {
  gltest::RendererWindow window(0, 4, 4);
  window.Begin();
  unsigned char source[4 * 2 * 2] = {};
  GLPixelImage image;
  image.Set(source, 8, 4, 2, 2, GL_BGRA_EXT, GL_UNSIGNED_BYTE);
  EXPECT_FALSE(image.ownsData);
  GLPixelImage scaled = image.Rescale(3, 5);
  EXPECT_TRUE(scaled.ownsData);
  EXPECT_EQ(12, scaled.rowBytes) << "3 pixels of 4 bytes, already a multiple of 4";
  GLPixelImage alpha;
  unsigned char coverage[3] = {};
  alpha.Set(coverage, 3, 1, 3, 1, GL_ALPHA, GL_UNSIGNED_BYTE);
  EXPECT_EQ(8, alpha.Rescale(5, 2).rowBytes) << "5 bytes padded to 8";
  GLPixelImage moved = std::move(scaled);
  EXPECT_TRUE(moved.ownsData);
  EXPECT_EQ(nullptr, scaled.data);
  EXPECT_FALSE(scaled.ownsData);
  moved.Release();
  EXPECT_EQ(nullptr, moved.data);
  EXPECT_EQ(0, moved.width);
  window.End();
}

// The points are evenly spaced around the circle, starting at angle 0. The first point is not
// repeated at the end, so the fill closes the shape itself.
VL::PolylineT<float> Circle(int points, float cx, float cy, float radius) {
  VL::PolylineT<float> polyline;
  for (int i = 0; i < points; ++i) {
    double angle = 2 * 3.14159265358979 * i / points;
    polyline.Add({float(cx + radius * std::cos(angle)), float(cy + radius * std::sin(angle))});
  }
  return polyline;
}

// The square's edges lie on whole pixels, so a pixel is inside when its centre is: columns and
// rows 2 through 9. Every other pixel keeps the cleared black.
TEST(GLPolygon, ASquareOfFourPointsIsFilledCompletely) {
  gltest::RendererWindow window(0, 12, 12);
  VL::PolylineT<float> square;
  square.Add({2, 2});
  square.Add({10, 2});
  square.Add({10, 10});
  square.Add({2, 10});
  window.Frame([&](VL::LRenderer& r) { r.FillPolygon(square, {1, 0, 0, 1}, {0, 0}, {1, 1}, false); });
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      bool inside = x >= 2 && x < 10 && y >= 2 && y < 10;
      EXPECT_EQ(inside ? 0xFFFF0000u : 0xFF000000u, window.Pixel(x, y)) << x << "," << y;
    }
}

// A 1000-point circle leaves the shared buffer at 3000, and a later 10-point circle does not
// shrink it. At (20, 20) the later small blue circle covers the green. (20, 8) lies 12 from the
// centre, inside the green circle only, and (1, 1) lies outside both.
TEST(GLPolygon, TheSharedVertexBufferGrowsToTheLargestPolygonAndStays) {
  gltest::RendererWindow window(0, 40, 40);
  window.Frame([&](VL::LRenderer& r) {
    r.FillPolygon(Circle(1000, 20, 20, 15), {0, 1, 0, 1}, {0, 0}, {1, 1}, false);
    EXPECT_EQ(3000u, VL::CGLPolygon::GetVertexBufferSize());
    r.FillPolygon(Circle(10, 20, 20, 5), {0, 0, 1, 1}, {0, 0}, {1, 1}, false);
    EXPECT_EQ(3000u, VL::CGLPolygon::GetVertexBufferSize());
  });
  EXPECT_EQ(0xFF0000FFu, window.Pixel(20, 20));
  EXPECT_EQ(0xFF00FF00u, window.Pixel(20, 8));
  EXPECT_EQ(0xFF000000u, window.Pixel(1, 1));
}

}  // namespace
