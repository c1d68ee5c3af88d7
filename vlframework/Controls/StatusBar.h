// One line of status text in the part "label1". A text is shown at once with an immediate repaint
// (SetStatusText), or posted and shown at the next idle pass (PostStatusText); posted texts wait in the
// status bar's own queue, since the status bar is a notification queue that delivers through itself, and
// of several posted between two passes only the newest arrives. An immediate text first delivers what is
// queued, so an older posted text never replaces it later. The status bar never takes the focus.
//
// Lifetime: the queue's reference to its own distributor counts as internal, so the status bar goes when
// its last outside holder does; its final release shuts the queue down before the control's own.
//
// Threads: the UI thread only (Post may come from anywhere, under the process-wide queue lock).
#pragma once

#include "ControlBase/Control.h"
#include "Controls/Label.h"
#include "Notification/NotificationHandler.h"
#include "Notification/NotificationQueue.h"

namespace VL {

class LStatusBar : public LControl, public LNotificationQueue {
 public:
  LStatusBar(const ConstRCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}

  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  // Delivers the posted texts; the status bar holds its idle request for its whole life.
  int OnIdleHook() override;
  // The queue bound to the status bar, the idle request, the label; the base's result.
  int Initialize() override;
  // The base's reading, then never focusable; the base's result.
  int ApplyProperties() override;
  // Shuts the queue down, then the control's final release.
  HRESULT ReleaseInternalReferences() override;

  // Shown and painted at once; 0.
  int SetStatusText(const String& text);
  // Shown at the next idle pass; the queue's answer (E_FAIL once it has shut down).
  int PostStatusText(const String& text);
  // The skin's "LABEL" text of "label1": what the application shows to clear a message.
  String GetDefaultText() const;

  // "NID_SET_STATUS_TEXT" from the status bar's own queue: its wrapped string becomes the label's text; 1.
  int OnSetStatusText(const ConstRCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification);

 protected:
  ~LStatusBar() override = default;

  int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification) override;

 private:
  RCPtr<LNotificationHandler<LStatusBar>> handler_;
  ConstRCPtr<LLabel> label_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LStatusBar);
