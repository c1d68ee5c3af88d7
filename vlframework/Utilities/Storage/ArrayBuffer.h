// An array of plain values (trivially copyable) kept in a growable byte buffer: elements move with block
// moves, new elements are zero bytes, and indices are not checked except by RemoveAt, InsertItems and
// RemoveItems (E_INVALIDARG). InsertAt (and so Add) returns the new count.
//
// Grow and Slack count elements: capacity grows Grow elements at a time and a shrinking array keeps its
// block while no more than max(Slack, Grow - 1) elements' worth of bytes stay unused (see BufferCore).
// Align is the element alignment the storage guarantees. The fourth parameter is 1 in every use and has
// no other value.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "Utilities/RectT.h"
#include "Utilities/Storage/ArraySlots.h"
#include "Utilities/Storage/BufferT.h"
#include "Utilities/Storage/IArray.h"
#include "Utilities/Storage/SystemAllocator.h"

namespace VL {

template <class T, uint32_t Grow = 1, uint32_t Slack = 0, int Unit = 1, uint32_t Align = 8,
          IAllocator* (*Allocator)() = &GetSystemAllocator>
class ArrayBuffer : public IArray<T>, private BufferT<Grow * sizeof(T), Slack * sizeof(T), T*, Allocator> {
  static_assert(std::is_trivially_copyable_v<T>, "elements are moved as bytes");
  static_assert(Unit == 1);
  static_assert(alignof(T) <= Align && Align <= alignof(std::max_align_t), "the heap aligns blocks to max_align_t");
  using Buffer = BufferT<Grow * sizeof(T), Slack * sizeof(T), T*, Allocator>;

 public:
  ArrayBuffer() = default;
  // count zeroed elements.
  explicit ArrayBuffer(uint32_t count) : Buffer(ArrayBytes(count, sizeof(T)), 0, true) {}
  ArrayBuffer(const ArrayBuffer& other) : IArray<T>(), Buffer() { this->Assign(other); }
  ArrayBuffer& operator=(const ArrayBuffer& other) {
    this->Assign(other);
    return *this;
  }
  ~ArrayBuffer() override = default;

  using IArray<T>::GetData;

  int GetCount() const override { return static_cast<int>(this->GetSize() / sizeof(T)); }
  int SetCount(uint32_t n) override;
  int InsertItems(uint32_t index, uint32_t count) override;
  int RemoveItems(uint32_t index, uint32_t count) override;
  // E_INVALIDARG, leaving out unchanged, for an index out of range.
  int RemoveAt(uint32_t index, T& out) override;
  // The storage of n elements, kept contents, no zeroing; returns the new count.
  virtual int ResizeStorage(uint32_t n) {
    return static_cast<int>(this->Resize(ArrayBytes(n, sizeof(T))) / sizeof(T));
  }

 protected:
  const T* DataImpl() const override { return this->Data(); }
};

template <class T, uint32_t G, uint32_t S, int U, uint32_t A, IAllocator* (*Al)()>
int ArrayBuffer<T, G, S, U, A, Al>::SetCount(uint32_t n) {
  uint32_t old = static_cast<uint32_t>(GetCount());
  int result = ResizeStorage(n);
  if (result >= 0 && n > old) std::memset(static_cast<void*>(this->Data() + old), 0, size_t{n - old} * sizeof(T));
  return result;
}

template <class T, uint32_t G, uint32_t S, int U, uint32_t A, IAllocator* (*Al)()>
int ArrayBuffer<T, G, S, U, A, Al>::InsertItems(uint32_t index, uint32_t count) {
  uint32_t old = static_cast<uint32_t>(GetCount());
  if (count == 0) return static_cast<int>(old);
  if (index > old) return E_INVALIDARG;
  uint32_t total = GrownCount(old, count);
  if (index == old) return SetCount(total);
  int result = ResizeStorage(total);
  OpenArrayGap(this->Data(), sizeof(T), index, old, count);
  return result;
}

template <class T, uint32_t G, uint32_t S, int U, uint32_t A, IAllocator* (*Al)()>
int ArrayBuffer<T, G, S, U, A, Al>::RemoveItems(uint32_t index, uint32_t count) {
  uint32_t old = static_cast<uint32_t>(GetCount());
  if (count == 0) return static_cast<int>(old);
  if (uint64_t{index} + count > old) return E_INVALIDARG;
  CloseArrayGap(this->Data(), sizeof(T), index, count, old);
  return ResizeStorage(old - count);
}

template <class T, uint32_t G, uint32_t S, int U, uint32_t A, IAllocator* (*Al)()>
int ArrayBuffer<T, G, S, U, A, Al>::RemoveAt(uint32_t index, T& out) {
  if (index >= static_cast<uint32_t>(GetCount())) return E_INVALIDARG;
  out = this->Data()[index];
  return RemoveItems(index, 1);
}

#define VL_ARRAY_BUFFER_EXTERN(T, G, S)  \
  extern template class IIterable<T>; \
  extern template class IArray<T>;    \
  extern template class ArrayBuffer<T, G, S>;
VL_ARRAY_BUFFER_EXTERN(float, 1, 0)
VL_ARRAY_BUFFER_EXTERN(bool, 1, 0)
VL_ARRAY_BUFFER_EXTERN(RectT<float>, 1, 0)
#undef VL_ARRAY_BUFFER_EXTERN
extern template class ArrayBuffer<unsigned int, 1, 0>;
extern template class ArrayBuffer<double, 1, 0>;
extern template class ArrayBuffer<RectT<LONG>, 1, 0>;
extern template class ArrayBuffer<unsigned int, 4, 1600>;

}  // namespace VL
