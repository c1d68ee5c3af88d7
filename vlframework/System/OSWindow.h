// The system window under one root window. Its message map turns the window's messages into the root
// window's input calls (buttons with the mouse capture held across a press, moves, the wheel in steps of
// 120, keys and characters with the modifier word (a key nothing took goes on to the system: Alt+F4 is the
// system close), focus, sizing, paint through the renderer) and it serves
// the root window back through IWindowOSServices. It makes the window's renderer and the root window
// itself (CreateRootWindow), keeps the 33 ms timer whose messages keep the application's idle pump running,
// saves the main window's placement as it is destroyed, hands another instance's command line to the
// application and answers the system's close command by asking the application (main window) or the root
// window (any other) to close: the system never closes a window by itself.
//
// Modifier word of input: 1 control, 8 shift, 0x40 alt, 0x200 Windows key; key messages add the sides
// (control 2 left, 4 right; shift 0x10, 0x20; alt 0x80, 0x100; Windows 0x400, 0x800). Key events carry
// flag 0 (1 means a key a panel relayed to its children).
//
// Lifetime: made with new by the application; the object deletes itself when its window closes (WM_CLOSE),
// when EndModal closes it outside a modal run, and when RunModal returns. Its destructor takes the root
// window out of the application's list and detaches it.
//
// Threads: the UI thread only. The current cursor is one for the process, shared by every window.
#pragma once

#include <afxwin.h>

#include "ObjectBase/RCPtr.h"
#include "System/IWindowOSServices.h"

namespace VL {

class LRenderer;
class LRenderContextInfo;
class LRootWindow;

class OSWindow : public CWnd, public IWindowOSServices {
 public:
  // The message-map identifier of another instance's command line.
  static constexpr ULONG_PTR kCommandLineData = 1125;
  static constexpr UINT_PTR kIdleTimer = 1;
  static constexpr UINT kIdleTimerMilliseconds = 33;

  OSWindow();
  ~OSWindow() override;

  // ---- IWindowOSServices ----
  int SetTitle(const StringT<WCHAR, char>& text) override;
  int Invalidate() override;
  int InvalidateRect(const RectT<LONG>& rect) override;
  int GetClientRect(RectT<LONG>& out) const override;
  PointT<LONG> ScreenToClient(const PointT<LONG>& point) const override;
  PointT<LONG> ClientToScreen(const PointT<LONG>& point) const override;
  int SetClientRect(const RectT<LONG>& rect) override;
  int Show(int command) override;
  int UpdateNow() override;
  int BringToTop() override;
  int SetTopMost(bool topMost) override;
  int EndModal(int result) override;
  int RunModal() override;
  bool IsModal() const override { return modal_ != 0; }
  bool IsActive() const override;
  bool HasFocus() const override;
  int SetFocus() override;
  HCURSOR SetCursor(HCURSOR cursor) override;
  PointT<LONG> GetCursorPos() override;
  int GetMouseButtons() override;
  void* GetNativeHandle() const override { return m_hWnd; }

  // ---- the window's own ----
  virtual void ReleaseDeviceContext(HDC context);
  virtual HDC GetDeviceContext();
  virtual void ShowOrHide(bool show);
  // Makes the render context for the window and the root window over it (added to the application's
  // list); 0.
  virtual int AttachRenderer(const ConstRCPtr<LRenderer>& renderer);
  // The renderer of that type for the window, the idle timer, then AttachRenderer.
  virtual int CreateRootWindow(int rendererType);

  const ConstRCPtr<LRootWindow>& GetRootWindow() const { return rootWindow_; }
  const ConstRCPtr<LRenderContextInfo>& GetRenderContext() const { return renderContext_; }
  // Whether this window hosts the application's main root window (the first of its list).
  bool HostsMainRootWindow() const;
  PointT<LONG> GetLastMousePoint() const { return {lastMouseX_, lastMouseY_}; }
  int GetButtonsHeld() const { return buttonsHeld_; }
  bool HoldsCapture() const { return holdsCapture_ != 0; }
  // Accumulated wheel deltas not yet worth a step: vertical, horizontal.
  PointT<LONG> GetWheelSums() const { return {wheelSumVertical_, wheelSumHorizontal_}; }

  // ---- CWnd ----
  // Saves the main window's placement ("WP" in the section named by the main window class) first.
  BOOL DestroyWindow() override;
  // Clips siblings and children; registers the main window class on its first use.
  BOOL PreCreateWindow(CREATESTRUCT& create) override;
  void BeginModalState() override;
  void EndModalState() override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;

