// A thin bar between sibling controls that the user drags along one axis to resize the sibling it is
// attached to: its reference control, the sibling its own placement rule on that axis names. Siblings
// laid out after the bar that are placed or sized relative to it follow through their own rules; they and
// the reference control limit how far the bar may go by their minimum and fixed maximum sizes.
//
// The drag is the control core's placement drag along one axis (mode 3). While it lasts the bar is placed
// in the parent's client area where it stood, and each step sets the reference control's size rule from
// the drag offset; at the end the bar is tied to the reference control's new edge again. Orientation 0 is
// a horizontal bar moving along Y, 1 a vertical bar moving along X.
//
// Threads: the UI thread only.
#pragma once

#include "ControlBase/Control.h"

namespace VL {

class LSplitterBase : public LControl {
 public:
  // The bar's look slots.
  enum Look : int {
    kNormalLook = 0,             // resting, or pressed before the drag begins
    kHoverLook = 1,              // the pointer over it, or dragging with the pointer off it
    kDraggedOverLook = 2,        // dragging with the pointer over it
    kFocusLook = 3,              // kNormalLook with the focus
    kFocusHoverLook = 4,         // kHoverLook with the focus
    kFocusDraggedOverLook = 5,   // kDraggedOverLook with the focus
    kDisabledLook = 6,           // it or an ancestor disabled
    kLookCount = 7,              // the length of the list
  };

  LSplitterBase(const ConstRCPtr<LControl>& parent, const String& name, int orientation)
      : LControl(parent, name), orientation_(orientation) {}

  // The limits from the reference control and the linked siblings, the bar freed from its reference,
  // then the control core's start of the drag.
  [[nodiscard]] int BeginDragPlacement() override;
  // The reference control's size follows the drag offset.
  int OnDragPlacementUpdated(const ConstRCPtr<LPointWithModifiersParam>& mouse) override;
  // The bar tied to its reference control again, then the control core's end of the drag.
  int EndDragPlacement() override;
  // The bounds on the drag axis become dragMinimum .. dragMaximum.
  void GetDragPlacementBounds(RectT<double>& bounds) override;
  // Drag mode on at the drag's start, the reference let go at its end; then the look.
  int OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  // The control core's, then the sizing pointer of the orientation.
  int Initialize() override;

  // Selects the look for the conditions; 0.
  int UpdateLook();

  int GetOrientation() const { return orientation_; }
  // 1 (Y) for a horizontal bar, 0 (X) for a vertical one.
  int GetDragAxis() const { return orientation_ == 0 ? 1 : 0; }
  double GetDragMinimum() const { return dragMinimum_; }
  double GetDragMaximum() const { return dragMaximum_; }
  const ConstRCPtr<LControl>& GetReferenceControl() const { return referenceControl_; }

 protected:
  ~LSplitterBase() override = default;

 private:
  // The bar's position on the drag axis, read from its frame.
  double Position() const;
  // Narrows the limits by one sibling laid out after the bar that follows it.
  void LimitBySibling(const LControl& sibling);

  int orientation_;
  double dragMinimum_ = 0;
  double dragMaximum_ = 0;
  double savedPositionAbs_ = 0;
  float savedPositionRel_ = 0;
  ConstRCPtr<LControl> referenceControl_;
  double referenceSizeAbs_ = 0;
};

}  // namespace VL

VL_CLASS_NAME(VL::LSplitterBase);
