// The framework application object, host-independent part: the one object of a run that owns the
// control factory, the root-window list, the notification pump, the global hot keys, the current skin
// and its default font, and answers what controls ask of the application (its factory, clock, work area,
// cursor and root windows). LApplicationBase (ApplicationBaseWin.h) binds it to the Windows and MFC host
// and answers the host's services from the system; the program's application class derives from that and
// supplies what the framework leaves open (settings version and files, main control name, renderer type,
// exit permission). Without a host (the control tests' headless application) the services answer
// neutrally: empty texts, no cursor, no settings, 0.
//
// It implements the services the control core asks through (ApplicationServices.h): installing it as the
// current application (GetInstance) installs those too.
//
// Construction installs this object as the current application (GetInstance); destruction removes it,
// leaves every distributor, releases the notification center manager and switches notification pooling
// off. UI thread only; the installed instance is read without a lock.
#pragma once

#include <windef.h>

#include "Application/ApplicationServices.h"
#include "Application/GlobalHotKeyManager.h"
#include "ControlBase/ControlFactory.h"
#include "Notification/NotificationClient.h"
#include "Renderer/Font.h"
#include "System/Clipboard.h"
#include "Utilities/ITollard.h"
#include "Utilities/PointT.h"
#include "Utilities/RectT.h"
#include "Utilities/Storage/Array.h"

namespace VL {

class LControl;
class LMeasurementRenderer;
class LRootWindow;
class LStatusBar;

class LFrameworkApp : public LNotificationClient, public IApplicationServices {
 public:
  // The installed application, or null. The installer keeps it alive while it is installed.
  static LFrameworkApp* GetInstance();
  // Null removes it; returns the one installed before.
  static LFrameworkApp* SetInstance(LFrameworkApp* application);

  // ---- what controls ask ----
  // Empty before the factory is made and after Shutdown.
  RCPtr<LControlFactory> GetControlFactory() const override { return controlFactory_; }
  // Milliseconds since system start (32 bits, wrapping).
  virtual DWORD GetTickCount() const { return 0; }
  // x, y, width, height of the desktop's work area.
  RectT<LONG> GetWorkArea() const override { return {}; }
  // The mouse cursor in screen coordinates.
  PointT<LONG> GetCursorPos() const override { return {}; }
  // The last root window (searched from the end) whose system window reports itself active, or empty.
  ConstRCPtr<LRootWindow> GetActiveRootWindow() const override;
  // The first root window of the list (the main window), or empty.
  ConstRCPtr<LRootWindow> GetFirstRootWindow() const override;
  // The first root window's renderer, which fonts and text measure with; empty without a root window.
  virtual ConstRCPtr<LMeasurementRenderer> GetRootWindowObject() const;

  // ---- notifications ----
  // The main window's class name, which is also the profile section of its placement; set by the host
  // when it starts and by Startup. Null before.
  static const WCHAR* GetFrameworkWindowClassName();
  static void SetFrameworkWindowClassName(const WCHAR* name);

  // Hands the notification to OnNotification.
  int ReceiveNotification(const ConstRCPtr<LNotificationDistributor>& sender,
                          const ConstRCPtr<LNotification>& notification) override;
  // "NID_APP_EXIT_REQ" sets the exit request and asks every root window but the first to close, the last
  // first; everything else is ignored (1).
  virtual int OnNotification(const ConstRCPtr<LNotificationDistributor>& sender,
                             const ConstRCPtr<LNotification>& notification);

  // ---- command line ----
  virtual int ProcessCommandLine(const StringT<WCHAR, char>& commandLine) { return 0; }
  virtual int ProcessCommandLineAfterStartup(const StringT<WCHAR, char>& commandLine) { return 0; }
  virtual int OnCommandLineFromOtherInstance(const StringT<WCHAR, char>& commandLine) { return 0; }

  // ---- the run ----
  // A notification pass, the message loop, and a last pass; an exception out of the loop shows the
  // start-up error texts and posts "NID_APP_EXIT_REQ". The last pass's result.
  virtual bool Run();
  virtual bool IsExitRequested() const { return exitRequested_; }
  // RunApplicationStartup.
  virtual HRESULT Startup() { return RunApplicationStartup(); }
  virtual void OnBeforeMessageLoop() {}
  virtual int RunMessageLoop() { return 0; }
  // Releases the control factory, the global hot keys and the clipboard; 0.
  virtual HRESULT Shutdown();
  // The main window from the main control's descriptor with a renderer of that type: 0, or a failure
  // (E_NOTIMPL without a host).
  virtual HRESULT CreateMainWindow(int rendererType) { return E_NOTIMPL; }
  // The control in a modal window of its own: the window's result, or a failure (E_NOTIMPL without a host).
  virtual int RunModalWindow(const ConstRCPtr<LControl>& control, bool systemMenu) { return E_NOTIMPL; }
  // The control in a modeless window of its own: the window's index, or a failure.
  virtual int OpenWindow(const ConstRCPtr<LControl>& control, bool systemMenu, bool minimizeBox, bool maximizeBox) {
    return E_NOTIMPL;
  }
  // Every notification center's queue, then every root window's, the last first: true while any still
  // holds work.
  virtual bool ProcessNotifications(bool sendIdle);