  // ---- message handlers ----
  afx_msg void OnPaint();
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags) { OnKeyEvent(key, repeat, flags, true); }
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags) { OnKeyEvent(key, repeat, flags, false); }
  afx_msg void OnSysKeyDown(UINT key, UINT repeat, UINT flags) { OnSysKeyEvent(key, repeat, flags, true); }
  afx_msg void OnSysKeyUp(UINT key, UINT repeat, UINT flags) { OnSysKeyEvent(key, repeat, flags, false); }
  afx_msg void OnChar(UINT character, UINT repeat, UINT flags);
  afx_msg void OnLButtonDown(UINT flags, CPoint point) { OnButtonDown(1, flags, point, 0); }
  afx_msg void OnLButtonUp(UINT flags, CPoint point) { OnButtonUp(1, flags, point); }
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point) { OnButtonDown(1, flags, point, 2); }
  afx_msg void OnMButtonDown(UINT flags, CPoint point) { OnButtonDown(2, flags, point, 0); }
  afx_msg void OnMButtonUp(UINT flags, CPoint point) { OnButtonUp(2, flags, point); }
  afx_msg void OnMButtonDblClk(UINT flags, CPoint point) { OnButtonDown(2, flags, point, 2); }
  afx_msg void OnRButtonDown(UINT flags, CPoint point) { OnButtonDown(4, flags, point, 0); }
  afx_msg void OnRButtonUp(UINT flags, CPoint point) { OnButtonUp(4, flags, point); }
  afx_msg void OnRButtonDblClk(UINT flags, CPoint point) { OnButtonDown(4, flags, point, 2); }
  afx_msg void OnNcLButtonDown(UINT hitTest, CPoint point) { OnNcButtonDown(); }
  afx_msg void OnNcMButtonDown(UINT hitTest, CPoint point) { OnNcButtonDown(); }
  afx_msg void OnNcRButtonDown(UINT hitTest, CPoint point) { OnNcButtonDown(); }
  afx_msg void OnSizing(UINT side, LPRECT rect);
  afx_msg void OnSize(UINT type, int width, int height);
  afx_msg void OnMove(int x, int y);
  afx_msg void OnClose();
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  afx_msg void OnMouseHWheel(UINT flags, short delta, CPoint point);
  afx_msg void OnCaptureChanged(CWnd* window);
  afx_msg LRESULT OnKickIdle(WPARAM source, LPARAM idleCount);
  afx_msg void OnSetFocus(CWnd* oldWindow);
  afx_msg void OnKillFocus(CWnd* newWindow);
  afx_msg void OnSysCommand(UINT id, LPARAM lParam);
  afx_msg BOOL OnCopyData(CWnd* window, COPYDATASTRUCT* data);
  afx_msg void OnDestroyClipboard();
  afx_msg void OnRenderFormat(UINT format) {}
  afx_msg void OnRenderAllFormats() {}
  afx_msg LRESULT OnDisplayChange(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnPowerBroadcast(WPARAM wParam, LPARAM lParam);

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  void OnKeyEvent(UINT key, UINT repeat, UINT flags, bool down);
  void OnSysKeyEvent(UINT key, UINT repeat, UINT flags, bool down);
  // False when nothing took the key.
  bool DeliverKey(UINT virtualKey, UINT flags, bool down, int modifiers);
  void OnButtonDown(int button, UINT flags, CPoint point, int action);
  void OnButtonUp(int button, UINT flags, CPoint point);
  void OnNcButtonDown();
  void OnWheel(UINT flags, short delta, CPoint screenPoint, int axis);
  // Outside the client area but inside the window (client coordinates).
  bool IsInNonClientArea(const POINT& point) const;
  void InvalidateWholeClient();

  ConstRCPtr<LRootWindow> rootWindow_;
  ConstRCPtr<LRenderer> renderer_;
  ConstRCPtr<LRenderContextInfo> renderContext_;
  LONG lastMouseX_ = 0;
  LONG lastMouseY_ = 0;
  int buttonsHeld_ = 0;
  int pressCount_ = 0;
  LONG wheelSumVertical_ = 0;
  LONG wheelSumHorizontal_ = 0;
  BYTE holdsCapture_ = 0;
  BYTE modal_ = 0;
  BYTE offWorkArea_ = 0;
};

}  // namespace VL
