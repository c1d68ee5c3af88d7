// The control side of one system window: its root control, the controls that hold the focus, the mouse
// capture and the hover, the dirty region awaiting the next paint, and the paint itself (the normal pass
// over the root control, then the deferred pass of the unclipped controls it collected, by z order). What
// the system window does (title, placement, repaint requests, cursor, mouse and key state) goes through its
// IWindowOSServices; without one the root window keeps a client rectangle of its own, (0, 0, 1024, 768).
//
// The root window holds its root control and the root control holds its window: SetRootControl(null)
// (or the control's Close) breaks the pair.
//
// Each root window owns a notification queue; controls that want idle time register for "NID_IDLE" at the
// queue's distributor, which the window keeps apart from itself so that the queue does not hold the window.
//
// Threads: the UI thread only.
#pragma once

#include "Notification/NotificationDistributor.h"
#include "Notification/NotificationQueue.h"
#include "Application/GlobalHotKeyManager.h"
#include "ObjectBase/RCPtr.h"
#include "System/IWindowOSServices.h"
#include "Utilities/PointT.h"
#include "Utilities/RectList.h"
#include "Utilities/RectT.h"
#include "Utilities/Storage/RCPtrArray.h"

namespace VL {

class LControl;
class LKeyParam;
class LRenderer;

class LRootWindow : public virtual LRefCountedObject {
 public:
  // os may be null (no system window yet); it must outlive the root window.
  static RCPtr<LRootWindow> Create(IWindowOSServices* os);

  // Detaches the previous root control from this window, then attaches the new one (null detaches only).
  void SetRootControl(const ConstRCPtr<LControl>& control);
  const ConstRCPtr<LControl>& GetRootControl() const { return rootControl_; }

  // The control under a point in client coordinates (null when none) and the point in its coordinates.
  // With updateHover the found control becomes the hovered one (OnMouseLeave, OnMouseEnter), unless
  // another control holds the capture.
  ConstRCPtr<LControl> FindControlAt(const PointT<LONG>& point, PointT<LONG>& controlPoint, bool updateHover);
  const ConstRCPtr<LControl>& GetHoverControl() const { return hover_; }
  // The control whose tooltip follows the hover: the hovered control, or the ancestor it defers to.
  const ConstRCPtr<LControl>& GetToolTipOwner() const { return toolTipOwner_; }

  void SetFocusControl(const ConstRCPtr<LControl>& control) { focus_ = control; }
  // Remembers the focus control as the last focused one and clears it.
  void ClearFocusControl();
  const ConstRCPtr<LControl>& GetFocusControl() const { return focus_; }
  const ConstRCPtr<LControl>& GetLastFocusControl() const { return lastFocus_; }
  // A Tab step past the first or last control of the window's tab order: the focus starts over at the
  // first control (the last with Shift).
  void MoveFocusPastEnd(const ConstRCPtr<LKeyParam>& key);

  // The window's hot keys; their commands are posted to the window's queue. The owner may put another
  // manager in place.
  const ConstRCPtr<LGlobalHotKeyManager>& GetHotKeyManager() const { return hotKeys_; }
  void SetHotKeyManager(const ConstRCPtr<LGlobalHotKeyManager>& manager) { hotKeys_ = manager; }

  // E_INVALIDARG for null; the previous holder gets OnEndCapture; 0.
  int SetCaptureControl(const ConstRCPtr<LControl>& control);
  void ReleaseCaptureControl() { capture_ = nullptr; }
  const ConstRCPtr<LControl>& GetCaptureControl() const { return capture_; }

  // 0 without a system window.
  int GetMouseButtons() const;
  int GetModifierKeys() const;
  PointT<LONG> GetCursorPos() const;
  // Shows the cursor on the system window (a null one: the application's "UI_CURSOR_ARROW"); the cursor
  // in force before, null without a system window.
  HCURSOR SetCursor(HCURSOR cursor);
  void SetTitle(const StringT<WCHAR, char>& text);

  // Clips rect to the client area, adds it to the dirty region and asks the system window to repaint it.
  void InvalidateRect(const RectT<LONG>& rect);
  RectList& GetDirtyRegion() { return dirty_; }
  PointT<LONG> GetClientSize() const;
  // x and y are the client origin in screen coordinates.
  RectT<LONG> GetScreenClientRect() const;
  // When it differs from the cached rectangle: moves the system window and lays the root control out to
  // the new client size.
  void SetClientRect(const RectT<LONG>& rect);
  PointT<LONG> ClientToScreen(const PointT<LONG>& point) const;
  IWindowOSServices* GetOSServices() const { return os_; }

  // One paint with the renderer over the region (root coordinates): the root control's normal pass, then
  // the deferred pass of the unclipped controls.
  void Paint(const ConstRCPtr<LRenderer>& renderer, const RectList& region);

  // The window's queue and the distributor it delivers through (where "NID_IDLE" is registered for).
  const RCPtr<LNotificationQueue>& GetNotificationQueue() const { return queue_; }
  const ConstRCPtr<LNotificationDistributor>& GetQueueDistributor() const { return queueDistributor_; }
  // One pass of the queue, then the idle notification when sendIdle; true while notifications remain.
  bool ProcessNotifications(bool sendIdle);
  // Stores the result and marks the window's modal run to end with it; E_FAIL without a system window.
  int RequestClose(int result);
  bool IsClosePending() const { return closePending_; }
  int GetCloseResult() const { return closeResult_; }
  // The modal run ends: the pending mark is cleared and the stored result returned.
  int TakeCloseResult();

 protected:
  explicit LRootWindow(IWindowOSServices* os);
  ~LRootWindow() override;

 private:
  // Hides the previous owner's tooltip and shows the new owner's when the hover moved to another owner.
  void MoveToolTip(const ConstRCPtr<LControl>& hovered);
  void DrawPass(LRenderer& renderer, const ConstRCPtr<LRenderer>& holder, const RectList& region,
                const ConstRCPtr<LControl>& control, bool deferredPass);

  IWindowOSServices* os_;
  ConstRCPtr<LControl> rootControl_;
  ConstRCPtr<LControl> focus_;
  ConstRCPtr<LControl> lastFocus_;
  ConstRCPtr<LControl> capture_;
  ConstRCPtr<LControl> hover_;
  ConstRCPtr<LControl> toolTipOwner_;
  RectList dirty_;
  RectT<LONG> clientRect_{0, 0, 1024, 768};
  RCPtrArray<LControl> deferred_;
  RCPtr<LNotificationQueue> queue_;
  ConstRCPtr<LNotificationDistributor> queueDistributor_;
  bool closePending_ = false;
  int closeResult_ = 0;
  ConstRCPtr<LGlobalHotKeyManager> hotKeys_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LRootWindow);
