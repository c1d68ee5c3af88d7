// A list of framework objects with a second, changing view over the same slots: IArray<RCPtr<T>> (this
// class's own table) beside the reading IArray<ConstRCPtr<T>> of its ConstRCPtrArray base. Count
// changes (SetCount, InsertItems, RemoveItems) are one implementation for both views; a removal out of
// range names the view it came through ("VL::RCPtrArray<...>::RemoveItem" here). Calls on an RCPtrArray
// object use the changing view; the reading view is the ConstRCPtrArray base.
#pragma once

#include "Utilities/Storage/ConstRCPtrArray.h"

namespace VL {

template <class T, uint32_t Grow = 1, uint32_t Slack = 0>
class RCPtrArray : public IArray<RCPtr<T>>, public ConstRCPtrArray<T, Grow, Slack> {
  using Base = ConstRCPtrArray<T, Grow, Slack>;
  using View = IArray<RCPtr<T>>;
  static_assert(sizeof(RCPtr<T>) == sizeof(T*) && std::is_standard_layout_v<RCPtr<T>>, "a slot is read as a holder");

 public:
  using Holder = RCPtr<T>;

  explicit RCPtrArray(uint32_t count = 0, uint32_t capacity = 0) : Base(count, capacity) {}
  RCPtrArray(const RCPtrArray& other) : View(), Base(other) {}
  RCPtrArray& operator=(const RCPtrArray& other) {
    Base::operator=(other);
    return *this;
  }
  ~RCPtrArray() override = default;

  using View::Add;
  using View::AppendArray;
  using View::Assign;
  using View::Begin;
  using View::Clear;
  using View::ElementAt;
  using View::End;
  using View::Find;
  using View::GetAt;
  using View::GetData;
  using View::GetMaxCount;
  using View::operator[];
  using View::Advance;
  using View::EndPosition;
  using View::FirstPosition;

  // One implementation for both views.
  int GetCount() const override { return Base::GetCount(); }
  int SetCount(uint32_t n) override { return Base::SetCount(n); }
  int InsertItems(uint32_t index, uint32_t added) override { return Base::InsertItems(index, added); }
  int RemoveItems(uint32_t index, uint32_t n) override { return Base::RemoveItems(index, n); }
  HRESULT Swap(uint32_t i, uint32_t j) override { return Base::Swap(i, j); }

  int InsertAt(uint32_t index, const Holder& holder) override { return Base::InsertAt(index, holder); }
  int RemoveAt(uint32_t index, Holder& out) override { return this->TakeSlot(index, out, true); }
  int RemoveItem(uint32_t index, Holder& out) { return RemoveAt(index, out); }
  int RemoveLast(Holder& out) override { return Base::RemoveLast(out); }

 protected:
  const Holder* DataImpl() const override { return reinterpret_cast<const Holder*>(Base::DataImpl()); }
};

}  // namespace VL
