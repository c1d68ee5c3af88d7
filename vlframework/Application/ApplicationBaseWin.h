// The framework application object on the Windows and MFC host: version texts and folders from the
// host, the system's icon-title font, cursors by name, the application clock, keys, mouse and work
// area, message boxes, the settings-file manager, and the exit request that ends the message loop.
// LApplicationBase<TApp> (ApplicationBase.h) is this class under the program's application class.
// UI thread only.
#pragma once

#include <windows.h>

class CWnd;

#include "Application/FrameworkApp.h"
#include "ControlBase/LayoutDescriptor.h"
#include "Renderer/MeasurementRendererSource.h"
#include "Utilities/Tollard.h"

namespace VL {

class LControl;
class OSWindow;

class LApplicationBaseWin : public LFrameworkApp {
 public:
  // Styles of a main window by its size rules.
  static constexpr DWORD kFixedStyle = 0x00CA0000;      // caption, system menu, minimise box
  static constexpr DWORD kResizableStyle = 0x00CE0000;  // and a thick frame
  static constexpr DWORD kMaximizableStyle = 0x00CF0000;

  // A window is fixed when its minimum is not zero and equals its maximum, or when every size limit
  // names a control; resizable otherwise, with a maximise box when neither maximum is limited.
  static bool IsResizable(const LLayoutDescriptor& layout);
  static DWORD GetWindowStyle(const LLayoutDescriptor& layout);
  // A restored window rectangle kept on the desktop (a client rectangle from 0, 0): cut to the
  // desktop's size, moved right and down onto it, then left and up so its far edges are on it.
  static RECT ClampToDesktop(RECT window, const RECT& desktop);
  // Its parts: the size cut to the desktop's; the rectangle moved onto the desktop.
  static RECT CutToDesktop(RECT window, const RECT& desktop);
  static RECT MoveOntoDesktop(RECT window, const RECT& desktop);
  // A window rectangle kept inside the work area: moved right and down onto it, then left and up so its
  // far edges are on it.
  static RECT KeepInWorkArea(RECT window, const RectT<LONG>& workArea);

  // The main window: the main control's descriptor gives its style and place, the company name its title;
  // the root window with a renderer of that type, then the stored placement. 0, or E_FAIL when the window
  // cannot be made; no descriptor for the main control throws the runtime error "Invalid Control Name".
  HRESULT CreateMainWindow(int rendererType) override;
  // The stored placement ("WP") put back, then the window kept on the desktop and within its size rules.
  void RestoreWindowPlacement();
  // A further root window: mode 0 modal (a dialog frame, owned by the owner's window), 1 modeless. With
  // a parent window the window is built from the descriptor of that name and becomes the host's main
  // window; without one it shows the given control, placed at the control's frame in the owner (the active
  // root window, else the first) and sharing the owner's renderer. The new window's index, or E_FAIL.
  int CreateRootWindow(const ConstRCPtr<LControl>& control, int mode, bool systemMenu, bool minimizeBox,
                       bool maximizeBox, CWnd* parent, const StringT<WCHAR, char>& descriptorName);
  // The control in a modal window: the window's result when it closes, or E_FAIL.
  int RunModalWindow(const ConstRCPtr<LControl>& control, bool systemMenu) override;
  // The control in a modeless window: its index, or E_FAIL.
  int OpenWindow(const ConstRCPtr<LControl>& control, bool systemMenu, bool minimizeBox, bool maximizeBox) override;

  // "NID_APP_EXIT_REQ" when CanExit: the exit request set, WM_CLOSE posted to the host's main window
  // and the quit message posted; others go to the framework's handler.
  int OnNotification(const ConstRCPtr<LNotificationDistributor>& sender,
                     const ConstRCPtr<LNotification>& notification) override;
  // 1 ms timer resolution, the framework's start-up, then the exit request registered at the default
  // center: 0, or E_FAIL.
  HRESULT Startup() override;
  HRESULT Shutdown() override;
  int RunMessageLoop() override;

  StringT<WCHAR, char> GetCompanyName() override;
  StringT<WCHAR, char> GetProductName() override;
  StringT<WCHAR, char> GetProductVersion() override;
  StringT<WCHAR, char> GetApplicationName() override { return GetProductName(); }
  HCURSOR GetCursor(const StringT<WCHAR, char>& name) override;
  int GetLanguageID() override;
  // The system's icon-title font: face, size in points at 96 dots per inch, style 1 bold, 2 italic,
  // 4 underline, 8 strike-out; E_FAIL when the system refuses.
  HRESULT GetDefaultFont(StringT<WCHAR, char>& face, float& size, int32_t& style) override;
  RectT<LONG> GetWorkArea() const override;
  StringT<WCHAR, char> GetFolder(int id) override;
  // Seconds since construction, advanced on each call by the wrapping 32-bit millisecond clock's step.
  double GetElapsedSeconds() override;
  DWORD GetTickCount() const override;
  HRESULT GetSystemTime(int32_t fields[8]) override;
  HRESULT GetKeyState(int virtualKey, uint8_t& down, uint8_t& toggled) override;
  int MessageBox(const StringT<WCHAR, char>& text, const StringT<WCHAR, char>& caption, UINT type) override;
  ITollard* GetTollard() override { return tollard_.Get(); }
  int ShowCursor(bool show) override;
  HRESULT SetCursorPos(int x, int y) override;
  PointT<LONG> GetCursorPos() const override;
  int GetMouseButtons() override;
  int OnPowerBroadcast(WPARAM wParam, LPARAM lParam) override { return 1; }

  virtual bool CanExit() = 0;
  // Icon resource 128 of the module that holds it.
  virtual HICON GetAppIcon();

 protected:
  LApplicationBaseWin(const RCPtr<LControlFactory>& controlFactory, const ConstRCPtr<LStringTable>& frameworkStrings,
                      const StringT<WCHAR, char>& commandLine);
  ~LApplicationBaseWin() override;

 private:
  // Made by CreateMainWindow and only used while it makes it: the window deletes itself when destroyed.
  OSWindow* mainWindow_ = nullptr;
  // Fonts and texts measure with the first root window's renderer while the application lives.
  MeasurementRendererSource previousMeasurement_ = nullptr;
  RCPtr<LTollard> tollard_;
  uint32_t lastTick_;
  double elapsedSeconds_ = 0.0;
};

// ShellExecuteW "open" of the text: 0, or E_FAIL when the shell refuses.
HRESULT ShellOpen(const StringT<WCHAR, char>& text);

}  // namespace VL

VL_CLASS_NAME(VL::LApplicationBaseWin);
