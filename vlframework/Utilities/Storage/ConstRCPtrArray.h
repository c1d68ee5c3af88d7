// A list of framework objects: a packed buffer of raw object pointers in which every non-null slot owns
// one counted reference, seen through IArray<ConstRCPtr<T>>. A slot is exactly one holder wide, so the
// slots are read and assigned as holders: assigning a slot attaches (AddRef, and a private copy of an
// unshareable object), and removal moves the slot's reference, unchanged, into the caller's holder.
// Inserting and removing move raw pointers with block moves and never touch the counts of the moved
// objects.
//
// Grow and Slack count elements (pointers). Removing a run takes its elements out one at a time from
// the front, each removal moving the rest down before the previous object is released, so objects are
// released in index order and whoever runs during a release sees the array without it. Clear, shrinking
// SetCount and destruction remove that way.
//
// RCPtrArray adds the changing view (IArray<RCPtr<T>>) over the same slots; a removal out of range names
// the view the caller used.
#pragma once

#include <string_view>
#include <type_traits>

#include "ObjectBase/ConstRCPtr.h"
#include "Utilities/Storage/ArraySlots.h"
#include "Utilities/Storage/BufferT.h"
#include "Utilities/Storage/IArray.h"
#include "Utilities/Storage/SystemAllocator.h"

