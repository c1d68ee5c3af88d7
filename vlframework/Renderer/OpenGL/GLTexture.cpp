/*
 * Loads images into OpenGL 2D textures and draws them as quads. Quads go to the frame's quad batch
 * when one is current, or straight through glBegin/glEnd otherwise. Upload rounds the size up to
 * powers of two and halves it through proxy textures until the driver accepts it; it rescales the
 * image when halved or repeated, and may place a 3×3 white block beside or under the image for
 * untextured fills. TextureCoordinate maps logical source units into the part of the texture the
 * image fills. Quads are drawn by BeginQuads, any number of AddQuad, then EndQuads; with a batch
 * current only AddQuad acts.
 */
#include "Renderer/OpenGL/GLTexture.h"

#include <gl/GLU.h>

#include <algorithm>
#include <vector>

#include "Renderer/OpenGL/GLQuadBatch.h"
#include "Utilities/Graphics/Bitmap.h"

namespace VL {

namespace {

constexpr int kLargestTexture = 0x4000;

}  // namespace

// The smallest power of two at or above n, capped at 0x4000, and 0 for n <= 0. For example, 300
// gives 512 and 20000 gives 16384.
int NearestPowerOfTwo(int n) {
  if (n <= 0) return 0;
  int power = 1;
  while (power < n && power < kLargestTexture) power *= 2;
  return power;
}

RCPtr<LGLTexture> LGLTexture::Create() { return RCPtr<LGLTexture>(new LGLTexture); }

LGLTexture::~LGLTexture() {
  // The name is deleted only if GL knows it as a texture; one never bound since Bind generated it
  // is left alone.
  if (glIsTexture(name_)) {
    glDeleteTextures(1, &name_);
    DrainGLErrors();
  }
  name_ = GLuint(-1);
  textureWidth_ = textureHeight_ = imageWidth_ = imageHeight_ = logicalWidth_ = logicalHeight_ = 0;
  sourceBitmap_ = nullptr;
}

void LGLTexture::Bind() {
  // The frame's pending quads may be this texture's: they are drawn before it changes.
  if (CGLQuadBatch* batch = CGLQuadBatch::Current()) batch->Flush();
  if (!glIsTexture(name_)) glGenTextures(1, &name_);
  glBindTexture(GLenum(target_), name_);
}

// Sizes and loads the image into this texture. `scale` sets the logical size used by
// TextureCoordinate: a 200-pixel-wide image at scale 2 is 100 units wide. A 300×200 image gets a
// 512×256 texture, with the image in its top-left corner.
void LGLTexture::Upload(GLPixelImage& image, int internalFormat, int flags, float scale) {
  // A frame whose context could not be made current has no GL to load into (its proxies would refuse
  // every size, and the scaling to the smallest would run without one): the texture stays unloaded.
  if (wglGetCurrentContext() == nullptr) return;
  Bind();
  const int format = image.format;
  const int type = image.type;
  imageWidth_ = float(image.width);
  imageHeight_ = float(image.height);
  logicalWidth_ = imageWidth_ / scale;
  logicalHeight_ = imageHeight_ / scale;
  textureWidth_ = float(NearestPowerOfTwo(image.width));
  textureHeight_ = float(NearestPowerOfTwo(image.height));
  hasWhiteTexel_ = false;
  holdsColours_ = false;
  // The block is only for clamped, unmipmapped, non-empty images; repeating or mipmapping would
  // bleed it into the image.
  bool white = (flags & kWhiteTexel) && !(flags & (kRepeat | kMipmaps)) && image.width > 0 && image.height > 0;
  // The block takes four texels beside or under the image (one clear of it, three of white); without them
  // the texture grows to twice the height, where the driver allows it.
  GLint largest = 0;
  // Growth is only asked for when the block fits neither beside nor under. A 510×254 image in
  // 512×256 fails both (514 > 512, 258 > 256), so if the driver allows 512, the height becomes
  // 512.
  if (white && image.width + 4 > textureWidth_ && image.height + 4 > textureHeight_)
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  const bool grown = largest > 0 && textureHeight_ * 2 <= float(std::min(largest, kLargestTexture));
  if (grown) textureHeight_ *= 2;

  const bool nearest = flags & kNearest;
  const bool mipmaps = flags & kMipmaps;
  const GLint minFilter = nearest ? (mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST)
                                  : (mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  const GLint wrap = (flags & kRepeat) ? GL_REPEAT : GL_CLAMP;
  linear_ = !nearest && !mipmaps;
  sampledNearest_ = false;
  glTexParameteri(GLenum(target_), GL_TEXTURE_MIN_FILTER, minFilter);
  glTexParameteri(GLenum(target_), GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
  glTexParameteri(GLenum(target_), GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GLenum(target_), GL_TEXTURE_WRAP_T, wrap);
  DrainGLErrors();

  // FitProxy halves the two sizes in place and returns the factor; 1 means the requested size was
  // accepted.
  int factor = FitProxy(textureWidth_, textureHeight_, internalFormat, format, type);
  if (grown && factor > 1) {
    // Refused at the grown size: the image's own size, without the block, rather than a smaller image.
    white = false;
    textureWidth_ = float(NearestPowerOfTwo(image.width));
    textureHeight_ = float(NearestPowerOfTwo(image.height));
    factor = FitProxy(textureWidth_, textureHeight_, internalFormat, format, type);
  }
  // Allocates the storage without data; the sub-image upload below fills it.
  glTexImage2D(GLenum(target_), 0, internalFormat, GLsizei(textureWidth_), GLsizei(textureHeight_), 0, GLenum(format),
               GLenum(type), nullptr);
  DrainGLErrors();

  const int width = int(textureWidth_);
  const int height = int(textureHeight_);
  // A halved texture, or a repeating one, gets the image stretched over all of it, so that
  // wrapping tiles the image itself. From then on the image size equals the texture size, and
  // TextureCoordinate spans the whole texture.
  if ((factor > 1 || (flags & kRepeat)) && (image.width != width || image.height != height)) {
    image = image.Rescale(width, height);
    imageWidth_ = textureWidth_;
    imageHeight_ = textureHeight_;
  }
  image.SetUnpacking();
  if (mipmaps)
    gluBuild2DMipmaps(GLenum(target_), internalFormat, image.width, image.height, GLenum(format), GLenum(type),
                      image.data);
  else
    glTexSubImage2D(GLenum(target_), 0, 0, 0, image.width, image.height, GLenum(format), GLenum(type), image.data);
  // The block is loaded only at the unhalved size, where its position follows from the image's own
  // size.
  if (white && factor == 1) LoadWhiteTexel(image.width, image.height, grown && white);
  DrainGLErrors();
}

// Puts the block beside the image when it fits, leaving column `width` clear, and otherwise under
// it, leaving row `height` clear. whiteTexel_ is the block's centre: for a width of 300 in 512, x
// = 301 and u = 302.5 / 512.
void LGLTexture::LoadWhiteTexel(int width, int height, bool grown) {
  const int textureWidth = int(textureWidth_);
  int x = 0, y = 0;
  if (width + 4 <= textureWidth)
    x = width + 1;
  else if (height + 4 <= int(textureHeight_))
    y = height + 1;
  else
    return;
  static const uint32_t kWhite[9] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
  // Resets the unpacking that SetUnpacking set for the image's rows, so the 3×3 block is read
  // tightly packed.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GLenum(target_), 0, x, y, 3, 3, GL_BGRA, GL_UNSIGNED_BYTE, kWhite);
  if (grown) {
    // The row under the image is what GL_CLAMP blended its bottom edge with before the texture grew: the
    // border's transparent black.
    const int columns = std::min(width + 1, textureWidth);
    // Covers the image's columns plus the clear column beside it, but never beyond the texture.
    const std::vector<uint32_t> clear(size_t(columns), 0u);
    glTexSubImage2D(GLenum(target_), 0, 0, height, columns, 1, GL_BGRA, GL_UNSIGNED_BYTE, clear.data());
  }
  hasWhiteTexel_ = true;
  whiteTexel_ = {(float(x) + 1.5f) / textureWidth_, (float(y) + 1.5f) / textureHeight_};
}

// Only plain linear textures switch filters; the cached state skips redundant parameter calls.
void LGLTexture::SampleNearest(bool nearest) {
  if (!linear_ || sampledNearest_ == nearest) return;
  const GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(GLenum(target_), GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GLenum(target_), GL_TEXTURE_MAG_FILTER, filter);
  sampledNearest_ = nearest;
}

// Probes proxies, halving both sizes until the driver accepts them or a size reaches 1. For
// example, if 8192×8192 is refused and 4096×4096 accepted, the result is 2. A width of 1 or less
// returns 1 without any probe.
int LGLTexture::FitProxy(float& width, float& height, int internalFormat, int format, int type) {
  Bind();
  DrainGLErrors();
  int factor = 1;
  if (width <= 1) return 1;
  int probeFormat = internalFormat;
  while (height > 1) {
    glTexImage2D(GL_PROXY_TEXTURE_2D, 0, probeFormat, GLsizei(width), GLsizei(height), 0, GLenum(format),
                 GLenum(type), nullptr);
    const bool error = glGetError() != GL_NO_ERROR;
    GLint proxyWidth = 0, proxyHeight = 0, components = 0;
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &proxyWidth);
    // Drivers refuse a proxy by zeroing its size rather than by an error; either way the size is halved.
    if (!error && proxyWidth != 0) break;
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &proxyHeight);
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_COMPONENTS, &components);
    // A zeroed proxy names no format: the next probe keeps the last one.
    if (components != 0) probeFormat = components;
    // A proxy that still reports the requested size was not refused for its size, so halving would
    // not help.
    if (float(proxyWidth) == width && float(proxyHeight) == height) break;
    width /= 2;
    height /= 2;
    factor *= 2;
    if (width <= 1) break;
  }
  DrainGLErrors();
  return factor;
}

