/*
 * Builds and resizes the one-byte-per-pixel images declared in the header, sizing each buffer as
 * height × rowBytes computed in 64 bits, so an oversize product fails instead of wrapping. The
 * constructor throws out-of-memory for such a product, while SetHeight reports it as E_FAIL and
 * returns before touching the image. GetPixelAddress indexes the buffer row by row and returns
 * null for negative coordinates or a byte past the end. Only the unsigned char instantiation is
 * compiled.
 */
#include "Renderer/FontRenderer/PixelBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "Utilities/Exception.h"
#include "Utilities/Storage/LBufferT.h"

namespace VL {

namespace {

// Images are far below 4 GiB; a product beyond the buffer's size range is refused, never wrapped.
bool Bytes(int height, int rowBytes, uint32_t& bytes) {
  // Negative operands count as 0. For example, height 70000 and rowBytes 70000 give 4900000000,
  // which is above 4294967295, so the result is false.
  uint64_t product = uint64_t(std::max(height, 0)) * uint64_t(std::max(rowBytes, 0));
  if (product > std::numeric_limits<uint32_t>::max()) return false;
  bytes = static_cast<uint32_t>(product);
  return true;
}

}  // namespace

template <class T>
RCPtr<LPixelBuffer<T>> LPixelBuffer<T>::Create(int width, int height, int rowBytes, const void* data) {
  return RCPtr<LPixelBuffer>(new LPixelBuffer(width, height, rowBytes, data));
}

template <class T>
LPixelBuffer<T>::LPixelBuffer(int width, int height, int rowBytes, const void* data)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), rowBytes_(std::max(rowBytes, 0)) {
  uint32_t size = 0;
  if (!Bytes(height_, rowBytes_, size)) ThrowOutOfMemory();
  // The last argument is true only when there is no data to copy over the new bytes.
  bytes_ = LByteBuffer::Create(size, 0, data == nullptr);
  if (data && size) std::memcpy(bytes_->GetData(), data, size);
}

template <class T>
HRESULT LPixelBuffer<T>::SetHeight(int height) {
  height = std::max(height, 0);
  uint32_t size = 0;
  if (!Bytes(height, rowBytes_, size)) return E_FAIL;
  uint32_t kept = bytes_->GetSize();
  try {
    bytes_->Resize(size);
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
  // Only the tail beyond the old size is zeroed. Growing from 10 rows of 16 bytes (160) to 12 rows
  // (192) fills bytes 160 to 191.
  if (size > kept) bytes_->Fill8(0, kept, static_cast<int32_t>(size - kept));
  // The height changes only after Resize has returned, so both failure paths keep the old height.
  height_ = height;
  return S_OK;
}

template <class T>
T* LPixelBuffer<T>::GetPixelAddress(int x, int y) const {
  // The byte offset is computed in 64 bits with rows rowBytes apart, so pixel (3, 2) with rowBytes
  // 16 is byte 35.
  int64_t at = int64_t(y) * rowBytes_ + x;
  if (x < 0 || y < 0 || at >= int64_t(bytes_->GetSize())) return nullptr;
  return static_cast<T*>(bytes_->GetData()) + at;
}

template class LPixelBuffer<unsigned char>;

}  // namespace VL
