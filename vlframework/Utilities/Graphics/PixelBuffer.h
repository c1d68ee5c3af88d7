// Read access to a rectangle of 32-bit pixels held somewhere else (a locked image): the texture upload
// reads rows through it. Slot order: GetWidth, GetHeight, GetRowBytes, GetPixelAddress (read-only form,
// which forwards to the other), GetPixelAddress.
#pragma once

#include <cstdint>

namespace VL {

class IPixelBuffer {
 public:
  virtual int32_t GetWidth() const = 0;
  virtual int32_t GetHeight() const = 0;
  virtual int32_t GetRowBytes() const = 0;
  virtual const uint32_t* GetPixelAddress(int32_t x, int32_t y) const = 0;
  virtual uint32_t* GetPixelAddress(int32_t x, int32_t y) = 0;

 protected:
  ~IPixelBuffer() = default;
};

}  // namespace VL
