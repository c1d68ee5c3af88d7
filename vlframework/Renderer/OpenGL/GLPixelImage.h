// Memory to be loaded into a texture: its first pixel, row distance, pixel size, extent and GL format and
// type. A record refers to the caller's memory, or owns memory it allocated (a rescaled copy), which it
// frees when released, overwritten or destroyed. Moving a record hands the ownership over.
//
// Threads: the UI thread only; Rescale needs the renderer's GL context current.
#pragma once

#include <gl/GL.h>

namespace VL {

struct GLPixelImage {
  GLPixelImage() = default;
  GLPixelImage(GLPixelImage&& other) noexcept;
  GLPixelImage& operator=(GLPixelImage&& other) noexcept;
  GLPixelImage(const GLPixelImage&) = delete;
  GLPixelImage& operator=(const GLPixelImage&) = delete;
  ~GLPixelImage() { Release(); }

  // Every field 0, without freeing (the data is not this record's any more).
  void Clear();
  // Refers to the caller's memory without owning it, after freeing owned data.
  void Set(unsigned char* pixels, int rowBytes, int pixelBytes, int imageWidth, int imageHeight, int pixelFormat,
           int pixelType);
  // Frees owned data and clears every field.
  void Release();
  // An owned copy scaled to w x h by GLU, rows padded to 4 bytes.
  GLPixelImage Rescale(int w, int h) const;
  // The unpacking state that reads this record's rows: row length in pixels and row alignment.
  void SetUnpacking() const;

  int format = 0;
  int type = 0;
  bool ownsData = false;
  unsigned char* data = nullptr;
  int width = 0;
  int height = 0;
  int rowBytes = 0;
  int bytesPerPixel = 0;
};

// Discards every pending GL error: GL errors are never reported by the renderer.
void DrainGLErrors();

}  // namespace VL