namespace VL {

// The range error of RemoveItem: "Out of Range : <arrayClass><class X,G,S>::RemoveItem : <source> :
// Line <line>".
[[noreturn]] void ThrowRemoveItemRange(std::string_view arrayClass, std::string_view typeName, uint32_t grow,
                                       uint32_t slack, std::string_view source, int line);

template <class T, uint32_t Grow = 1, uint32_t Slack = 0>
class ConstRCPtrArray : public IArray<ConstRCPtr<T>>,
                        protected BufferT<Grow * sizeof(T*), Slack * sizeof(T*), T**, &GetSystemAllocator> {
  using Buffer = BufferT<Grow * sizeof(T*), Slack * sizeof(T*), T**, &GetSystemAllocator>;
  static_assert(sizeof(ConstRCPtr<T>) == sizeof(T*) && std::is_standard_layout_v<ConstRCPtr<T>>,
                "a slot is read as a holder");

 public:
  using Holder = ConstRCPtr<T>;

  // count null slots; a larger capacity is reserved while the shrink rule lets it stay.
  explicit ConstRCPtrArray(uint32_t count = 0, uint32_t capacity = 0)
      : Buffer(ArrayBytes(count, sizeof(T*)), ArrayBytes(capacity, sizeof(T*)), true) {}
  // Copies hold their own references to the same objects.
  ConstRCPtrArray(const ConstRCPtrArray& other) : IArray<Holder>(), Buffer() { this->Assign(other); }
  ConstRCPtrArray& operator=(const ConstRCPtrArray& other) {
    this->Assign(other);
    return *this;
  }
  ~ConstRCPtrArray() override { RemoveFrom(0); }

  using IArray<Holder>::GetData;

  int GetCount() const override { return static_cast<int>(this->GetSize() / sizeof(T*)); }
  int SetCount(uint32_t n) override;
  int InsertItems(uint32_t index, uint32_t added) override;
  // Removes n elements at index one by one (see above); past the end it removes to the end, then throws.
  int RemoveItems(uint32_t index, uint32_t n) override;
  // The slot attached from holder; the index, or E_INVALIDARG for an index past the count.
  int InsertAt(uint32_t index, const Holder& holder) override;
  // Moves the slot's reference into out (releasing what out held) and removes the slot; the new count.
  // An index out of range throws the range error and changes nothing.
  int RemoveAt(uint32_t index, Holder& out) override { return TakeSlot(index, out, false); }
  int RemoveItem(uint32_t index, Holder& out) { return RemoveAt(index, out); }
  // out = the last reference, moved; the new count, or E_FAIL (out null) when empty.
  int RemoveLast(Holder& out) override;
  // Exchanges the two pointers; no count changes.
  HRESULT Swap(uint32_t i, uint32_t j) override;

 protected:
  const Holder* DataImpl() const override { return reinterpret_cast<const Holder*>(this->Data()); }
  Holder& Slot(uint32_t index) { return *reinterpret_cast<Holder*>(this->Data() + index); }
  // RemoveItem with the message of the changing view or of this one.
  int TakeSlot(uint32_t index, Holder& out, bool changingView);
  // Removes the elements from index to the end, one by one from index.
  void RemoveFrom(uint32_t index);
};

template <class T, uint32_t G, uint32_t S>
int ConstRCPtrArray<T, G, S>::SetCount(uint32_t n) {
  uint32_t count = static_cast<uint32_t>(GetCount());
  if (n < count) return RemoveItems(n, count - n);
  if (n > count) {
    this->Resize(ArrayBytes(n, sizeof(T*)));
    this->Fill8(0, count * sizeof(T*), -1);
  }
  return static_cast<int>(n);
}

template <class T, uint32_t G, uint32_t S>
int ConstRCPtrArray<T, G, S>::InsertItems(uint32_t index, uint32_t added) {
  uint32_t count = static_cast<uint32_t>(GetCount());
  if (added == 0) return static_cast<int>(count);
  if (index > count) return E_INVALIDARG;
  uint32_t total = GrownCount(count, added);
  if (index == count) return SetCount(total);
  this->Resize(ArrayBytes(total, sizeof(T*)));
  OpenArrayGap(this->Data(), sizeof(T*), index, count, added);
  return static_cast<int>(total);
}

template <class T, uint32_t G, uint32_t S>
int ConstRCPtrArray<T, G, S>::RemoveItems(uint32_t index, uint32_t n) {
  Holder removed;  // each removal releases the object removed before it
  for (uint32_t i = 0; i < n; ++i) TakeSlot(index, removed, false);
  return GetCount();
}

template <class T, uint32_t G, uint32_t S>
void ConstRCPtrArray<T, G, S>::RemoveFrom(uint32_t index) {
  Holder removed;
  // Counted afresh each time: a release may change the array.
  while (static_cast<uint32_t>(GetCount()) > index) TakeSlot(index, removed, false);
}

template <class T, uint32_t G, uint32_t S>
int ConstRCPtrArray<T, G, S>::TakeSlot(uint32_t index, Holder& out, bool changingView) {
  uint32_t count = static_cast<uint32_t>(GetCount());
  if (index >= count) {
    if (changingView) ThrowRemoveItemRange("VL::RCPtrArray", TypeName<T>::value, G, S, "vlframework\\utilities\\Storage/RCPtrArray", 177);
    ThrowRemoveItemRange("VL::ConstRCPtrArray", TypeName<T>::value, G, S, "vlframework\\utilities\\Storage/ConstRCPtrArray", 218);
  }
  out = nullptr;
  out.Swap(Slot(index));
  CloseArrayGap(this->Data(), sizeof(T*), index, 1, count);
  this->Data()[count - 1] = nullptr;  // the moved-down pointer must not count twice should Resize fail
  this->Resize((count - 1) * sizeof(T*));
  return GetCount();
}

template <class T, uint32_t G, uint32_t S>
int ConstRCPtrArray<T, G, S>::InsertAt(uint32_t index, const Holder& holder) {
  // holder may be a slot of this array, which the insertion moves; the object stays held by it.
  T* object = const_cast<T*>(holder.Get());
  int result = InsertItems(index, 1);
  if (result < 0) return result;
  Slot(index) = object;
  return static_cast<int>(index);
}

template <class T, uint32_t G, uint32_t S>
int ConstRCPtrArray<T, G, S>::RemoveLast(Holder& out) {
  out = nullptr;
  uint32_t count = static_cast<uint32_t>(GetCount());
  if (count == 0) return E_FAIL;
  out.Swap(Slot(count - 1));
  return SetCount(count - 1);
}

template <class T, uint32_t G, uint32_t S>
HRESULT ConstRCPtrArray<T, G, S>::Swap(uint32_t i, uint32_t j) {
  uint32_t count = static_cast<uint32_t>(GetCount());
  if (i >= count || j >= count) return E_INVALIDARG;
  Slot(i).Swap(Slot(j));
  return S_OK;
}

}  // namespace VL
