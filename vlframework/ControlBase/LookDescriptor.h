// One skin `Look`: the parts a control draws in one state (a client part, non-client parts in document
// order) and, when it shows text, where the text goes and which part fills it. Look lists hold looks by
// state index.
#pragma once

#include <cstdint>

#include "ControlBase/DockedPart.h"
#include "Utilities/Storage/LRCPtrArray.h"
#include "Utilities/Storage/RCPtrArray.h"

namespace VL {

// The text frame inside the look's frame, each edge relative (a share of the frame) plus absolute
// (pixels), and the alignment inside it (0 left/top .. 1 right/bottom).
struct LTextProperties {
  float leftRel = 0;
  int32_t leftAbs = 0;
  float rightRel = 0;
  int32_t rightAbs = 0;
  float hAlign = 0;
  float topRel = 0;
  int32_t topAbs = 0;
  float bottomRel = 0;
  int32_t bottomAbs = 0;
  float vAlign = 0;
};

class LLookDescriptor : public virtual LRefCountedObject {
 public:
  static RCPtr<LLookDescriptor> Create(const StringT<WCHAR, char>& name) { return RCPtr<LLookDescriptor>(new LLookDescriptor(name)); }

  StringT<WCHAR, char> name;
  RCPtr<LDockedPart> clientPart;
  RCPtrArray<LDockedPart> nonClientParts;
  bool hasTextProperties = false;
  LTextProperties textProperties;
  RCPtr<LVisualPartDescriptor> textForegroundPart;

 protected:
  explicit LLookDescriptor(const StringT<WCHAR, char>& name) : name(name) {}
  ~LLookDescriptor() override = default;
};

// The looks of a control by state index; entries may be empty.
using LLookList = LRCPtrArray<LLookDescriptor>;

}  // namespace VL

VL_CLASS_NAME(VL::LLookDescriptor);
VL_TYPE_NAME(VL::LLookList, "class VL::LRCPtrArray<class VL::LLookDescriptor,1,0>");
