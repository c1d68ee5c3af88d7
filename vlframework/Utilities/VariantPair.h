// The payload of parameter-change notifications: a parameter identifier and its value.
#pragma once

#include "ObjectBase/Pair.h"
#include "Utilities/Variant.h"

namespace VL {

using LVariantPair = LPair<unsigned, Variant, &UnsignedToString>;
extern template class LPair<unsigned, Variant, &UnsignedToString>;

}  // namespace VL

VL_TYPE_NAME(VL::LVariantPair, "class VL::LPair<unsigned int,class VL::Variant,&VL::UnsignedToString>");
