// The framework's two sorts. Sort orders a range of an array of references in place, moving raw
// pointers only (no count changes). SortIndecies leaves the source alone and fills an index array with
// the source positions of the range in sorted order; it is stable, so equal elements keep their source
// order (the control core's z and tab orders rely on it).
#pragma once

#include <algorithm>

#include "ObjectBase/ConstRCPtr.h"
#include "Utilities/Storage/IArray.h"

namespace VL::ArrayUtils {

[[noreturn]] void ThrowSortRange();
[[noreturn]] void ThrowSortIndeciesRange();

// Sorts [start, start + count) with less(a, b), called with two element holders, true when a goes
// first (a strict weak ordering). A count below 2 does nothing; a range past the end throws the range
// error before anything moves.
template <class T, class Less>
void Sort(IArray<RCPtr<T>>& array, uint32_t start, uint32_t count, Less less) {
  if (count < 2) return;
  if (uint64_t{start} + count > static_cast<uint64_t>(array.GetCount())) ThrowSortRange();
  T** first = reinterpret_cast<T**>(array.GetData() + start);
  // The comparator sees each slot, or the sort's temporary copy of one, as the holder it is.
  std::sort(first, first + count, [&less](T* const& a, T* const& b) {
    return less(reinterpret_cast<const RCPtr<T>&>(a), reinterpret_cast<const RCPtr<T>&>(b));
  });
}

// indices = start .. start + count - 1 ordered by less(i, j) on two source indices (the comparator
// holds its own reference to the source); only source.GetCount() is used here. A range past the end
// of the source throws the range error and leaves indices as it was.
template <class Source, class Less>
void SortIndecies(IArray<unsigned int>& indices, const Source& source, uint32_t start, uint32_t count, Less less) {
  if (uint64_t{start} + count > static_cast<uint64_t>(source.GetCount())) ThrowSortIndeciesRange();
  indices.SetCount(count);
  if (count == 0) return;
  unsigned int* first = indices.GetData();
  for (uint32_t k = 0; k < count; ++k) first[k] = start + k;
  if (count >= 2) {
    std::stable_sort(first, first + count,
                     [&less](const unsigned int& i, const unsigned int& j) { return less(i, j); });
  }
}

}  // namespace VL::ArrayUtils
