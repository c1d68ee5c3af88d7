// The control side of one system window: its root control, the controls that hold the focus, the mouse
// capture and the hover, the tooltip that follows the hover, the dirty region awaiting the next paint, and
// the paint itself (the normal pass over the root control, then the deferred pass of the unclipped
// controls it collected, by z order). The system window (OSWindow) makes it and hands it its input:
// buttons, moves and the wheel only while the system window is active, keys always. What the system window
// does (title, placement, repaint requests, focus, cursor, mouse state, the modal run) goes through its
// IWindowOSServices; without one the root window keeps a client rectangle of its own, (0, 0, 1024, 768).
//
// The root window holds its root control and the root control holds its window: SetRootControl(null)
// (or the control's Close) breaks the pair, and so does Detach, which the system window calls as it goes.
//
// Each root window owns a notification queue; controls that want idle time register for "NID_IDLE" at the
// queue's distributor, which the window keeps apart from itself so that the queue does not hold the window.
// A close asked of the window (RequestClose, OnSystemClose) runs at the queue's next pass: the system
// window's EndModal with the stored result.
//
// Threads: the UI thread only; other threads may post into the queue (the queue's own lock).
#pragma once

#include "Notification/NotificationDistributor.h"
#include "Notification/NotificationQueue.h"
#include "Application/GlobalHotKeyManager.h"
#include "ObjectBase/RCPtr.h"
#include "Renderer/Renderer.h"
#include "System/IWindowOSServices.h"
#include "Utilities/PointT.h"
#include "Utilities/RectList.h"
#include "Utilities/RectT.h"
#include "Utilities/Storage/RCPtrArray.h"

namespace VL {

class LControl;
class LKeyParam;

class LRootWindow : public virtual LRefCountedObject {
 public:
  // os may be null (no system window yet); it must outlive the root window or Detach it first. The
  // renderer is the one Paint draws with (null: nothing is painted).
  static RCPtr<LRootWindow> Create(IWindowOSServices* os, const ConstRCPtr<LRenderer>& renderer = nullptr);

  // ---- content ----
  // Forgets the focus, last focus, hover, tooltip and capture controls without telling them; closes the
  // previous root control and empties the window's hot keys; then attaches the new one (null leaves the
  // window empty), loads its string table's "GHK" hot keys into the window's, lays it out to fill the
  // client area, gives it the focus (or asks the system window for the keyboard focus) and repaints; 0.
  int SetRootControl(const ConstRCPtr<LControl>& control);
  // The application factory's control of that name (an empty name: none) as the root control; 0.
  int SetRootControlByName(const StringT<WCHAR, char>& name);
  const ConstRCPtr<LControl>& GetRootControl() const { return rootControl_; }
  // The system window is going: every client leaves the queue's distributor, the window forgets its
  // system window, the root control is removed and closed and the queue is shut down.
  void Detach();

  // ---- input from the system window (client coordinates) ----
  // action 0 press, 1 release, 2 double-click; button 1 left, 2 middle, 4 right.
  void OnMouseButton(int action, int button, int modifiers, const PointT<LONG>& point);
  void OnMouseMove(const PointT<LONG>& point, int modifiers);
  // direction 0 towards the user, 1 away, 2 left, 3 right.
  void OnMouseWheel(const PointT<LONG>& point, int modifiers, int direction);
  // False when nothing took the key: no focus control, or it went unclaimed up the tree and past the hot
  // keys.
  bool OnKey(const ConstRCPtr<LKeyParam>& key);
  // The system window lost the keyboard focus.
  void OnKillFocus();
  // The system window got the keyboard focus (or a press in its frame): the control that had it before
  // gets it back, else the root control's first.
  void RestoreFocus();
  // Another window took the mouse capture: the capture control ends its capture.
  void OnCaptureLost();
  // The system's close command on a window that is not the main one.
  void OnSystemClose();
  void RelayoutRootControl(const PointT<LONG>& size);
  // The client size the root control's rules and limits allow for the proposed one: 1 when it changed
  // size, 0 when not, E_FAIL without a root control.
  int ConstrainClientSize(PointT<LONG>& size);
  // The next paint repaints the whole client area.
  void SetFullRepaintPending() { fullRepaint_ = true; }
  bool IsFullRepaintPending() const { return fullRepaint_; }

  // ---- hit testing and hover ----
  // The control under a point in client coordinates (null when none) and the point in its coordinates.
  // With updateHover the found control becomes the hovered one (SetHoverControl).
  ConstRCPtr<LControl> FindControlAt(const PointT<LONG>& point, PointT<LONG>& controlPoint, bool updateHover);
  // While another control holds the capture nothing is hovered. A new hover control moves the tooltip
  // first (the old one hidden before the new one shows), then the old control gets OnMouseLeave (unless it
  // left the tree meanwhile) and the new one OnMouseEnter.
  void SetHoverControl(const ConstRCPtr<LControl>& control);
  const ConstRCPtr<LControl>& GetHoverControl() const { return hover_; }
  // The control whose tooltip is shown: the hovered control, or the ancestor it defers to.
  const ConstRCPtr<LControl>& GetToolTipOwner() const { return toolTipOwner_; }