// Logical units to texture fractions. With a logical width of 100, an image width of 200 and a
// texture width of 256, x = 50 gives 0.5 × 200/256 = 0.390625.
PointT<float> LGLTexture::TextureCoordinate(float x, float y) const {
  return {x / logicalWidth_ * (imageWidth_ / textureWidth_), y / logicalHeight_ * (imageHeight_ / textureHeight_)};
}

void LGLTexture::DrawQuad(const GLQuadRect& source, const GLQuadRect& destination) {
  BeginQuads();
  AddQuad(source, destination);
  EndQuads();
}

void LGLTexture::BeginQuads() {
  if (CGLQuadBatch::Current() != nullptr) return;
  glEnable(GLenum(target_));
  glBindTexture(GLenum(target_), name_);
  // Direct drawing always samples linearly, whatever an earlier SampleNearest left.
  SampleNearest(false);
  glBegin(GL_QUADS);
}

void LGLTexture::AddQuad(const GLQuadRect& source, const GLQuadRect& destination) {
  const PointT<float> topLeft = TextureCoordinate(source.left, source.top);
  const PointT<float> bottomRight = TextureCoordinate(source.right, source.bottom);
  if (CGLQuadBatch* batch = CGLQuadBatch::Current()) {
    // The batch holds a reference to this texture until it draws the quad.
    batch->AddTexturedQuad(ConstRCPtr<LGLTexture>(this), {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y},
                           destination);
    return;
  }
  // Corners in the order top-left, bottom-left, bottom-right, top-right.
  glTexCoord2f(topLeft.x, topLeft.y);
  glVertex2f(destination.left, destination.top);
  glTexCoord2f(topLeft.x, bottomRight.y);
  glVertex2f(destination.left, destination.bottom);
  glTexCoord2f(bottomRight.x, bottomRight.y);
  glVertex2f(destination.right, destination.bottom);
  glTexCoord2f(bottomRight.x, topLeft.y);
  glVertex2f(destination.right, destination.top);
}

