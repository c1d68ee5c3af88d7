/*
 * Holds the throw used by Array's index checks, plus explicit instantiations that match the
 * header's extern declarations, so those element types are compiled only here.
 */
#include "Utilities/Storage/Array.h"

#include <stdexcept>

namespace VL {

void ThrowInvalidSubscript() { throw std::out_of_range("invalid vector<T> subscript"); }

#define VL_ARRAY_INSTANCE(T)   \
  template class IIterable<T>; \
  template class IArray<T>;    \
  template class Array<T>;
VL_ARRAY_INSTANCE(double)
VL_ARRAY_INSTANCE(unsigned int)
VL_ARRAY_INSTANCE(WideString)
VL_ARRAY_INSTANCE(RectT<LONG>)
VL_ARRAY_INSTANCE(RectT<float>)
VL_ARRAY_INSTANCE(PointT<float>)
#undef VL_ARRAY_INSTANCE

}  // namespace VL
