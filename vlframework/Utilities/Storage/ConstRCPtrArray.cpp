/*
 * Builds the RemoveItem range error out of line, one compiled function for every array
 * instantiation.
 */
#include "Utilities/Storage/ConstRCPtrArray.h"

#include <string>

#include "Utilities/Exception.h"

namespace VL {

void ThrowRemoveItemRange(std::string_view arrayClass, std::string_view typeName, uint32_t grow, uint32_t slack,
                          std::string_view source, int line) {
  std::string method(arrayClass);
  // Grow 1 and slack 0 give "<arrayClass><typeName,1,0>::RemoveItem".
  method.append("<").append(typeName).append(",").append(std::to_string(grow)).append(",");
  method.append(std::to_string(slack)).append(">::RemoveItem");
  Throw<std::out_of_range>(ThrowSite{method, source, line});
}

}  // namespace VL
