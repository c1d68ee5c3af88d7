/*
 * Explicitly instantiates the pair type that the header declares extern, so it is compiled only
 * here.
 */
#include "Utilities/VariantPair.h"

namespace VL {

template class LPair<unsigned, Variant, &UnsignedToString>;

}  // namespace VL
