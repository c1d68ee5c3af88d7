// The holder of one counted reference to a framework object, with read-only access to it.
//
// Attaching (every construction and assignment that stores a pointer) adds a reference and, when the
// pointee is marked unshareable, gives this holder a private copy (Unshare): an unshareable object is
// never held twice. Assignment takes the new reference before giving back the old one. Conversion from a
// holder of another class is the derived-to-base conversion where there is one, else a dynamic cast that
// yields null on a class mismatch. A holder is one pointer wide and is used by one thread at a time.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ObjectBase/RefCountedObject.h"

namespace VL {

// The logic error of an Unshare whose copy is null or not of the held class.
[[noreturn]] void ThrowUnshareFailed(std::string_view typeName);

template <class T>
class ConstRCPtr {
 public:
  ConstRCPtr() = default;
  ConstRCPtr(std::nullptr_t) {}
  ConstRCPtr(T* pointee) : p_(pointee) { Attach(); }
  ConstRCPtr(const ConstRCPtr& other) : p_(other.p_) { Attach(); }
  ConstRCPtr(ConstRCPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
  ConstRCPtr(const ConstRCPtr<U>& other) : p_(Convert(other.Get())) {
    Attach();
  }
  ~ConstRCPtr() {
    if (p_) p_->Release();
  }

  ConstRCPtr& operator=(const ConstRCPtr& other) {
    if (p_ != other.p_) ConstRCPtr(other).Swap(*this);
    return *this;
  }
  ConstRCPtr& operator=(ConstRCPtr&& other) noexcept {
    ConstRCPtr(std::move(other)).Swap(*this);
    return *this;
  }
  template <class U>
  ConstRCPtr& operator=(const ConstRCPtr<U>& other) {
    ConstRCPtr(other).Swap(*this);
    return *this;
  }
  ConstRCPtr& operator=(T* pointee) {
    if (p_ != pointee) ConstRCPtr(pointee).Swap(*this);
    return *this;
  }

  const T* Get() const { return p_; }
  const T* operator->() const { return p_; }
  const T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  template <class U>
  bool operator==(const ConstRCPtr<U>& other) const {
    return p_ == other.Get();
  }
  bool operator==(std::nullptr_t) const { return p_ == nullptr; }

  void Swap(ConstRCPtr& other) noexcept { std::swap(p_, other.p_); }

  // Replaces a pointee that another holder shares by a private copy (the pointee's CreateCopy).
  void Unshare();

 protected:
  T* MutablePointee() const { return p_; }

 private:
  template <class U>
  static T* Convert(const U* source) {
    if constexpr (std::is_convertible_v<U*, T*>) {
      return const_cast<U*>(source);
    } else {
      return dynamic_cast<T*>(const_cast<U*>(source));
    }
  }

  void Attach() {
    if (!p_) return;
    p_->AddRef();
    if (p_->IsShareable()) return;
    try {
      Unshare();
    } catch (...) {
      // A holder whose construction fails is never destroyed: give back the reference taken above.
      if (T* held = std::exchange(p_, nullptr)) held->Release();
      throw;
    }
  }

  T* p_ = nullptr;
};

template <class T>
void ConstRCPtr<T>::Unshare() {
  if (!p_ || p_->GetRefCount() <= 1) return;
  ConstRCPtr copy(p_->CreateCopy());  // a fresh, shareable object: attaching it copies nothing
  Swap(copy);
  if (!p_) ThrowUnshareFailed(TypeName<T>::value);
}

}  // namespace VL

// Unshare needs the result type of CreateCopy; RCPtr.h includes this header first.
#include "ObjectBase/RCPtr.h"
