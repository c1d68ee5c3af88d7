// The holder of one counted reference with changing access to the pointee. It is a ConstRCPtr (same
// pointer, same attach, release and copy-on-write rules), so it passes wherever a read-only holder is
// asked for; the opposite direction, which would give write access to a read-only holder's object, is
// explicit.
#pragma once

#include "ObjectBase/ConstRCPtr.h"

namespace VL {

template <class T>
class RCPtr : public ConstRCPtr<T> {
  using Base = ConstRCPtr<T>;

 public:
  RCPtr() = default;
  RCPtr(std::nullptr_t) {}
  RCPtr(T* pointee) : Base(pointee) {}
  RCPtr(const RCPtr&) = default;
  RCPtr(RCPtr&&) noexcept = default;
  template <class U>
  RCPtr(const RCPtr<U>& other) : Base(other) {}
  template <class U>
  explicit RCPtr(const ConstRCPtr<U>& other) : Base(other) {}

  RCPtr& operator=(const RCPtr&) = default;
  RCPtr& operator=(RCPtr&&) noexcept = default;
  template <class U>
  RCPtr& operator=(const RCPtr<U>& other) {
    Base::operator=(other);
    return *this;
  }
  RCPtr& operator=(T* pointee) {
    Base::operator=(pointee);
    return *this;
  }

  T* Get() const { return this->MutablePointee(); }
  T* operator->() const { return this->MutablePointee(); }
  T& operator*() const { return *this->MutablePointee(); }
};

}  // namespace VL
