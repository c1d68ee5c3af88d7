#include "Application/FrameworkApp.h"

#include <algorithm>
#include <utility>

#include <winuser.h>

#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationNames.h"
#include "Application/FrameworkControlClasses.h"
#include "ControlBase/Control.h"
#include "System/Clipboard.h"
#include "Controls/StatusBar.h"
#include "Renderer/FontRenderer/DefaultFontSource.h"
#include "Renderer/Renderer.h"
#include "System/RootWindow.h"
#include "Utilities/Exception.h"
#include "Utilities/ProcessObject.h"

namespace VL {
namespace {

// Constant-initialised: plain pointers, valid before and after every process-wide object.
constinit LFrameworkApp* g_installed = nullptr;
constinit const WCHAR* g_windowClassName = nullptr;

constexpr ThrowSite kSetSkinSite{"VL::LFrameworkApp::SetSkin", "Application\\FrameworkApp", 223};

// Released early at exit, while the controls it may still reach are there.
ConstRCPtr<LStatusBar>& StatusBarReference() {
  static ProcessObject<ConstRCPtr<LStatusBar>> statusBar(ProcessObjectRow::kStatusBarReference);
  return *statusBar;
}

// While a skin is applied to a window: the wait cursor on the active window (else the first) and the
// text on the status bar, with one notification pass so both show before the work starts.
class StatusMessageScope {
 public:
  StatusMessageScope(LFrameworkApp& application, const StringT<WCHAR, char>& text) : application_(application) {
    window_ = application.GetActiveRootWindow();
    if (!window_) window_ = application.GetFirstRootWindow();
    if (window_) previous_ = RCPtr<LRootWindow>(window_)->SetCursor(application.GetCursor(StringT<WCHAR, char>(u"UI_CURSOR_WAIT")));
    application.ShowStatusMessage(text, true);
    application.ProcessNotifications(true);
  }
  ~StatusMessageScope() {
    if (window_) RCPtr<LRootWindow>(window_)->SetCursor(previous_);
    application_.RefreshStatusText(true);
  }
  StatusMessageScope(const StatusMessageScope&) = delete;
  StatusMessageScope& operator=(const StatusMessageScope&) = delete;

