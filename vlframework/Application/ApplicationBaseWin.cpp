#include "Application/ApplicationBaseWin.h"

#include <shellapi.h>
#include <timeapi.h>

#include <cstdlib>

#include "Application/MFCFrameworkAppBase.h"
#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationNames.h"

namespace VL {
namespace {

struct NamedCursor {
  const WCHAR* name;
  LPCWSTR cursor;
};
// Any other name is the arrow.
const NamedCursor kCursors[] = {
    {u"UI_CURSOR_ARROW", IDC_ARROW},
    {u"UI_CURSOR_IBEAM", IDC_IBEAM},
    {u"UI_CURSOR_WAIT", IDC_WAIT},
    {u"UI_CURSOR_CROSS", IDC_CROSS},
    {u"UI_CURSOR_UP_ARROW", IDC_UPARROW},
    {u"UI_CURSOR_SIZE_ALL", IDC_SIZEALL},
    {u"UI_CURSOR_SIZE_NWSE", IDC_SIZENWSE},
    {u"UI_CURSOR_SIZE_NESW", IDC_SIZENESW},
    {u"UI_CURSOR_SIZE_WE", IDC_SIZEWE},
    {u"UI_CURSOR_SIZE_NS", IDC_SIZENS},
    {u"UI_CURSOR_NO_DROP", IDC_NO},
    {u"UI_CURSOR_HAND", IDC_HAND},
    {u"UI_CURSOR_APP_STARTING", IDC_APPSTARTING},
    {u"UI_CURSOR_HELP", IDC_HELP},
};

struct FontStyleBit {
  bool (*test)(const LOGFONTW&);
  int32_t bit;
};
const FontStyleBit kFontStyles[] = {
    {[](const LOGFONTW& font) { return font.lfWeight >= 700; }, 1},
    {[](const LOGFONTW& font) { return font.lfItalic != 0; }, 2},
    {[](const LOGFONTW& font) { return font.lfUnderline != 0; }, 4},
    {[](const LOGFONTW& font) { return font.lfStrikeOut != 0; }, 8},
};

constexpr int kDotsPerInch = 96;
constexpr WORD kAppIcon = 128;

bool SameLimit(const LLayoutLimit& a, const LLayoutLimit& b) {
  return a.relativeToControl == b.relativeToControl && a.relative == b.relative && a.absolute == b.absolute;
}

bool IsZero(const LLayoutLimit& limit) { return limit.relative == 0 && limit.absolute == 0; }

bool IsKeyDown(int virtualKey) { return (static_cast<uint16_t>(::GetKeyState(virtualKey)) & 0x8000) != 0; }

HWND MainWindow() {
  CWinApp* host = AfxGetApp();
  return host && host->m_pMainWnd ? host->m_pMainWnd->GetSafeHwnd() : nullptr;
}

}  // namespace

LApplicationBaseWin::LApplicationBaseWin(const RCPtr<LControlFactory>& controlFactory,
                                         const ConstRCPtr<LStringTable>& frameworkStrings,
                                         const StringT<WCHAR, char>& commandLine)
    : LFrameworkApp(controlFactory, frameworkStrings, StringT<char, WCHAR>(commandLine)),
      tollard_(LTollard::Create()),
      lastTick_(timeGetTime()) {
  // The empty folder is the program's own.
  tollard_->Load(StringT<WCHAR, char>());
}

LApplicationBaseWin::~LApplicationBaseWin() {
  tollard_->Unload();
  tollard_ = nullptr;
}

bool LApplicationBaseWin::IsResizable(const LLayoutDescriptor& layout) {
  bool minimumZero = IsZero(layout.xMinimum) && IsZero(layout.yMinimum);
  bool minimumIsMaximum = SameLimit(layout.xMinimum, layout.xMaximum) && SameLimit(layout.yMinimum, layout.yMaximum);
  bool allNameControls = layout.xMinimum.relativeToControl && layout.yMinimum.relativeToControl &&
                         layout.xMaximum.relativeToControl && layout.yMaximum.relativeToControl;
  return !((!minimumZero && minimumIsMaximum) || allNameControls);
}

DWORD LApplicationBaseWin::GetWindowStyle(const LLayoutDescriptor& layout) {
  if (!IsResizable(layout)) return kFixedStyle;
  bool unlimited = layout.xMaximum.absolute == 0 && layout.yMaximum.absolute == 0 &&
                   !layout.xMaximum.relativeToControl && !layout.yMaximum.relativeToControl;
  return unlimited ? kMaximizableStyle : kResizableStyle;
}

RECT LApplicationBaseWin::ClampToDesktop(RECT window, const RECT& desktop) {
  LONG desktopWidth = desktop.right - desktop.left;
  LONG desktopHeight = desktop.bottom - desktop.top;
  if (window.right - window.left > desktopWidth) window.right = window.left + desktopWidth;
  if (window.bottom - window.top > desktopHeight) window.bottom = window.top + desktopHeight;
  LONG width = window.right - window.left;
  LONG height = window.bottom - window.top;
  if (window.left < 0) window = {0, window.top, width, window.bottom};
  if (window.top < 0) window = {window.left, 0, window.right, height};
  if (window.right > desktop.right) {
    window.right = desktopWidth >= width ? desktop.right : width;
    window.left = window.right - width;
  }
  if (window.bottom > desktop.bottom) {
    window.bottom = desktopHeight >= height ? desktop.bottom : height;
    window.top = window.bottom - height;
  }
  return window;
}

int LApplicationBaseWin::OnNotification(const ConstRCPtr<LNotificationDistributor>& sender,
                                        const ConstRCPtr<LNotification>& notification) {
  if (!notification || !(GetNotificationName(notification->GetId()) == NID_APP_EXIT_REQ))
    return LFrameworkApp::OnNotification(sender, notification);
  if (!CanExit()) return 0;
  LFrameworkApp::OnNotification(sender, notification);
  if (HWND main = MainWindow()) PostMessageW(main, WM_CLOSE, 0, 0);
  PostQuitMessage(0);
  return 0;
}

HRESULT LApplicationBaseWin::Startup() {
  timeBeginPeriod(1);
  SetFrameworkWindowClassName(MFCFrameworkAppBase::GetWindowClassName());
  if (RunApplicationStartup() < 0) return E_FAIL;
  RegisterNotification(GetDefaultNotificationCenter(), NID_APP_EXIT_REQ, 0);
  return 0;
}

HRESULT LApplicationBaseWin::Shutdown() {
  LFrameworkApp::Shutdown();
  timeEndPeriod(1);
  return 0;
}

int LApplicationBaseWin::RunMessageLoop() {
  CWinApp* host = AfxGetApp();
  return host ? host->CWinApp::Run() : 0;
}

StringT<WCHAR, char> LApplicationBaseWin::GetCompanyName() { return MFCFrameworkAppBase::GetCompanyName(); }
StringT<WCHAR, char> LApplicationBaseWin::GetProductName() { return MFCFrameworkAppBase::GetProductName(); }
StringT<WCHAR, char> LApplicationBaseWin::GetProductVersion() { return MFCFrameworkAppBase::GetProductVersion(); }
StringT<WCHAR, char> LApplicationBaseWin::GetFolder(int id) { return MFCFrameworkAppBase::GetFolder(id); }

int LApplicationBaseWin::GetLanguageID() {
  MFCFrameworkAppBase* host = MFCFrameworkAppBase::GetHost();
  return host ? host->GetLanguageID() : 0;
}

HCURSOR LApplicationBaseWin::GetCursor(const StringT<WCHAR, char>& name) {
  for (const NamedCursor& cursor : kCursors)
    if (name == cursor.name) return LoadCursorW(nullptr, cursor.cursor);
  return LoadCursorW(nullptr, IDC_ARROW);
}

HRESULT LApplicationBaseWin::GetDefaultFont(StringT<WCHAR, char>& face, float& size, int32_t& style) {
  face.Empty();
  size = 0;
  style = 0;
  LOGFONTW font{};
  if (!SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0)) return E_FAIL;
  face = StringT<WCHAR, char>(font.lfFaceName);
  size = static_cast<float>(std::abs(font.lfHeight)) * 72.0f / kDotsPerInch;
  for (const FontStyleBit& bit : kFontStyles)
    if (bit.test(font)) style |= bit.bit;
  return 0;
}

