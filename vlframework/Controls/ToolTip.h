// The small text window near the pointer over a control with a tooltip text. The control core makes it
// from the skin's "toolTip" under the control whose tip it shows, gives it the text and calls Show; it
// appears after more than 0.5 s (at once when another tip was hidden less than 50 ms before), stays for
// 5 s and is taken down by Hide, leaving through its owner's deferred close since it is usually hidden
// from inside its own handlers. It sits 20 pixels below the pointer, moved up and left to stay inside
// the window, and never takes a mouse hit: the control beneath keeps the hover.
//
// Threads: the UI thread only; timing happens in the idle pass on the application's millisecond tick.
#pragma once

#include "ControlBase/Control.h"
#include "ControlBase/ControlRoles.h"

namespace VL {

class LToolTip : public LControl, public IToolTipRole {
 public:
  enum State : int32_t { kHidden = 0, kPending = 1, kShown = 2 };

  LToolTip(const ConstRCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}

  // Never opaque: hits go to the control under the tip.
  bool IsTransparentAt(const PointT<LONG>& point) const override;
  // Shows a pending tip after its delay and hides a shown one after its time.
  int OnIdleHook() override;
  // Not focusable; reads none of the descriptor's properties.
  int ApplyProperties() override;
  // Starts hidden.
  int PostInitialize() override;

  // Arms the tooltip (called after the text was set); 0.
  int Show() override;
  // Hides it and hands it to its owner's deferred close; 0, or the owner's refusal.
  int Hide() override;
  // 20 pixels below the pointer, inside the window's client area; nothing without a window or parent.
  void PlaceAtPointer();

  int32_t GetState() const { return state_; }
  bool IsArmed() const { return state_ != kHidden; }
  // When a visible tooltip of this process was last hidden, in application ticks.
  static DWORD GetLastHideTime();

 protected:
  ~LToolTip() override = default;

 private:
  DWORD Now() const;
  void ShowNow();

  int32_t state_ = kHidden;
  DWORD stamp_ = 0;
};

}  // namespace VL

VL_CLASS_NAME(VL::LToolTip);