 private:
  LFrameworkApp& application_;
  ConstRCPtr<LRootWindow> window_;
  HCURSOR previous_ = nullptr;
};

}  // namespace

VL_BUILD_PROCESS_OBJECT(kStatusBarReference, StatusBarReference);

LFrameworkApp* LFrameworkApp::GetInstance() { return g_installed; }

LFrameworkApp* LFrameworkApp::SetInstance(LFrameworkApp* application) {
  // The control core asks the same object through its services.
  IApplicationServices::SetInstalled(application);
  return std::exchange(g_installed, application);
}

const WCHAR* LFrameworkApp::GetFrameworkWindowClassName() { return g_windowClassName; }

void LFrameworkApp::SetFrameworkWindowClassName(const WCHAR* name) { g_windowClassName = name; }

int LFrameworkApp::IndexOfRootWindow(const LRootWindow* rootWindow) const {
  for (int i = rootWindows_.GetCount() - 1; i >= 0; --i) {
    if (rootWindows_[static_cast<uint32_t>(i)] == rootWindow) return i;
  }
  return -1;
}

LRootWindow* LFrameworkApp::GetRootWindow(int index) const {
  return index >= 0 && index < rootWindows_.GetCount() ? rootWindows_[static_cast<uint32_t>(index)] : nullptr;
}

namespace {

// Controls whose skin names no font, or only part of one, take the rest from the application's default
// font (the current skin's): the font source every control and the font index ask.
ConstRCPtr<LFont> InstalledApplicationFont() {
  LFrameworkApp* application = LFrameworkApp::GetInstance();
  return application ? application->GetDefaultFontObject() : ConstRCPtr<LFont>();
}

}  // namespace

LFrameworkApp::LFrameworkApp(const RCPtr<LControlFactory>& controlFactory,
                             const ConstRCPtr<LStringTable>& frameworkStrings, const StringT<char, WCHAR>& commandLine)
    : controlFactory_(controlFactory), commandLine_(commandLine), frameworkStrings_(frameworkStrings) {
  SetInstance(this);
  SetDefaultFontSource(&InstalledApplicationFont);
  hotKeys_ = LGlobalHotKeyManager::Create(GetDefaultNotificationCenter()->GetPostingReceiver());
  clipboard_ = LClipboard::Create();
  if (controlFactory_) applicationStrings_ = controlFactory_->GetApplicationStringTable();
}

LFrameworkApp::~LFrameworkApp() {
  UnregisterAll();
  LNotificationCenterManager::ReleaseInstance();
  LNotification::EnablePool(false);
  if (GetInstance() == this) SetInstance(nullptr);
  // A source installed after this one (a test's own) stays.
  const DefaultFontSource previous = SetDefaultFontSource(nullptr);
  if (previous != &InstalledApplicationFont) SetDefaultFontSource(previous);
  clipboard_ = nullptr;
  hotKeys_ = nullptr;
  defaultFont_ = nullptr;
  applicationStrings_ = nullptr;
  frameworkStrings_ = nullptr;
  rootWindows_.SetCount(0);
  commandLine_.Empty();
  controlFactory_ = nullptr;
}

int LFrameworkApp::ReceiveNotification(const ConstRCPtr<LNotificationDistributor>& sender,
                                       const ConstRCPtr<LNotification>& notification) {
  return OnNotification(sender, notification);
}

int LFrameworkApp::OnNotification(const ConstRCPtr<LNotificationDistributor>&,
                                  const ConstRCPtr<LNotification>& notification) {
  if (!notification || notification->GetId() != NotificationIdFromName(NID_APP_EXIT_REQ)) return 1;
  exitRequested_ = true;
  // Every window but the main one, the last opened first; the main window closes with the loop.
  for (int i = rootWindows_.GetCount() - 1; i >= 1; --i) {
    if (i >= rootWindows_.GetCount()) continue;
    RCPtr<LRootWindow> window(rootWindows_[static_cast<uint32_t>(i)]);
    window->RequestClose(0);
  }
  return 0;
}

bool LFrameworkApp::Run() {
  if (LRootWindow* first = GetRootWindow(0)) RCPtr<LRootWindow>(first)->RedrawNow();
  OnBeforeMessageLoop();
  ProcessNotifications(true);
  try {
    RunMessageLoop();
  } catch (...) {
    StringT<WCHAR, char> text;
    StringT<WCHAR, char> caption;
    if (frameworkStrings_) {
      frameworkStrings_->GetString(u"STARTUP_ERROR", text);
      frameworkStrings_->GetString(u"STARTUP_ERROR_CAPTION", caption);
    }
    MessageBox(text, caption, MB_ICONERROR);
    GetDefaultNotificationCenter()->PostByName(NID_APP_EXIT_REQ, nullptr);
  }
  return ProcessNotifications(true);
}

HRESULT LFrameworkApp::Shutdown() {
  RCPtr<LControlFactory> factory = std::move(controlFactory_);
  factory = nullptr;
  ConstRCPtr<LGlobalHotKeyManager> hotKeys = std::move(hotKeys_);
  hotKeys = nullptr;
  ConstRCPtr<LClipboard> clipboard = std::move(clipboard_);
  clipboard = nullptr;
  return 0;
}

bool LFrameworkApp::ProcessNotifications(bool sendIdle) {
  bool more = LNotificationCenterManager::GetInstance()->ProcessAll(sendIdle);
  // Every window is served, the last opened first, whatever the others answer; a window that a
  // delivery closes leaves the list, so each pass takes its windows as they stand then.
  for (int i = rootWindows_.GetCount() - 1; i >= 0; --i) {
    if (i >= rootWindows_.GetCount()) continue;
    RCPtr<LRootWindow> window(rootWindows_[static_cast<uint32_t>(i)]);
    if (window->ProcessNotifications(sendIdle)) more = true;
  }
  return more;
}

ConstRCPtr<LStatusBar> LFrameworkApp::GetStatusBar() const { return StatusBarReference(); }

void LFrameworkApp::SetStatusBar(const ConstRCPtr<LStatusBar>& statusBar) { StatusBarReference() = statusBar; }

HRESULT LFrameworkApp::ShowStatusMessage(const StringT<WCHAR, char>& text, bool atOnce) {
  if (rootWindows_.GetCount() == 0) return E_FAIL;
  ConstRCPtr<LStatusBar> bar = GetStatusBar();
  if (!bar) return E_FAIL;
  return atOnce ? RCPtr<LStatusBar>(bar)->SetStatusText(text) : RCPtr<LStatusBar>(bar)->PostStatusText(text);
}

HRESULT LFrameworkApp::RefreshStatusText(bool atOnce) {
  ConstRCPtr<LStatusBar> bar = GetStatusBar();
  return ShowStatusMessage(bar ? bar->GetDefaultText() : StringT<WCHAR, char>(), atOnce);
}

int LFrameworkApp::GetCurrentSkinIndex() {
  int file = GetSettingsFile(1);
  if (file == 0) return 0;
  ITollard* settings = GetSettingsManager();
  int index = 0;
  if (settings) settings->GetIniValueInt(file, StringT<WCHAR, char>(u"CurrentSkinIndex"), 0, &index);
  return index;
}

HRESULT LFrameworkApp::SetSkin(int skinIndex) {
  StringT<WCHAR, char> face;
  float size = 0;
  int32_t style = 0;
  HRESULT result = GetDefaultFont(face, size, style);
  if (result < 0) ThrowFailedResult(result, kSetSkinSite);
  if (controlFactory_) {
    controlFactory_->SetCurrentSkinIndex(skinIndex);
    controlFactory_->GetSkinFont(face, size, style);
  }
  defaultFont_ = LFont::GetFont(face, size, style);
  // At start-up there is no window yet; later every window takes the skin, each with its own status scope.
  for (int i = 0; i < rootWindows_.GetCount(); ++i) {
    RCPtr<LRootWindow> window(rootWindows_[static_cast<uint32_t>(i)]);
    StatusMessageScope scope(*this, StringT<WCHAR, char>(u"Loading Skin..."));
    IWindowOSServices* os = window->GetOSServices();
    const bool active = os != nullptr && os->IsActive();
    if (active) window->OnKillFocus();
    if (controlFactory_ && window->GetRootControl()) controlFactory_->ReapplyDescriptor(window->GetRootControl());
    // Reading the screen rectangle refreshes the window's cached one from its system window.
    RectT<LONG> client = window->GetScreenClientRect();
    window->InvalidateRect({0, 0, client.width, client.height});
    if (active) window->RestoreFocus();
  }
  int file = GetSettingsFile(1);
  ITollard* settings = GetSettingsManager();
  if (file != 0 && settings) settings->SetIniValueInt(file, StringT<WCHAR, char>(u"CurrentSkinIndex"), skinIndex);
  return 0;
}

int LFrameworkApp::AddRootWindow(LRootWindow* rootWindow) {
  int index = rootWindows_.Find(rootWindow);
  return index >= 0 ? index : rootWindows_.Add(rootWindow);
}

int LFrameworkApp::RemoveRootWindow(LRootWindow* rootWindow) {
  int index = rootWindows_.Find(rootWindow);
  if (index < 0) return -1;
  rootWindows_.RemoveItems(static_cast<uint32_t>(index), 1);
  return 0;
}

ConstRCPtr<LRootWindow> LFrameworkApp::GetActiveRootWindow() const {
  for (int i = rootWindows_.GetCount() - 1; i >= 0; --i) {
    LRootWindow* window = rootWindows_[static_cast<uint32_t>(i)];
    if (window->GetOSServices() != nullptr && window->GetOSServices()->IsActive()) return ConstRCPtr<LRootWindow>(window);
  }
  return nullptr;
}

ConstRCPtr<LMeasurementRenderer> LFrameworkApp::GetRootWindowObject() const {
  LRootWindow* first = GetRootWindow(0);
  return first != nullptr ? ConstRCPtr<LMeasurementRenderer>(first->GetRenderer()) : nullptr;
}

ConstRCPtr<LRootWindow> LFrameworkApp::GetFirstRootWindow() const { return ConstRCPtr<LRootWindow>(GetRootWindow(0)); }

HRESULT LFrameworkApp::RunApplicationStartup() {
  try {
    LNotification::EnablePool(true);
    if (controlFactory_) RegisterFrameworkControlClasses(*controlFactory_);
    LFrameworkApp* current = GetInstance();
    hotKeys_->GetTable().LoadBindings(current ? current->GetApplicationStringTable().Get() : nullptr,
                                      StringT<WCHAR, char>(u"GHK"));
    if (clipboard_) RCPtr<LClipboard>(clipboard_)->Initialize();
    // A stored index may be anything (an older skin set, an edited file), and there may be no skins at
    // all: the factory only ever gets an index of a skin, or 0.
    int count = controlFactory_ ? controlFactory_->GetSkins().GetCount() : 0;
    SetSkin(std::clamp(GetCurrentSkinIndex(), 0, std::max(count - 1, 0)));
    return 0;
  } catch (const std::exception&) {
    return E_FAIL;
  }
}

}  // namespace VL
