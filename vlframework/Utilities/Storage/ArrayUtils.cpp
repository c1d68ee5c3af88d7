/*
 * Out-of-line throws for the two sort templates. Each raises std::out_of_range through the
 * framework's Throw with its function name, this source path and a fixed number.
 */
#include "Utilities/Storage/ArrayUtils.h"

#include "Utilities/Exception.h"

namespace VL::ArrayUtils {

namespace {
constexpr std::string_view kSource = "vlframework\\utilities\\Storage/ArrayUtils";
}

void ThrowSortRange() { Throw<std::out_of_range>(ThrowSite{"VL::ArrayUtils::Sort", kSource, 254}); }

void ThrowSortIndeciesRange() { Throw<std::out_of_range>(ThrowSite{"VL::ArrayUtils::SortIndecies", kSource, 266}); }

}  // namespace VL::ArrayUtils
