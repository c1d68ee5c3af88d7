// The byte logic shared by every BufferT instance, compiled once: the block, its size and capacity, and
// the allocate, resize and fill rules. A BufferT instance only supplies its growth granularity, its
// shrink slack and its allocator.
//
// Capacity is the requested size rounded up to a multiple of the granularity. A shrinking Resize keeps
// the block while no more than max(slack, granularity - 1) bytes would stay unused; growth past the
// capacity reallocates to exactly the rounded size. A failed allocation throws the framework's
// out-of-memory exception and leaves the buffer as it was.
#pragma once

#include "Utilities/Storage/IAllocator.h"
#include "Utilities/Storage/IBuffer.h"

namespace VL {

class BufferCore : public virtual IBuffer {
 public:
  BufferCore(const BufferCore&) = delete;
  BufferCore& operator=(const BufferCore&) = delete;

  uint32_t GetSize() const override { return size_; }
  uint32_t GetCapacity() const override { return capacity_; }
  void* GetData() const override { return block_; }
  HRESULT Fill8(uint8_t value, uint32_t offset, int32_t count) override;
  HRESULT Fill16(uint16_t value, uint32_t offset, int32_t count) override;

 protected:
  struct Policy {
    uint32_t grow;
    uint32_t slack;
    IAllocator* allocator;
  };

  BufferCore() = default;
  ~BufferCore() = default;

  // A reservation larger than `size` is taken as given, then cut back by the shrink rule of Resize.
  void Construct(uint32_t size, uint32_t capacity, bool zeroFill, const Policy& policy);
  uint32_t AllocateWith(uint32_t size, const Policy& policy);
  uint32_t ResizeWith(uint32_t size, const Policy& policy);
  void FreeWith(IAllocator* allocator);

 private:
  void* block_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;  // 0 exactly when block_ is null
};

}  // namespace VL
