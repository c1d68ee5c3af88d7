#include "Application/KeyParam.h"

#include <new>

namespace VL {

ConstRCPtr<LKeyParam> LKeyParam::Create(const KeyCode& key, uint8_t flag) {
  return ConstRCPtr<LKeyParam>(new (std::nothrow) LKeyParam(key, flag));
}

}  // namespace VL
