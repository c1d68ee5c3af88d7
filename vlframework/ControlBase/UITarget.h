// The input side of a control as its root window sees it: mouse, capture, keys, wheel, relayout and focus
// loss. The root window calls these with points already in the receiving control's coordinates; a control
// answers 1 for an event it did not handle, so that the window can offer it elsewhere.
//
// Threads: the UI thread only.
#pragma once

#include <winnt.h>

#include "ObjectBase/ConstRCPtr.h"

namespace VL {

class LKeyParam;
class LMouseButtonParam;
class LMouseWheelParam;
class LPointWithModifiersParam;

class UITarget {
 public:
  virtual int OnMouseEnter() = 0;
  virtual int OnMouseMove(const ConstRCPtr<LPointWithModifiersParam>& point) = 0;
  virtual int OnMouseDown(const ConstRCPtr<LMouseButtonParam>& button) = 0;
  virtual int OnMouseUp(const ConstRCPtr<LMouseButtonParam>& button) = 0;
  virtual int OnMouseLeave() = 0;
  virtual int OnBeginCapture(int button, int x, int y) = 0;
  virtual int OnEndCapture() = 0;
  virtual int OnKeyInput(const ConstRCPtr<LKeyParam>& key) = 0;
  virtual int OnWheelInput(const ConstRCPtr<LMouseWheelParam>& wheel) = 0;
  virtual int OnHWheelInput(const ConstRCPtr<LMouseWheelParam>& wheel) = 0;
  virtual int OnRelayout(int width, int height) = 0;
  virtual bool CanLoseFocus() = 0;
  virtual int OnKillFocus() = 0;

 protected:
  UITarget() = default;
  UITarget(const UITarget&) = default;
  UITarget& operator=(const UITarget&) = default;
  virtual ~UITarget() = default;
};

}  // namespace VL