RectT<LONG> LApplicationBaseWin::GetWorkArea() const {
  RECT area{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return RectT<LONG>{area.left, area.top, area.right - area.left, area.bottom - area.top};
}

double LApplicationBaseWin::GetElapsedSeconds() {
  uint32_t now = timeGetTime();
  // The signed difference of two wrapping counts is the step, across the wrap too.
  elapsedSeconds_ += static_cast<int32_t>(now - lastTick_) / 1000.0;
  lastTick_ = now;
  return elapsedSeconds_;
}

DWORD LApplicationBaseWin::GetTickCount() const { return timeGetTime(); }

HRESULT LApplicationBaseWin::GetSystemTime(int32_t fields[8]) {
  SYSTEMTIME time{};
  ::GetSystemTime(&time);
  const WORD parts[8] = {time.wYear, time.wMonth,  time.wDayOfWeek, time.wDay,
                         time.wHour, time.wMinute, time.wSecond,    time.wMilliseconds};
  for (int i = 0; i < 8; ++i) fields[i] = parts[i];
  return 0;
}

HRESULT LApplicationBaseWin::GetKeyState(int virtualKey, uint8_t& down, uint8_t& toggled) {
  uint16_t state = static_cast<uint16_t>(::GetKeyState(virtualKey));
  down = (state & 0x8000) ? 1 : 0;
  toggled = (state & 1) ? 1 : 0;
  return 0;
}

int LApplicationBaseWin::MessageBox(const StringT<WCHAR, char>& text, const StringT<WCHAR, char>& caption,
                                   UINT type) {
  return MessageBoxW(MainWindow(), text.GetText(), caption.GetText(), type);
}

int LApplicationBaseWin::ShowCursor(bool show) { return ::ShowCursor(show ? TRUE : FALSE); }

HRESULT LApplicationBaseWin::SetCursorPos(int x, int y) { return ::SetCursorPos(x, y) ? 0 : E_FAIL; }

PointT<LONG> LApplicationBaseWin::GetCursorPos() const {
  POINT point{};
  ::GetCursorPos(&point);
  return {point.x, point.y};
}

int LApplicationBaseWin::GetMouseButtons() {
  return (IsKeyDown(VK_LBUTTON) ? 1 : 0) | (IsKeyDown(VK_MBUTTON) ? 2 : 0) | (IsKeyDown(VK_RBUTTON) ? 4 : 0);
}

HICON LApplicationBaseWin::GetAppIcon() {
  HINSTANCE module = AfxFindResourceHandle(MAKEINTRESOURCEW(kAppIcon), RT_GROUP_ICON);
  return LoadIconW(module, MAKEINTRESOURCEW(kAppIcon));
}

HRESULT ShellOpen(const StringT<WCHAR, char>& text) {
  HINSTANCE result = ShellExecuteW(nullptr, u"open", text.GetText(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32 ? 0 : E_FAIL;
}

}  // namespace VL
