// An array over a contiguous growable sequence that checks its indices: element access outside the
// array throws the standard library's range error, "invalid vector<T> subscript". New elements are
// value-initialised. InsertAt (and so Add) returns the index of the new element, not the count.
// Copies copy the elements.
#pragma once

#include <vector>

#include "Utilities/PointT.h"
#include "Utilities/RectT.h"
#include "Utilities/Storage/IArray.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

// Throws std::out_of_range("invalid vector<T> subscript").
[[noreturn]] void ThrowInvalidSubscript();

template <class T>
class Array : public IArray<T> {
 public:
  Array() = default;
  Array(const Array&) = default;
  Array& operator=(const Array&) = default;
  virtual ~Array() = default;

  int GetCount() const override { return static_cast<int>(items_.size()); }
  int SetCount(uint32_t n) override;
  int InsertItems(uint32_t index, uint32_t count) override;
  int RemoveItems(uint32_t index, uint32_t count) override;
  int InsertAt(uint32_t index, const T& value) override;

 protected:
  const T* GetAtImpl(uint32_t index) const override;
  // Throws on an empty array.
  const T* DataImpl() const override;

 private:
  std::vector<T> items_;
};

template <class T>
int Array<T>::SetCount(uint32_t n) {
  items_.resize(n);
  return GetCount();
}

template <class T>
int Array<T>::InsertItems(uint32_t index, uint32_t count) {
  if (index > items_.size()) return E_INVALIDARG;
  items_.insert(items_.begin() + index, count, T());
  return GetCount();
}

template <class T>
int Array<T>::RemoveItems(uint32_t index, uint32_t count) {
  if (index >= items_.size() || uint64_t{index} + count > items_.size()) return E_INVALIDARG;
  items_.erase(items_.begin() + index, items_.begin() + index + count);
  return GetCount();
}

template <class T>
int Array<T>::InsertAt(uint32_t index, const T& value) {
  if (index > items_.size()) return E_INVALIDARG;
  items_.insert(items_.begin() + index, value);
  return static_cast<int>(index);
}

template <class T>
const T* Array<T>::GetAtImpl(uint32_t index) const {
  if (index >= items_.size()) ThrowInvalidSubscript();
  return &items_[index];
}

template <class T>
const T* Array<T>::DataImpl() const {
  if (items_.empty()) ThrowInvalidSubscript();
  return items_.data();
}

#define VL_ARRAY_EXTERN(T)            \
  extern template class IIterable<T>; \
  extern template class IArray<T>;    \
  extern template class Array<T>;
VL_ARRAY_EXTERN(double)
VL_ARRAY_EXTERN(unsigned int)
VL_ARRAY_EXTERN(WideString)
VL_ARRAY_EXTERN(RectT<LONG>)
VL_ARRAY_EXTERN(RectT<float>)
VL_ARRAY_EXTERN(PointT<float>)
#undef VL_ARRAY_EXTERN

}  // namespace VL
