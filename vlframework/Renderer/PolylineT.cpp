#include "Renderer/PolylineT.h"

namespace VL {

template class PolylineT<float>;

}  // namespace VL
