/*
 * Explicit instantiations of the byte-buffer arrays, and of the interfaces they rest on, for the
 * element types declared extern in the header. The last one grows four elements at a time and
 * keeps its block while up to 1600 elements' bytes go unused.
 */
#include "Utilities/Storage/ArrayBuffer.h"

namespace VL {

template class IIterable<float>;
template class IArray<float>;
template class IIterable<bool>;
template class IArray<bool>;
template class IIterable<RectT<float>>;
template class IArray<RectT<float>>;

template class ArrayBuffer<unsigned int, 1, 0>;
template class ArrayBuffer<float, 1, 0>;
template class ArrayBuffer<double, 1, 0>;
template class ArrayBuffer<bool, 1, 0>;
template class ArrayBuffer<RectT<LONG>, 1, 0>;
template class ArrayBuffer<RectT<float>, 1, 0>;
template class ArrayBuffer<unsigned int, 4, 1600>;

}  // namespace VL
