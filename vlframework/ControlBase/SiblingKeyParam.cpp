/*
 * Builds the sibling-key payload with handled at -1. Create uses a nothrow new, so a failed
 * allocation gives null rather than an exception.
 */
#include "ControlBase/SiblingKeyParam.h"

#include <new>

#include "ControlBase/Control.h"

namespace VL {

LSiblingKeyParam::LSiblingKeyParam(const KeyCode& key, const ConstRCPtr<LControl>& origin) : key(key), origin(origin) {}
LSiblingKeyParam::~LSiblingKeyParam() = default;

RCPtr<LSiblingKeyParam> LSiblingKeyParam::Create(const KeyCode& key, const ConstRCPtr<LControl>& origin) {
  return RCPtr<LSiblingKeyParam>(new (std::nothrow) LSiblingKeyParam(key, origin));
}

}  // namespace VL
