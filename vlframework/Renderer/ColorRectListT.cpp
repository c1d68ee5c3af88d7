#include "Renderer/ColorRectListT.h"

namespace VL {

template class ColorRectListT<float>;

}  // namespace VL
