// A 2D texture loaded from a pixel image and drawn as textured quads. Texture sizes are powers of two: an
// image smaller than its texture fills the top-left corner, and quads address the image in its own
// pixels. The texture made from a bitmap holds the bitmap's whole root image and a white block of 3 x 3
// texels beside or under it, one texel clear of it (the texture is made twice as high when the image
// leaves no room), from which fills are drawn in the same batch as the image's parts (GLQuadBatch.h). A
// texture grown for the block samples the image exactly as before: its coordinates scale by a power of
// two and the row under the image is transparent black, the border colour the edge was blended with.
//
// Quads go to the frame's batch while a frame is in progress (CGLQuadBatch::Current), straight to GL
// otherwise; uploads draw the pending batch first, since its quads may use the texture being loaded.
//
// Threads: the UI thread only, with the renderer's GL context current (the destructor deletes the GL name
// only when the current context knows it).
#pragma once

#include <gl/GL.h>

#include "ObjectBase/RCPtr.h"
#include "Renderer/OpenGL/GLPixelImage.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/PointT.h"

namespace VL {


// The smallest power of two not less than n: 0 for n of 0 or less, at most 16384.
int NearestPowerOfTwo(int n);

// A quad's rectangle by its edges.
struct GLQuadRect {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
};

class LGLTexture : public virtual LRefCountedObject {
 public:
  // Upload flags.
  // kWhiteTexel: the white block for fills (not with kRepeat or kMipmaps, nor when the driver takes a
  // smaller size).
  enum Flag { kNearest = 1, kRepeat = 2, kMipmaps = 4, kWhiteTexel = 8 };

  static RCPtr<LGLTexture> Create();

  // Creates the GL texture when needed and loads the image: sizes rounded up to powers of two (halved
  // while the driver refuses them), scaled to the texture with kRepeat or when the driver took a smaller
  // size. The image may be replaced by its scaled copy. Without a current context nothing is loaded.
  void Upload(GLPixelImage& image, int internalFormat, int flags, float scale);
  // Halves width and height until a proxy texture of that size is accepted or the width reaches 1; the
  // factor by which the size shrank.
  int FitProxy(float& width, float& height, int internalFormat, int format, int type);
  // The source rectangle in image pixels, drawn over the destination in the current colour (the batch's
  // in a frame).
  void DrawQuad(const GLQuadRect& source, const GLQuadRect& destination);
  // Many quads of this texture: outside a frame as one primitive, BeginQuads turning texturing on,
  // binding the texture and beginning the quads, AddQuad adding one as DrawQuad draws it, EndQuads ending
  // them and turning texturing off, with nothing but AddQuad reaching GL in between; in a frame each quad
  // joins the frame's batch. Errors are left to the next drain (uploads, lists, the ends of a frame): a
  // drain per quad cost more than the quad.
  void BeginQuads();
  void AddQuad(const GLQuadRect& source, const GLQuadRect& destination);
  void EndQuads();
  // Keeps the bitmap and loads its root image (32-bit BGRA, linear filtering, clamped). GL keeps the
  // texels in the image's own BGRA order (an unsized format, which Mesa stores as given): Mesa's
  // rasteriser has a fast path for such textures drawn texel for pixel.
  void LoadBitmap(const ConstRCPtr<LBitmap>& bitmap);
  // The texture coordinate of image pixel (x, y).
  PointT<float> TextureCoordinate(float x, float y) const;
  // Whether the white block was loaded, and the texture coordinate of its centre texel.
  bool HasWhiteTexel() const { return hasWhiteTexel_; }
  PointT<float> GetWhiteTexel() const { return whiteTexel_; }
  // Whether its texels are colours with alpha (a bitmap's, the white texture's): a plain sample of one
  // is what GL_MODULATE gives it in white.
  bool HoldsColours() const { return holdsColours_; }

  // Bitmaps are filtered linearly for their stretched parts; a quad drawn texel for pixel samples every
  // texel at its centre, where GL_NEAREST gives the same colour at a fraction of Mesa's cost. With the
  // texture bound: its filters made nearest or its own again (a texture uploaded nearest or with mipmaps
  // keeps its own).
  void SampleNearest(bool nearest);

  GLuint GetName() const { return name_; }
  float GetTextureWidth() const { return textureWidth_; }
  float GetTextureHeight() const { return textureHeight_; }
  float GetImageWidth() const { return imageWidth_; }
  float GetImageHeight() const { return imageHeight_; }

 protected:
  LGLTexture() = default;
  ~LGLTexture() override;

  // The GL name, generated when the current context does not know it, and bound.
  void Bind();
  // The white block beside or under the loaded image of width x height, where the texture has room.
  void LoadWhiteTexel(int width, int height, bool grown);

  friend RCPtr<LGLTexture> CreateWhiteTexture();

 private:
  int target_ = GL_TEXTURE_2D;
  GLuint name_ = GLuint(-1);
  float textureWidth_ = 0;
  float textureHeight_ = 0;
  float imageWidth_ = 0;
  float imageHeight_ = 0;
  float logicalWidth_ = 0;
  float logicalHeight_ = 0;
  bool hasWhiteTexel_ = false;
  bool holdsColours_ = false;
  bool linear_ = false;          // uploaded with linear filters and no mipmaps
  bool sampledNearest_ = false;  // its filters made nearest for the time being
  PointT<float> whiteTexel_;
  ConstRCPtr<LBitmap> sourceBitmap_;
};

// A new texture holding the bitmap's root image.
RCPtr<LGLTexture> CreateBitmapTexture(const ConstRCPtr<LBitmap>& bitmap);
// A new texture of 4 x 4 white texels, its white texel the middle one: fills with no bitmap's block at hand.
RCPtr<LGLTexture> CreateWhiteTexture();

}  // namespace VL

VL_CLASS_NAME(VL::LGLTexture);
