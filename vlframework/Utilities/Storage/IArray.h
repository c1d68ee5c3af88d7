// The one interface through which the framework sees every list: value arrays (Array, ArrayBuffer),
// arrays of references (ConstRCPtrArray, RCPtrArray) and the notification ring. A class supplies
// GetCount, SetCount, InsertItems, RemoveItems and DataImpl; everything else has a default written in
// terms of those, which classes override where they can do better.
//
// Sizes of arrays (growth steps, slack) are counted in elements; bytes follow from the element size, so
// the storage of a list of references is 8 bytes per element here, twice what a 32-bit build takes.
//
// Operations that change the array return a count or an index (never negative) or a failure code
// (E_INVALIDARG for a bad index or range, E_FAIL), so callers test the sign. No array locks: an array is
// used by one thread at a time, or guarded by its owner.
#pragma once

#include <winerror.h>

#include <functional>
#include <utility>

#include "Utilities/Storage/IIterable.h"

namespace VL {

template <class T>
class IArray : public IIterable<T> {
 public:
  // n elements: new ones take the element type's default (zero for plain values, null for references).
  virtual int SetCount(uint32_t n) = 0;
  // `count` new elements at index, the ones from index on moving up; the new count or E_INVALIDARG.
  virtual int InsertItems(uint32_t index, uint32_t count) = 0;
  virtual int RemoveItems(uint32_t index, uint32_t count) = 0;
  // S_OK when the array is empty afterwards, else E_FAIL.
  virtual HRESULT Clear() { return SetCount(0) == 0 ? S_OK : E_FAIL; }
  // A copy of value at index; the InsertItems result (the new count) or its failure. value may be an
  // element of this array.
  virtual int InsertAt(uint32_t index, const T& value);
  // Copies the element to out, then removes it; the RemoveItems result.
  virtual int RemoveAt(uint32_t index, T& out);
  // Copies of other's elements after the last; the new count, or E_FAIL when the array could not grow.
  virtual int AppendArray(const IArray& other);
  virtual int Add(const T& value) { return InsertAt(static_cast<uint32_t>(this->GetCount()), value); }
  virtual int RemoveLast(T& out) { return RemoveAt(static_cast<uint32_t>(this->GetCount() - 1), out); }
  // This array becomes a copy of other; the AppendArray result.
  virtual int Assign(const IArray& other);
  // S_OK, or E_INVALIDARG (nothing changed) when either index is out of range.
  virtual HRESULT Swap(uint32_t i, uint32_t j);

  const T* GetData() const { return this->DataImpl(); }
  T* GetData() { return const_cast<T*>(this->DataImpl()); }
  const T& operator[](uint32_t index) const { return *this->GetAt(index); }
  T& operator[](uint32_t index) { return *this->GetAt(index); }

  // Index of the first element equal to value, or -1.
  int Find(const T& value) const;

 protected:
  IArray() = default;
  IArray(const IArray&) = default;
  IArray& operator=(const IArray&) = default;
  ~IArray() = default;

  static constexpr uint32_t kNotInside = 0xFFFFFFFF;
  // The index of the element at `element`, or kNotInside when it is not one of this array's.
  uint32_t IndexOf(const T* element) const;
};

template <class T>
uint32_t IArray<T>::IndexOf(const T* element) const {
  const T* first = this->FirstPosition();
  const T* end = this->EndPosition();
  std::less_equal<const T*> notAfter;
  if (!first || !notAfter(first, element) || notAfter(end, element)) return kNotInside;
  return static_cast<uint32_t>(element - first);
}

template <class T>
int IArray<T>::InsertAt(uint32_t index, const T& value) {
  // Growing may move the elements: find value again afterwards when it is one of them.
  uint32_t source = IndexOf(&value);
  int result = InsertItems(index, 1);
  if (result < 0) return result;
  const T& copy = source == kNotInside ? value : *this->GetAt(source >= index ? source + 1 : source);
  *this->GetAt(index) = copy;
  return result;
}

template <class T>
int IArray<T>::RemoveAt(uint32_t index, T& out) {
  out = *this->GetAt(index);
  return RemoveItems(index, 1);
}

template <class T>
int IArray<T>::AppendArray(const IArray& other) {
  int old = this->GetCount();
  int n = other.GetCount();
  if (n == 0) return old;
  int64_t total = int64_t{old} + n;
  if (total > this->GetMaxCount() || SetCount(static_cast<uint32_t>(total)) != total) return E_FAIL;
  T* target = GetData() + old;
  // other may be this array: its positions are taken only now that the storage has its new size.
  const T* position = other.Begin().position;
  for (int i = 0; i < n; ++i) {
    const T* current = position;
    position = other.Advance(position, 1);
    *target++ = *other.ElementAt(current);
  }
  return static_cast<int>(total);
}

template <class T>
int IArray<T>::Assign(const IArray& other) {
  if (&other == this) return this->GetCount();
  SetCount(0);
  return AppendArray(other);
}

template <class T>
HRESULT IArray<T>::Swap(uint32_t i, uint32_t j) {
  uint32_t count = static_cast<uint32_t>(this->GetCount());
  if (i >= count || j >= count) return E_INVALIDARG;
  using std::swap;
  swap(*this->GetAt(i), *this->GetAt(j));
  return S_OK;
}

template <class T>
int IArray<T>::Find(const T& value) const {
  int index = 0;
  for (const T *position = this->FirstPosition(), *end = this->EndPosition(); position != end;
       position = this->Advance(position, 1), ++index) {
    if (*this->ElementAt(position) == value) return index;
  }
  return -1;
}

}  // namespace VL
