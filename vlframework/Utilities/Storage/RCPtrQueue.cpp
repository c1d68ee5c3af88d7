/*
 * Builds the runtime error for a Dequeue from an empty queue, naming the method with its element
 * type and ring size.
 */
#include "Utilities/Storage/RCPtrQueue.h"

#include <string>

#include "Utilities/Exception.h"

namespace VL {

void ThrowDequeueEmpty(std::string_view typeName, uint32_t size) {
  std::string method("VL::RCPtrQueue<");
  method.append(typeName).append(",").append(std::to_string(size)).append(">::Dequeue");
  Throw<std::runtime_error>(ThrowSite{method, "vlframework\\utilities\\Storage/RCPtrQueue", 106});
}

}  // namespace VL