void LGLTexture::EndQuads() {
  if (CGLQuadBatch::Current() != nullptr) return;
  glEnd();
  glDisable(GLenum(target_));
}

void LGLTexture::LoadBitmap(const ConstRCPtr<LBitmap>& bitmap) {
  // The bitmap is kept even when null; a null bitmap leaves the texture unloaded.
  sourceBitmap_ = bitmap;
  if (!bitmap) return;
  ConstRCPtr<LBitmapData> pixels = bitmap->GetBitmapData();
  GLPixelImage image;
  image.Set(reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels->GetPixelAddress(0, 0))),
            pixels->GetRowBytes(), 4, pixels->GetWidth(), pixels->GetHeight(), GL_BGRA_EXT, GL_UNSIGNED_BYTE);
  Upload(image, GL_RGBA, kWhiteTexel, 1.0f);
  holdsColours_ = true;
}

RCPtr<LGLTexture> CreateBitmapTexture(const ConstRCPtr<LBitmap>& bitmap) {
  RCPtr<LGLTexture> texture = LGLTexture::Create();
  texture->LoadBitmap(bitmap);
  return texture;
}

// A 4×4 texture with every texel white, so its centre serves as the white texel. With flags 0,
// Upload adds no block, which is why the texel is set here.
RCPtr<LGLTexture> CreateWhiteTexture() {
  uint32_t white[16];
  std::fill(std::begin(white), std::end(white), ~0u);
  GLPixelImage image;
  image.Set(reinterpret_cast<unsigned char*>(white), 16, 4, 4, 4, GL_BGRA_EXT, GL_UNSIGNED_BYTE);
  RCPtr<LGLTexture> texture = LGLTexture::Create();
  texture->Upload(image, GL_RGBA, 0, 1.0f);
  texture->holdsColours_ = true;
  texture->hasWhiteTexel_ = true;
  texture->whiteTexel_ = {0.5f, 0.5f};
  return texture;
}

}  // namespace VL
