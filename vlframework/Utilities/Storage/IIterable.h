// The walking half of the framework's array interface (see IArray.h): counting, positions and element
// access. A position is the address of an element, one past the last element, or null for an empty
// array; positions of one array compare as pointers.
//
// Operations that come in a reading and a changing form (ElementAt, GetAt, GetData) are one protected
// virtual (…Impl, the reading form) behind two public forwarders, so an array class overrides one
// function and both forms follow it. Counts are int (never above GetMaxCount), indices unsigned 32-bit:
// an index of -1 is simply out of range.
#pragma once

#include <cstdint>

namespace VL {

template <class T>
class IIterable {
 public:
  struct Iterator {
    const IIterable* container;
    const T* position;
  };

  virtual int GetCount() const = 0;
  virtual int GetMaxCount() const { return 0x7FFFFFFF; }
  virtual Iterator Begin() const { return Iterator{this, FirstPosition()}; }
  virtual Iterator End() const { return Iterator{this, EndPosition()}; }

  const T* ElementAt(const T* position) const { return ElementAtImpl(position); }
  T* ElementAt(const T* position) { return const_cast<T*>(ElementAtImpl(position)); }
  const T* GetAt(uint32_t index) const { return GetAtImpl(index); }
  T* GetAt(uint32_t index) { return const_cast<T*>(GetAtImpl(index)); }

  // position + n elements, kept within FirstPosition()..EndPosition().
  virtual const T* Advance(const T* position, int n) const;
  virtual const T* FirstPosition() const { return GetCount() == 0 ? nullptr : DataImpl(); }
  virtual const T* EndPosition() const { return GetCount() == 0 ? nullptr : DataImpl() + GetCount(); }

 protected:
  IIterable() = default;
  IIterable(const IIterable&) = default;
  IIterable& operator=(const IIterable&) = default;
  ~IIterable() = default;

  virtual const T* ElementAtImpl(const T* position) const { return position; }
  // Unchecked by default.
  virtual const T* GetAtImpl(uint32_t index) const { return DataImpl() + index; }
  // The first element; what an empty array answers is the class's choice.
  virtual const T* DataImpl() const = 0;
};

template <class T>
const T* IIterable<T>::Advance(const T* position, int n) const {
  const T* first = FirstPosition();
  if (!first) return nullptr;
  int64_t index = position ? position - first : 0;
  index += n;
  int count = GetCount();
  if (index < 0) index = 0;
  if (index > count) index = count;
  return first + index;
}

}  // namespace VL
