// The payload of a key event: the key code, a flag byte, and the controls the event has passed through on
// its way up the tree (each one that hands it on appends itself, so the last is the child it came from).
// The flag is set when a panel re-issues a sibling key to its own children: the focus then cycles among
// those children instead of leaving the panel. A key that no control and no hot key took is marked
// unclaimed, so the system window can hand it on to the system (Alt+F4). UI thread only.
#pragma once

#include "Application/KeyCode.h"
#include "ObjectBase/ConstRCPtr.h"
#include "Utilities/Storage/RCPtrArray.h"

namespace VL {

class LControl;

class LKeyParam : public virtual LRefCountedObject {
 public:
  // Null when the allocation fails.
  static ConstRCPtr<LKeyParam> Create(const KeyCode& key, uint8_t flag);

  // The path is bookkeeping of the event's trip, not its value: it grows on a parameter passed as const.
  void Add(const ConstRCPtr<LControl>& control) const;
  const RCPtrArray<LControl>& GetVisited() const { return visited_; }
  // The last control appended, or null.
  const LControl* GetLastVisited() const;
  // Bookkeeping of the trip too: the key went past the last hot keys without being taken.
  void MarkUnclaimed() const { unclaimed_ = true; }
  bool IsUnclaimed() const { return unclaimed_; }

  KeyCode key;
  uint8_t flag;

 protected:
  LKeyParam(const KeyCode& key, uint8_t flag);
  ~LKeyParam() override;

 private:
  mutable RCPtrArray<LControl> visited_;
  mutable bool unclaimed_ = false;
};

}  // namespace VL

VL_CLASS_NAME(VL::LKeyParam);
