/*
 * Records that describe pixel memory for GL. Setting, moving and releasing keep ownership with a
 * single record. The unpack state and the GLU rescaling are read from the record's layout.
 */
#include "Renderer/OpenGL/GLPixelImage.h"

#include <gl/GLU.h>

#include <utility>

namespace VL {

void DrainGLErrors() {
  // A GL without a current context answers GL_NO_ERROR; a bounded loop guards a driver that never does.
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

GLPixelImage::GLPixelImage(GLPixelImage&& other) noexcept { *this = std::move(other); }

GLPixelImage& GLPixelImage::operator=(GLPixelImage&& other) noexcept {
  if (this != &other) {
    // Frees what this record owns before taking the other's fields. Clearing the other afterwards
    // keeps it from freeing the same memory.
    Release();
    format = other.format;
    type = other.type;
    ownsData = other.ownsData;
    data = other.data;
    width = other.width;
    height = other.height;
    rowBytes = other.rowBytes;
    bytesPerPixel = other.bytesPerPixel;
    other.Clear();
  }
  return *this;
}

void GLPixelImage::Clear() {
  format = type = width = height = rowBytes = bytesPerPixel = 0;
  ownsData = false;
  data = nullptr;
}

void GLPixelImage::Set(unsigned char* pixels, int rows, int pixelBytes, int imageWidth, int imageHeight,
                       int pixelFormat, int pixelType) {
  Release();
  data = pixels;
  rowBytes = rows;
  bytesPerPixel = pixelBytes;
  width = imageWidth;
  height = imageHeight;
  format = pixelFormat;
  type = pixelType;
}

void GLPixelImage::Release() {
  if (ownsData) delete[] data;
  Clear();
}

void GLPixelImage::SetUnpacking() const {
  if (bytesPerPixel <= 0) return;
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rowBytes / bytesPerPixel);
  // The smallest power of two above the bytes left over at a row's end: 1 when rows hold whole pixels.
  int rest = rowBytes % bytesPerPixel;
  int alignment = 1;
  while (alignment <= rest) alignment *= 2;
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

GLPixelImage GLPixelImage::Rescale(int w, int h) const {
  GLPixelImage scaled;
  if (w <= 0 || h <= 0 || data == nullptr) return scaled;
  // Rows are padded up to a multiple of 4. Five pixels of 3 bytes need 15 bytes, so each row takes
  // 16.
  const int rows = (w * bytesPerPixel + 3) / 4 * 4;
  scaled.format = format;
  scaled.type = type;
  scaled.bytesPerPixel = bytesPerPixel;
  scaled.width = w;
  scaled.height = h;
  scaled.rowBytes = rows;
  scaled.data = new unsigned char[size_t(rows) * size_t(h)]();
  scaled.ownsData = true;
  SetUnpacking();
  // Matches the 4-byte padding of the copy's rows, which GLU writes according to the pack state.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gluScaleImage(GLenum(format), width, height, GLenum(type), data, w, h, GLenum(type), scaled.data);
  DrainGLErrors();
  return scaled;
}

}  // namespace VL
