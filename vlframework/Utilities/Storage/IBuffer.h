// A growable byte buffer.
#pragma once

#include <cstdint>

#include <winnt.h>

namespace VL {

class IBuffer {
 public:
  virtual uint32_t GetSize() const = 0;
  // Sets the size to `size`; the contents are not kept.
  virtual uint32_t Allocate(uint32_t size) = 0;
  // Sets the size to `size`, keeping the contents up to the smaller of the two sizes.
  virtual uint32_t Resize(uint32_t size) = 0;
  // Fill `count` bytes (16-bit units) from byte `offset`; a negative count fills to the end.
  // E_INVALIDARG, changing nothing, when the range leaves the used bytes.
  virtual HRESULT Fill8(uint8_t value, uint32_t offset, int32_t count) = 0;
  virtual HRESULT Fill16(uint16_t value, uint32_t offset, int32_t count) = 0;
  virtual uint32_t GetCapacity() const = 0;
  // The first byte; null when nothing is allocated.
  virtual void* GetData() const = 0;

 protected:
  ~IBuffer() = default;
};

}  // namespace VL
