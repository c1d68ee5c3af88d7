/*
 * Builds key-event payloads and records their trip. Create allocates without throwing. Add stores
 * each visited control as a non-const reference in the mutable array, which GetLastVisited reads
 * from the end.
 */
#include "Application/KeyParam.h"

#include <new>

// Built with the control core: the path holds controls.
#include "ControlBase/Control.h"

namespace VL {

LKeyParam::LKeyParam(const KeyCode& key, uint8_t flag) : key(key), flag(flag) {}
LKeyParam::~LKeyParam() = default;

ConstRCPtr<LKeyParam> LKeyParam::Create(const KeyCode& key, uint8_t flag) {
  return ConstRCPtr<LKeyParam>(new (std::nothrow) LKeyParam(key, flag));
}

void LKeyParam::Add(const ConstRCPtr<LControl>& control) const { visited_.Add(RCPtr<LControl>(control)); }

const LControl* LKeyParam::GetLastVisited() const {
  const int n = visited_.GetCount();
  return n > 0 ? visited_[static_cast<uint32_t>(n - 1)].Get() : nullptr;
}

}  // namespace VL
