// The ring of references behind every notification queue. The array's count is the ring size (Size
// slots at construction); a write index and a read index, both kept modulo the size, mark the queued
// run. A free slot is null, and one slot is always kept free, so a ring of n slots holds at most n - 1
// elements. A full ring grows by one slot inserted at the read index, so nothing is dropped and the
// order is kept (the array's growth step of Size pointers makes reallocation rare).
//
// Enqueue, Dequeue and GetCount hold the queue's critical section when it has one; all notification
// queues share one process-wide section. The other array operations take no lock.
//
// GetCount here is the number of queued elements and is not const, so that it cannot override the
// array's GetCount, which stays the ring size for the array operations (reach it as
// RCPtrArray<T, Size, Size>::GetCount).
#pragma once

#include <string_view>

#include "Utilities/CriticalSectionLock.h"
#include "Utilities/Storage/RCPtrArray.h"

namespace VL {

// The runtime error of a Dequeue from an empty queue, naming VL::RCPtrQueue<typeName,size>::Dequeue.
[[noreturn]] void ThrowDequeueEmpty(std::string_view typeName, uint32_t size);

template <class T, uint32_t Size = 256>
class RCPtrQueue : public RCPtrArray<T, Size, Size> {
  using Ring = RCPtrArray<T, Size, Size>;

 public:
  explicit RCPtrQueue(CRITICAL_SECTION* lock = nullptr) : Ring(Size, Size), lock_(lock) {}

  int GetCount();
  // Queues a new reference to element; returns 0.
  int Enqueue(const ConstRCPtr<T>& element);
  // Moves the oldest element into out (which is emptied first) and returns out. An empty queue throws
  // the runtime error and stays unchanged.
  RCPtr<T>& Dequeue(RCPtr<T>& out);

  uint32_t GetReadIndex() const { return read_; }
  uint32_t GetWriteIndex() const { return write_; }

 private:
  uint32_t RingSize() const { return static_cast<uint32_t>(Ring::GetCount()); }

  uint32_t write_ = 0;
  uint32_t read_ = 0;
  CRITICAL_SECTION* lock_;
};

template <class T, uint32_t Size>
int RCPtrQueue<T, Size>::GetCount() {
  CriticalSectionLock hold(lock_);
  uint32_t size = RingSize();
  if (size == 0) return 0;
  return static_cast<int>(write_ >= read_ ? write_ - read_ : write_ + size - read_);
}

template <class T, uint32_t Size>
int RCPtrQueue<T, Size>::Enqueue(const ConstRCPtr<T>& element) {
  CriticalSectionLock hold(lock_);
  if (RingSize() == 0) {
    this->SetCount(2);
    write_ = read_ = 0;
  }
  uint32_t size = RingSize();
  if ((write_ + 1) % size == read_) {
    // Full: the free slot goes in front of the oldest element, which moves up with everything after it.
    this->InsertItems(read_, 1);
    if (write_ > read_) ++write_;
    ++read_;
    size = RingSize();
  }
  this->Slot(write_) = element;
  write_ = (write_ + 1) % size;
  return 0;
}

template <class T, uint32_t Size>
RCPtr<T>& RCPtrQueue<T, Size>::Dequeue(RCPtr<T>& out) {
  out = nullptr;
  CriticalSectionLock hold(lock_);
  if (read_ == write_) ThrowDequeueEmpty(TypeName<T>::value, Size);
  out.Swap(this->Slot(read_));
  read_ = (read_ + 1) % RingSize();
  return out;
}

}  // namespace VL