  // ---- what the program and the host answer ----
  virtual StringT<WCHAR, char> GetCompanyName() { return {}; }
  virtual StringT<WCHAR, char> GetProductName() { return {}; }
  virtual StringT<WCHAR, char> GetProductVersion() { return {}; }
  virtual StringT<WCHAR, char> GetSettingsVersion() { return {}; }
  virtual StringT<WCHAR, char> GetApplicationName() { return {}; }
  virtual StringT<WCHAR, char> GetMainControlName() { return {}; }
  HCURSOR GetCursor(const StringT<WCHAR, char>& name) override { return nullptr; }
  virtual int GetLanguageID() { return 0; }
  // E_NOTIMPL without a host.
  virtual HRESULT GetDefaultFont(StringT<WCHAR, char>& face, float& size, int32_t& style) { return E_NOTIMPL; }
  virtual StringT<WCHAR, char> GetFolder(int id) { return {}; }
  double GetElapsedSeconds() override { return 0.0; }
  // Year, month, day of week, day, hour, minute, second, milliseconds (UTC); E_NOTIMPL without a host.
  virtual HRESULT GetSystemTime(int32_t fields[8]) { return E_NOTIMPL; }
  HRESULT GetKeyState(int virtualKey, uint8_t& down, uint8_t& toggled) override { return E_NOTIMPL; }
  virtual int MessageBox(const StringT<WCHAR, char>& text, const StringT<WCHAR, char>& caption, UINT type) { return 0; }
  // The settings-file manager; null when the application has none.
  virtual ITollard* GetSettingsManager() { return GetTollard(); }
  virtual ITollard* GetTollard() { return nullptr; }
  // The handle of settings file `index` (0 the application's, 1 the user's), 0 when there is none.
  virtual int GetSettingsFile(int index) { return 0; }
  virtual int ShowCursor(bool show) { return 0; }
  virtual HRESULT SetCursorPos(int x, int y) { return E_NOTIMPL; }
  int GetMouseButtons() override { return 0; }
  virtual int GetRendererType() { return 1; }
  virtual int OnPowerBroadcast(WPARAM wParam, LPARAM lParam) { return 1; }

  // ---- status messages ----
  // The status bar the application shows its messages on (one for the process), empty while none is set.
  virtual ConstRCPtr<LStatusBar> GetStatusBar() const;
  static void SetStatusBar(const ConstRCPtr<LStatusBar>& statusBar);
  // The text on the status bar, at once or at its next idle pass; the bar's own default text back. The
  // bar's result; E_FAIL without a root window or a status bar.
  virtual HRESULT ShowStatusMessage(const StringT<WCHAR, char>& text, bool atOnce);
  virtual HRESULT RefreshStatusText(bool atOnce);

  // ---- skins ----
  // The user's stored "CurrentSkinIndex" (0 without a user settings file).
  virtual int GetCurrentSkinIndex();
  // Makes the skin current and the default font follow it, and stores the index for the user.
  virtual HRESULT SetSkin(int skinIndex);

  // ---- root windows ----
  // Its index: the one it has when listed, else the new one.
  virtual int AddRootWindow(LRootWindow* rootWindow);
  // 0 when it was listed, -1 when not.
  virtual int RemoveRootWindow(LRootWindow* rootWindow);
  int GetRootWindowCount() const override { return rootWindows_.GetCount(); }
  // Its place in the list (searched from the end), -1 when not listed.
  int IndexOfRootWindow(const LRootWindow* rootWindow) const override;
  LRootWindow* GetRootWindow(int index) const override;

  // Pooling on, the framework's control classes registered, the global hot keys loaded ("GHK"), the
  // clipboard initialised, the stored skin made current; 0, or E_FAIL after a standard exception.
  HRESULT RunApplicationStartup();

  const ConstRCPtr<LStringTable>& GetFrameworkStringTable() const { return frameworkStrings_; }
  const ConstRCPtr<LStringTable>& GetApplicationStringTable() const { return applicationStrings_; }
  const ConstRCPtr<LGlobalHotKeyManager>& GetGlobalHotKeyManager() const override { return hotKeys_; }
  const ConstRCPtr<LFont>& GetDefaultFontObject() const { return defaultFont_; }
  // Null after Shutdown (or when it could not be made).
  const ConstRCPtr<LClipboard>& GetClipboard() const { return clipboard_; }
  // UTF-8.
  const StringT<char, WCHAR>& GetCommandLine() const { return commandLine_; }

 protected:
  explicit LFrameworkApp(const RCPtr<LControlFactory>& controlFactory = nullptr,
                         const ConstRCPtr<LStringTable>& frameworkStrings = nullptr,
                         const StringT<char, WCHAR>& commandLine = StringT<char, WCHAR>());
  ~LFrameworkApp() override;

  void SetExitRequested() { exitRequested_ = true; }
  // A headless application may put its own framework strings.
  void SetFrameworkStrings(const ConstRCPtr<LStringTable>& strings) { frameworkStrings_ = strings; }

  // Set at construction; a headless application may put its own.
  ConstRCPtr<LGlobalHotKeyManager> hotKeys_;

 private:
  RCPtr<LControlFactory> controlFactory_;
  StringT<char, WCHAR> commandLine_;
  Array<LRootWindow*> rootWindows_;
  ConstRCPtr<LStringTable> frameworkStrings_;
  ConstRCPtr<LStringTable> applicationStrings_;
  bool exitRequested_ = false;
  ConstRCPtr<LFont> defaultFont_;
  ConstRCPtr<LClipboard> clipboard_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LFrameworkApp);
