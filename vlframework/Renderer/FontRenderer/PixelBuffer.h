// An image of one byte per pixel in a reference-counted buffer: a glyph's coverage, or a glyph atlas that
// grows by rows. Rows are rowBytes apart, the first row first.
//
// Threads: the UI thread only.
#pragma once

#include <winerror.h>

#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/LIBuffer.h"

namespace VL {

template <class T>
class LPixelBuffer : public virtual LRefCountedObject {
 public:
  // With data, a copy of height × rowBytes bytes of it; without, a zero-filled image. Negative sizes count
  // as 0.
  static RCPtr<LPixelBuffer> Create(int width, int height, int rowBytes, const void* data = nullptr);

  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetRowBytes() const { return rowBytes_; }
  // Resizes to height rows: the rows kept are unchanged, the rows added are zero. 0, or E_FAIL when no
  // buffer is obtained for a height that is not 0 (the image is then unchanged).
  HRESULT SetHeight(int height);
  // The address of pixel (x, y), or null when that byte lies outside the buffer.
  T* GetPixelAddress(int x, int y) const;

 private:
  LPixelBuffer(int width, int height, int rowBytes, const void* data);
  ~LPixelBuffer() override = default;

  int width_;
  int height_;
  int rowBytes_;
  RCPtr<LIBuffer> bytes_;
};

extern template class LPixelBuffer<unsigned char>;

}  // namespace VL

VL_TYPE_NAME(VL::LPixelBuffer<unsigned char>, "class VL::LPixelBuffer<unsigned char>");