  // ---- focus and capture ----
  void SetFocusControl(const ConstRCPtr<LControl>& control) { focus_ = control; }
  // Remembers the focus control as the last focused one and clears it.
  void ClearFocusControl();
  const ConstRCPtr<LControl>& GetFocusControl() const { return focus_; }
  const ConstRCPtr<LControl>& GetLastFocusControl() const { return lastFocus_; }
  // A Tab step past the first or last control of the window's tab order: with one window the focus starts
  // over at the first control (the last with Shift); with several the next (previous) window takes the
  // keyboard focus. Nothing while the system window is inactive or modal.
  void MoveFocusPastEnd(const ConstRCPtr<LKeyParam>& key);

  // The window's hot keys; their commands are posted to the window's queue. The owner may put another
  // manager in place.
  const ConstRCPtr<LGlobalHotKeyManager>& GetHotKeyManager() const { return hotKeys_; }
  void SetHotKeyManager(const ConstRCPtr<LGlobalHotKeyManager>& manager) { hotKeys_ = manager; }

  // E_INVALIDARG for null; the previous holder (also the same control) gets OnEndCapture; 0.
  int SetCaptureControl(const ConstRCPtr<LControl>& control);
  int ReleaseCaptureControl() { return capture_ = nullptr, 0; }
  const ConstRCPtr<LControl>& GetCaptureControl() const { return capture_; }

  // ---- what controls ask ----
  // The system window's buttons while it is active, else the application's; 0 without a system window.
  int GetMouseButtons() const;
  // Control 1, shift 8, alt 0x40 from the application's key states.
  int GetModifierKeys() const;
  // Client coordinates; (0, 0) without a system window.
  PointT<LONG> GetCursorPos() const;
  // Shows the cursor on the system window (a null one: the application's "UI_CURSOR_ARROW"); the cursor
  // in force before, null without a system window.
  HCURSOR SetCursor(HCURSOR cursor);
  void SetTitle(const StringT<WCHAR, char>& text);

  // Clips rect to the client area, adds it to the dirty region and asks the system window to repaint it.
  void InvalidateRect(const RectT<LONG>& rect);
  // The whole client area invalidated and painted at once.
  void RedrawNow();
  RectList& GetDirtyRegion() { return dirty_; }
  PointT<LONG> GetClientSize() const;
  // x and y are the client origin in screen coordinates (refreshed from the system window).
  RectT<LONG> GetScreenClientRect() const;
  // When it differs from the current one: moves the system window and repaints the root control.
  void SetClientRect(const RectT<LONG>& rect);
  PointT<LONG> ClientToScreen(const PointT<LONG>& point) const;
  IWindowOSServices* GetOSServices() const { return os_; }
  const ConstRCPtr<LRenderer>& GetRenderer() const { return renderer_; }

  // ---- painting ----
  // Moves the dirty region (the whole client area when a full repaint is pending) into out, normalised.
  void CollectInvalidRegion(RectList& out);
  // One paint of the region (client coordinates) with the window's renderer. A paint that arrives while
  // the renderer is still inside one asks the system window for another instead of drawing.
  void Paint(const RectList& region) { Paint(renderer_, region); }
  // The same with another renderer (a test's recording one).
  void Paint(const ConstRCPtr<LRenderer>& renderer, const RectList& region);

  // ---- the queue and closing ----
  // The window's queue and the distributor it delivers through (where "NID_IDLE" is registered for).
  const RCPtr<LNotificationQueue>& GetNotificationQueue() const { return queue_; }
  const ConstRCPtr<LNotificationDistributor>& GetQueueDistributor() const { return queueDistributor_; }
  // One pass of the queue (the idle notification when sendIdle), then a pending close runs: the system
  // window's EndModal with the stored result. True while notifications remain.
  bool ProcessNotifications(bool sendIdle);
  // Stores the result and marks the window to close at the next pass; E_FAIL without a system window.
  int RequestClose(int result);
  bool IsClosePending() const { return closePending_; }
  int GetCloseResult() const { return closeResult_; }
  // The modal run ends: the pending mark is cleared and the stored result returned.
  int TakeCloseResult();

 protected:
  LRootWindow(IWindowOSServices* os, const ConstRCPtr<LRenderer>& renderer);
  ~LRootWindow() override;

 private:
  void HideToolTip();
  void DrawPass(const RCPtr<LRenderer>& renderer, const RectList& region, const ConstRCPtr<LControl>& control,
                bool deferredPass);

  IWindowOSServices* os_;
  ConstRCPtr<LRenderer> renderer_;
  ConstRCPtr<LControl> rootControl_;
  ConstRCPtr<LControl> focus_;
  ConstRCPtr<LControl> lastFocus_;
  ConstRCPtr<LControl> capture_;
  ConstRCPtr<LControl> hover_;
  ConstRCPtr<LControl> toolTipOwner_;
  RectList dirty_;
  mutable RectT<LONG> clientRect_{0, 0, 1024, 768};
  bool fullRepaint_ = false;
  // Per button (1, 2, 4): its last press was a double-click, so its release says so too.
  int doubleClicks_ = 0;
  RCPtrArray<LControl> deferred_;
  RCPtr<LNotificationQueue> queue_;
  ConstRCPtr<LNotificationDistributor> queueDistributor_;
  bool closePending_ = false;
  int closeResult_ = 0;
  ConstRCPtr<LGlobalHotKeyManager> hotKeys_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LRootWindow);
