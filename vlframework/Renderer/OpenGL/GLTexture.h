// A 2D texture loaded from a pixel image and drawn as textured quads. Texture sizes are powers of two: an
// image smaller than its texture fills the top-left corner, and quads address the image in its own
// pixels. The texture made from a bitmap holds the bitmap's whole root image.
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
  enum Flag { kNearest = 1, kRepeat = 2, kMipmaps = 4 };

  static RCPtr<LGLTexture> Create();

  // Creates the GL texture when needed and loads the image: sizes rounded up to powers of two (halved
  // while the driver refuses them), scaled to the texture with kRepeat or when the driver took a smaller
  // size. The image may be replaced by its scaled copy.
  void Upload(GLPixelImage& image, int internalFormat, int flags, float scale);
  // Halves width and height until a proxy texture of that size is accepted or the width reaches 1; the
  // factor by which the size shrank.
  int FitProxy(float& width, float& height, int internalFormat, int format, int type);
  // The source rectangle in image pixels, drawn over the destination in the current colour.
  void DrawQuad(const GLQuadRect& source, const GLQuadRect& destination);
  // Many quads of this texture as one primitive: BeginQuads turns texturing on, binds the texture and
  // begins the quads; AddQuad adds one as DrawQuad draws it; EndQuads ends them and turns texturing off.
  // Nothing but AddQuad may reach GL in between. Errors are left to the next drain (uploads, lists, the
  // ends of a frame): a drain per quad cost more than the quad.
  void BeginQuads();
  void AddQuad(const GLQuadRect& source, const GLQuadRect& destination);
  void EndQuads();
  // Keeps the bitmap and loads its root image (32-bit BGRA, linear filtering, clamped).
  void LoadBitmap(const ConstRCPtr<LBitmap>& bitmap);
  // The texture coordinate of image pixel (x, y).
  PointT<float> TextureCoordinate(float x, float y) const;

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

 private:
  int target_ = GL_TEXTURE_2D;
  GLuint name_ = GLuint(-1);
  float textureWidth_ = 0;
  float textureHeight_ = 0;
  float imageWidth_ = 0;
  float imageHeight_ = 0;
  float logicalWidth_ = 0;
  float logicalHeight_ = 0;
  ConstRCPtr<LBitmap> sourceBitmap_;
};

// A new texture holding the bitmap's root image.
RCPtr<LGLTexture> CreateBitmapTexture(const ConstRCPtr<LBitmap>& bitmap);

}  // namespace VL

VL_CLASS_NAME(VL::LGLTexture);
