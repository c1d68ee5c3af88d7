// A list of framework objects that is itself a taggable framework object, so that a whole list can be
// held and shared by holders. It has no copy of its own (CreateCopy throws, as for any object).
#pragma once

#include "ObjectBase/TaggableObject.h"
#include "Utilities/Storage/RCPtrArray.h"

namespace VL {

template <class T, uint32_t Grow = 1, uint32_t Slack = 0>
class LRCPtrArray : public RCPtrArray<T, Grow, Slack>, public virtual LTaggableObject {
 public:
  explicit LRCPtrArray(uint32_t count = 0, uint32_t capacity = 0) : RCPtrArray<T, Grow, Slack>(count, capacity) {}
  LRCPtrArray(const LRCPtrArray&) = delete;
  LRCPtrArray& operator=(const LRCPtrArray&) = delete;

 protected:
  ~LRCPtrArray() override = default;
};

}  // namespace VL
