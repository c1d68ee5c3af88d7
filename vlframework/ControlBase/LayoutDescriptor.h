// The placement rules of one control, as the skin's `SubControl` attributes give them: where the control
// sits on each axis relative to a reference (its parent, the client area, another control), how large it
// is, its limits, and the flags and orders the control core reads. One instance is shared by every holder;
// the reader and the control set the fields by plain assignment.
#pragma once

#include <cstdint>

#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

// Reference kinds of a placement rule.
enum LPlacementReference : int32_t { kPlaceToParent = 0, kPlaceToClient = 1, kPlaceToControl = 2 };
// Reference kinds of a size rule.
enum LSizeReference : int32_t { kSizeToParent = 0, kSizeToClient = 1, kSizeToSelf = 2, kSizeToControl = 3 };
// Text overflow per axis (wrapping only horizontally).
enum LTextOverflow : int32_t { kOverflowClip = 0, kOverflowExpand = 1, kOverflowWrap = 2 };

// The placement of one axis as handed out.
struct LLayoutPlacementRule {
  float anchor = 0;
  int32_t reference = kPlaceToClient;
  StringT<WCHAR, char> referenceName;  // the control of kPlaceToControl
  float relative = 0;
  double absolute = 0;
  bool docked = false;
  bool operator==(const LLayoutPlacementRule&) const = default;
};

// The size of one axis.
struct LLayoutRule {
  int32_t reference = kSizeToSelf;
  StringT<WCHAR, char> referenceName;  // the control of kSizeToControl
  float relative = 0;
  double absolute = 0;
  bool operator==(const LLayoutRule&) const = default;
};

// A minimum or maximum size of one axis.
struct LLayoutLimit {
  bool relativeToControl = false;
  StringT<WCHAR, char> referenceName;
  float relative = 0;
  double absolute = 0;
  bool operator==(const LLayoutLimit&) const = default;
};

class LLayoutDescriptor : public virtual LRefCountedObject {
 public:
  static RCPtr<LLayoutDescriptor> Create();

  // Axis 0 is X, 1 is Y: copies that axis's placement (with its docked flag) and size rule and returns 0;
  // E_INVALIDARG for another axis, leaving both untouched.
  HRESULT GetAxisRules(int axis, LLayoutPlacementRule& placement, LLayoutRule& size) const;
  // The same for storing one axis, and for its limits; E_INVALIDARG for another axis, nothing touched.
  HRESULT SetAxisRules(int axis, const LLayoutPlacementRule& placement, const LLayoutRule& size);
  HRESULT GetAxisLimits(int axis, LLayoutLimit& minimum, LLayoutLimit& maximum) const;
  HRESULT SetAxisLimits(int axis, const LLayoutLimit& minimum, const LLayoutLimit& maximum);
  // A new descriptor with every field copied: a control's private rules, never shared with the skin.
  RCPtr<LLayoutDescriptor> Clone() const;

  bool clipToParent = true;
  int32_t zOrder = 0;
  int32_t tabStop = 0;
  bool visible = true;
  bool enabled = true;  // never read from the skin; the control changes it
  LLayoutPlacementRule xPlacement;
  LLayoutPlacementRule yPlacement;
  LLayoutRule xSize{kSizeToSelf, {}, 0, 16};
  LLayoutRule ySize{kSizeToSelf, {}, 0, 40};
  LLayoutLimit xMinimum;
  LLayoutLimit yMinimum;
  LLayoutLimit xMaximum;
  LLayoutLimit yMaximum;
  StringT<WCHAR, char> textDecoration;
  int32_t textOverflowX = kOverflowClip;
  int32_t textOverflowY = kOverflowClip;
  int32_t layoutOrder = 0;

 protected:
  LLayoutDescriptor() = default;
  ~LLayoutDescriptor() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LLayoutDescriptor);
