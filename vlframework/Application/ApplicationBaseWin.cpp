/*
 * Windows side of the framework application. The constructor loads the tollard object and installs
 * a measurement renderer source that answers with the application's root window object; the
 * destructor puts the previous source back. Startup raises the multimedia timer resolution, takes
 * the window class name from the MFC host, runs the application's startup and then listens for
 * exit requests, which OnNotification turns into a closed main window and a quit message.
 * CreateMainWindow builds the main OSWindow from the main control's layout and then
 * RestoreWindowPlacement fits the stored or skin placement to the desktop. CreateRootWindow builds
 * further modal or modeless popups, either named under a parent or from a control placed over its
 * owner. The rest answers the framework's queries about cursors, fonts, time, keys, mouse and
 * message boxes from Win32 and the host.
 */
#include "Application/ApplicationBaseWin.h"

#include <shellapi.h>
#include <timeapi.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "Application/MFCFrameworkAppBase.h"
#include "ControlBase/Control.h"
#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationNames.h"
#include "Renderer/MeasurementRendererSource.h"
#include "System/OSWindow.h"
#include "System/RootWindow.h"
#include "Utilities/Exception.h"

namespace VL {
namespace {

// Pairs a framework cursor name with a system cursor id; GetCursor scans kCursors in order and
// loads the first whose name matches.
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
// Each test is applied to the icon-title font and its bit ORed into the style: a font of weight
// 700 that is also underlined gives 1 | 4 = 5.
const FontStyleBit kFontStyles[] = {
    {[](const LOGFONTW& font) { return font.lfWeight >= 700; }, 1},
    {[](const LOGFONTW& font) { return font.lfItalic != 0; }, 2},
    {[](const LOGFONTW& font) { return font.lfUnderline != 0; }, 4},
    {[](const LOGFONTW& font) { return font.lfStrikeOut != 0; }, 8},
};

// Font heights are read as pixels at this fixed density: an lfHeight of -16 gives 16 * 72 / 96 =
// 12 points.
constexpr int kDotsPerInch = 96;
// Resource id of the icon group that GetAppIcon loads for every window this file creates.
constexpr WORD kAppIcon = 128;

constexpr const char* kSource = "vlframework/include/../Application/ApplicationBaseWin";
// Each ThrowSite names the function and source reported by the exception thrown when a descriptor
// is missing.
constexpr ThrowSite kMainWindowSite{"VL::LApplicationBase<class LApplication>::CreateMainWindow", kSource, 1236};
constexpr ThrowSite kRootDescriptorSite{"VL::LApplicationBase<class LApplication>::CreateRootWindow", kSource, 945};
constexpr ThrowSite kRootNameSite{"VL::LApplicationBase<class LApplication>::CreateRootWindow", kSource, 1003};

// Further root windows: the framework's own class (the window registers an MFC class in its place).
constexpr WCHAR kRootWindowClass[] = u"VLFrameworkWindow";
// Modes of CreateRootWindow.
constexpr int kModal = 0;
// Any mode other than kModal takes the descriptor lookup in CreateRootWindow and gets neither an
// owner window nor the modal frame.
constexpr int kModeless = 1;

// Equal only when all three fields agree, so an absolute limit never equals a control-relative one
// with the same amounts.
bool SameLimit(const LLayoutLimit& a, const LLayoutLimit& b) {
  return a.relativeToControl == b.relativeToControl && a.relative == b.relative && a.absolute == b.absolute;
}

// relativeToControl is not consulted: a control-relative limit with both amounts at zero counts as
// zero.
bool IsZero(const LLayoutLimit& limit) { return limit.relative == 0 && limit.absolute == 0; }

// A place or size for a native window from a skin's layout or a control's frame, which may hold any
// double: held far inside the 32-bit range, so that a place plus a size still fits it (the platform
// bounds windows there too).
constexpr double kWindowUnitsLimit = 1 << 24;
// NaN, the only value unequal to itself, becomes 0; the rest is clamped to plus or minus 2^24 and
// truncated toward zero, so 1e12 gives 16777216 and -12.7 gives -12.
LONG WindowUnits(double value) {
  if (!(value == value)) return 0;
  return static_cast<LONG>(std::clamp(value, -kWindowUnitsLimit, kWindowUnitsLimit));
}

// The high bit of GetKeyState's 16-bit result is set while the key is down.
bool IsKeyDown(int virtualKey) { return (static_cast<uint16_t>(::GetKeyState(virtualKey)) & 0x8000) != 0; }

// Null when there is no MFC application object or it has no main window yet.
HWND MainWindow() {
  CWinApp* host = AfxGetApp();
  return host && host->m_pMainWnd ? host->m_pMainWnd->GetSafeHwnd() : nullptr;
}

// Handed to SetMeasurementRendererSource: null until a framework application instance exists.
ConstRCPtr<LMeasurementRenderer> ApplicationMeasurement() {
  LFrameworkApp* application = LFrameworkApp::GetInstance();
  return application ? application->GetRootWindowObject() : nullptr;
}

// The same icon serves as both the small and the large one.
void SetIcons(CWnd& window, HICON icon) {
  window.SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  window.SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
}

// The window rectangle whose client area the root control's size rules accept, the borders kept.
RECT ConstrainToRootControl(HWND window, LRootWindow* root, RECT rect) {
  // Without a root window there are no size rules, so the rectangle stands.
  if (root == nullptr) return rect;
  RECT windowRect{}, client{};
  ::GetWindowRect(window, &windowRect);
  ::GetClientRect(window, &client);
  // Border size is the window's size less its client's: a window 816 wide around a client 800 wide
  // gives 16, so a requested rectangle 1016 wide asks the root for a client 1000 wide.
  LONG borderWidth = (windowRect.right - windowRect.left) - (client.right - client.left);
  LONG borderHeight = (windowRect.bottom - windowRect.top) - (client.bottom - client.top);
  PointT<LONG> size{rect.right - rect.left - borderWidth, rect.bottom - rect.top - borderHeight};
  // Only a return of 1 is taken as a changed size; the rectangle is then rebuilt around it from
  // the same top-left corner.
  if (root->ConstrainClientSize(size) == 1) {
    rect.right = rect.left + size.x + borderWidth;
    rect.bottom = rect.top + size.y + borderHeight;
  }
  return rect;
}

}  // namespace

// lastTick_ is taken here so the first GetElapsedSeconds call measures from construction.
LApplicationBaseWin::LApplicationBaseWin(const RCPtr<LControlFactory>& controlFactory,
                                         const ConstRCPtr<LStringTable>& frameworkStrings,
                                         const StringT<WCHAR, char>& commandLine)
    : LFrameworkApp(controlFactory, frameworkStrings, StringT<char, WCHAR>(commandLine)),
      tollard_(LTollard::Create()),
      lastTick_(timeGetTime()) {
  // The empty folder is the program's own.
  tollard_->Load(StringT<WCHAR, char>());
  // The source it replaces is kept for the destructor to restore.
  previousMeasurement_ = SetMeasurementRendererSource(&ApplicationMeasurement);
}

// Undoes the constructor in reverse: the previous measurement source first, then the tollard
// object is unloaded and released.
LApplicationBaseWin::~LApplicationBaseWin() {
  SetMeasurementRendererSource(previousMeasurement_);
  tollard_->Unload();
  tollard_ = nullptr;
}

// A layout is fixed when its minimum is non-zero and equals its maximum in both axes, or when all
// four limits are control-relative; for example minimum 400x300 with maximum 400x300 is fixed,
// while minimum 0x0 with any maximum stays resizable.
bool LApplicationBaseWin::IsResizable(const LLayoutDescriptor& layout) {
  bool minimumZero = IsZero(layout.xMinimum) && IsZero(layout.yMinimum);
  bool minimumIsMaximum = SameLimit(layout.xMinimum, layout.xMaximum) && SameLimit(layout.yMinimum, layout.yMaximum);
  bool allNameControls = layout.xMinimum.relativeToControl && layout.yMinimum.relativeToControl &&
                         layout.xMaximum.relativeToControl && layout.yMaximum.relativeToControl;
  return !((!minimumZero && minimumIsMaximum) || allNameControls);
}

// Resizable layouts whose maxima are both absolute zero count as unbounded and get the maximizable
// style; the relative amounts of the maxima are not looked at.
DWORD LApplicationBaseWin::GetWindowStyle(const LLayoutDescriptor& layout) {
  if (!IsResizable(layout)) return kFixedStyle;
  bool unlimited = layout.xMaximum.absolute == 0 && layout.yMaximum.absolute == 0 &&
                   !layout.xMaximum.relativeToControl && !layout.yMaximum.relativeToControl;
  return unlimited ? kMaximizableStyle : kResizableStyle;
}

// Cutting comes first so the move afterwards has a window no larger than the desktop to fit.
RECT LApplicationBaseWin::ClampToDesktop(RECT window, const RECT& desktop) {
  return MoveOntoDesktop(CutToDesktop(window, desktop), desktop);
}

// Only the right and bottom edges move: a window 2000 wide on a desktop 1920 wide keeps its left
// edge and becomes 1920 wide.
RECT LApplicationBaseWin::CutToDesktop(RECT window, const RECT& desktop) {
  if (window.right - window.left > desktop.right - desktop.left) window.right = window.left + (desktop.right - desktop.left);
  if (window.bottom - window.top > desktop.bottom - desktop.top) window.bottom = window.top + (desktop.bottom - desktop.top);
  return window;
}

// Negative left or top edges go to 0, then a window past the right or bottom edge is pulled back
// by its own size: on a desktop 0..1920, a window at 1500 and 600 wide ends at 1320..1920; one
// 2000 wide gets right 2000 and left 0.
RECT LApplicationBaseWin::MoveOntoDesktop(RECT window, const RECT& desktop) {
  LONG desktopWidth = desktop.right - desktop.left;
  LONG desktopHeight = desktop.bottom - desktop.top;
  LONG width = window.right - window.left;
  LONG height = window.bottom - window.top;
  // The rectangle is rebuilt with right set to the width, so the left edge lands on 0 with the
  // width unchanged.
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

// Every notification other than the exit request goes to the base; an exit request that CanExit
// refuses is dropped without reaching the base.
int LApplicationBaseWin::OnNotification(const ConstRCPtr<LNotificationDistributor>& sender,
                                        const ConstRCPtr<LNotification>& notification) {
  if (!notification || !(GetNotificationName(notification->GetId()) == NID_APP_EXIT_REQ))
    return LFrameworkApp::OnNotification(sender, notification);
  if (!CanExit()) return 0;
  LFrameworkApp::OnNotification(sender, notification);
  // WM_CLOSE is posted ahead of the quit message, so it is queued first.
  if (HWND main = MainWindow()) PostMessageW(main, WM_CLOSE, 0, 0);
  PostQuitMessage(0);
  return 0;
}

// The 1 ms timer period is paired with timeEndPeriod in Shutdown.
HRESULT LApplicationBaseWin::Startup() {
  timeBeginPeriod(1);
  // Set before the application's startup runs, since CreateMainWindow and RestoreWindowPlacement
  // read this name.
  SetFrameworkWindowClassName(MFCFrameworkAppBase::GetWindowClassName());
  if (RunApplicationStartup() < 0) return E_FAIL;
  // Exit requests reach OnNotification only once startup has returned a non-negative result.
  RegisterNotification(GetDefaultNotificationCenter(), NID_APP_EXIT_REQ, 0);
  return 0;
}

HRESULT LApplicationBaseWin::Shutdown() {
  LFrameworkApp::Shutdown();
  timeEndPeriod(1);
  return 0;
}

// Left and top are raised to the work area's start, then pulled back so the right and bottom fit:
// with an area 0..1000, a window at 100 and 1200 wide gets left 100 - 300 = -200. Each edge is
// then clamped to the 32-bit range.
RECT LApplicationBaseWin::KeepInWorkArea(RECT window, const RectT<LONG>& workArea) {
  // In 64 bits: a stored placement may hold any 32-bit corners, and their difference may not fit 32.
  const int64_t width = int64_t{window.right} - window.left;
  const int64_t height = int64_t{window.bottom} - window.top;
  const int64_t right = int64_t{workArea.x} + workArea.width, bottom = int64_t{workArea.y} + workArea.height;
  int64_t left = std::max<int64_t>(window.left, workArea.x);
  int64_t top = std::max<int64_t>(window.top, workArea.y);
  if (left + width > right) left = right - width;
  if (top + height > bottom) top = bottom - height;
  auto fit = [](int64_t v) { return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return {fit(left), fit(top), fit(left + width), fit(top + height)};
}

HRESULT LApplicationBaseWin::CreateMainWindow(int rendererType) {
  RCPtr<LControlFactory> factory = GetControlFactory();
  RCPtr<LControlDescriptor> descriptor = factory ? factory->FindControlDescriptor(GetMainControlName()) : nullptr;
  // Looked up before the window object exists, so a missing descriptor leaves nothing behind.
  if (!descriptor || !descriptor->layout) Throw<std::runtime_error>("Null Pointer : Invalid Control Name", kMainWindowSite);
  const LLayoutDescriptor& layout = *descriptor->layout;
  // The window object is held raw in mainWindow_ and deleted here only when creation fails.
  mainWindow_ = new OSWindow;
  StringT<WCHAR, char> title = GetCompanyName();
  // The window's title is the company name, and its place and size are the layout's absolute
  // amounts.
  if (!mainWindow_->CreateEx(0, GetFrameworkWindowClassName(), title.GetText(), GetWindowStyle(layout),
                             WindowUnits(layout.xPlacement.absolute), WindowUnits(layout.yPlacement.absolute),
                             WindowUnits(layout.xSize.absolute), WindowUnits(layout.ySize.absolute), nullptr, nullptr)) {
    delete mainWindow_;
    mainWindow_ = nullptr;
    return E_FAIL;
  }
  SetIcons(*mainWindow_, GetAppIcon());
  // Made the MFC main window before the root window and placement steps, since
  // RestoreWindowPlacement finds the window through m_pMainWnd.
  if (CWinApp* host = AfxGetApp()) host->m_pMainWnd = mainWindow_;
  HRESULT result = mainWindow_->CreateRootWindow(rendererType);
  // Placement is restored whatever CreateRootWindow returned; its result is passed on afterwards.
  RestoreWindowPlacement();
  return result;
}

void LApplicationBaseWin::RestoreWindowPlacement() {
  CWinApp* host = AfxGetApp();
  if (host == nullptr || host->m_pMainWnd == nullptr || host->m_pMainWnd->GetSafeHwnd() == nullptr) return;
  CWnd& main = *host->m_pMainWnd;
  LPBYTE data = nullptr;
  UINT bytes = 0;
  // The stored placement is the binary value "WP" in the profile section named after the framework
  // window class.
  if (GetFrameworkWindowClassName() != nullptr &&
      host->GetProfileBinary(GetFrameworkWindowClassName(), u"WP", &data, &bytes)) {
    // A stored value of another length is no placement: reading it as one would run past its end. One whose
    // normal rectangle is inverted or empty cannot be a window: the skin's place stands.
    if (bytes == sizeof(WINDOWPLACEMENT)) {
      const auto* placement = reinterpret_cast<const WINDOWPLACEMENT*>(data);
      const RECT& normal = placement->rcNormalPosition;
      if (normal.right > normal.left && normal.bottom > normal.top) main.SetWindowPlacement(placement);
    }
    // GetProfileBinary hands over a buffer allocated with new[], freed here whether or not it was
    // used.
    delete[] data;
  }
  // A minimized window is restored first so the rectangle read next is its normal one.
  if (main.IsIconic()) main.ShowWindow(SW_RESTORE);
  RECT window{}, desktop{};
  main.GetWindowRect(&window);
  ::GetClientRect(GetDesktopWindow(), &desktop);
  window = CutToDesktop(window, desktop);
  // Only an OSWindow carries a root window; any other main window skips the root's size rules.
  OSWindow* os = dynamic_cast<OSWindow*>(&main);
  RCPtr<LRootWindow> root(os != nullptr ? os->GetRootWindow() : nullptr);
  // Order matters: cut to the desktop, let the root adjust the client size, then move the result
  // onto the desktop.
  window = MoveOntoDesktop(ConstrainToRootControl(main.GetSafeHwnd(), root.Get(), window), desktop);
  main.MoveWindow(window.left, window.top, window.right - window.left, window.bottom - window.top, TRUE);
}

int LApplicationBaseWin::CreateRootWindow(const ConstRCPtr<LControl>& control, int mode, bool systemMenu,
                                          bool minimizeBox, bool maximizeBox, CWnd* parent,
                                          const StringT<WCHAR, char>& descriptorName) {
  RCPtr<LControlFactory> factory = GetControlFactory();
  bool resizable = false;
  // The descriptor is consulted only with a parent or for a modeless window, so a modal window
  // without a parent never gets a thick frame.
  if (parent != nullptr || mode != kModal) {
    ConstRCPtr<LControlDescriptor> descriptor =
        control ? control->GetDescriptor()
                : ConstRCPtr<LControlDescriptor>(factory ? factory->FindControlDescriptor(descriptorName) : nullptr);
    if (!descriptor) Throw<std::runtime_error>("Null Pointer : Control descriptor is null", kRootDescriptorSite);
    resizable = descriptor->layout && IsResizable(*descriptor->layout);
  }
  DWORD style = WS_POPUP | WS_CAPTION;
  // The minimize and maximize boxes are added only together with the system menu.
  if (systemMenu || minimizeBox || maximizeBox) {
    style |= WS_SYSMENU;
    if (maximizeBox) style |= WS_MAXIMIZEBOX;
    if (minimizeBox) style |= WS_MINIMIZEBOX;
  }
  if (resizable) style |= WS_THICKFRAME;

  // Title, place and owner, all settled before a window object exists: a refusal leaves nothing behind.
  StringT<WCHAR, char> title;
  RECT place{};
  HWND parentWindow = nullptr;
  ConstRCPtr<LRootWindow> owner;
  if (parent != nullptr) {
    RCPtr<LControlDescriptor> descriptor = factory ? factory->FindControlDescriptor(descriptorName) : nullptr;
    if (!descriptor || !descriptor->layout) Throw<std::runtime_error>("Null Pointer : Invalid Control Name", kRootNameSite);
    // The title is the descriptor's LABEL string; without a string table it stays empty.
    if (RCPtr<LStringTable> strings = factory->GetStringTable(nullptr, descriptorName)) strings->GetString(u"LABEL", title);
    const LLayoutDescriptor& layout = *descriptor->layout;
    place = {WindowUnits(layout.xPlacement.absolute), WindowUnits(layout.yPlacement.absolute),
             WindowUnits(layout.xPlacement.absolute) + WindowUnits(layout.xSize.absolute),
             WindowUnits(layout.yPlacement.absolute) + WindowUnits(layout.ySize.absolute)};
    parentWindow = parent->GetSafeHwnd();
  } else {
    // Without a parent the window hangs off the active root window, else the first; an owner with
    // OS services and a control are both required.
    owner = GetActiveRootWindow();
    if (!owner) owner = GetFirstRootWindow();
    if (!owner || !control || owner->GetOSServices() == nullptr) return E_FAIL;
    title = control->GetText();
    const RectT<double>& frame = control->GetFrame();
    // The control's frame is in the owner's client coordinates: its origin is turned into screen
    // coordinates there.
    PointT<LONG> origin = owner->ClientToScreen({WindowUnits(frame.x), WindowUnits(frame.y)});
    place = {origin.x, origin.y, origin.x + WindowUnits(frame.width), origin.y + WindowUnits(frame.height)};
    parentWindow = static_cast<HWND>(owner->GetOSServices()->GetNativeHandle());
  }

  // Only a modal window gets the dialog frame and an owner window; a modeless one is created
  // without an owner.
  const DWORD exStyle = mode == kModal ? WS_EX_DLGMODALFRAME : 0;
  OSWindow* window = new OSWindow;
  if (!window->CreateEx(exStyle, kRootWindowClass, title.GetText(), style, place.left, place.top,
                        place.right - place.left, place.bottom - place.top, mode == kModal ? parentWindow : nullptr,
                        nullptr)) {
    delete window;
    return E_FAIL;
  }
  // The place was the client area's: the frame grows around it, then the window stays in the work area.
  RECT rect{};
  window->GetWindowRect(&rect);
  AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  rect = KeepInWorkArea(rect, GetWorkArea());
  window->MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
  SetIcons(*window, GetAppIcon());

  // Creation must add exactly one root window; any other count destroys the new window and fails.
  const int before = GetRootWindowCount();
  if (parent != nullptr) {
    // A named window gets a renderer of the application's type, while a control's window shares
    // its owner's renderer.
    window->CreateRootWindow(GetRendererType());
  } else {
    window->AttachRenderer(owner->GetRenderer());
  }
  if (GetRootWindowCount() != before + 1) {
    window->DestroyWindow();
    delete window;
    return E_FAIL;
  }
  // The new root window is taken to be the last one, so its index is the count less one.
  const int index = GetRootWindowCount() - 1;
  RCPtr<LRootWindow> root(GetRootWindow(index));
  if (parent != nullptr) {
    // A named window becomes the MFC main window and is shown here; a control's window is left to
    // its root control.
    if (CWinApp* host = AfxGetApp()) host->m_pMainWnd = window;
    root->SetRootControlByName(descriptorName);
    window->ShowWindow(SW_SHOW);
    window->UpdateWindow();
  } else {
    root->SetRootControl(control);
  }
  return index;
}

// Returns RunModal's result, or E_FAIL when CreateRootWindow returned a negative value.
int LApplicationBaseWin::RunModalWindow(const ConstRCPtr<LControl>& control, bool systemMenu) {
  int index = CreateRootWindow(control, kModal, systemMenu, false, false, nullptr, StringT<WCHAR, char>());
  if (index < 0) return E_FAIL;
  return GetRootWindow(index)->GetOSServices()->RunModal();
}

int LApplicationBaseWin::OpenWindow(const ConstRCPtr<LControl>& control, bool systemMenu, bool minimizeBox,
                                    bool maximizeBox) {
  // The new root window's index, or E_FAIL when creation failed.
  return CreateRootWindow(control, kModeless, systemMenu, minimizeBox, maximizeBox, nullptr, StringT<WCHAR, char>());
}

// CWinApp::Run is called non-virtually, so overrides of Run in the host class are not used; 0
// without a host.
int LApplicationBaseWin::RunMessageLoop() {
  CWinApp* host = AfxGetApp();
  return host ? host->CWinApp::Run() : 0;
}

// These four answer from the MFC host's static accessors.
StringT<WCHAR, char> LApplicationBaseWin::GetCompanyName() { return MFCFrameworkAppBase::GetCompanyName(); }
StringT<WCHAR, char> LApplicationBaseWin::GetProductName() { return MFCFrameworkAppBase::GetProductName(); }
StringT<WCHAR, char> LApplicationBaseWin::GetProductVersion() { return MFCFrameworkAppBase::GetProductVersion(); }
StringT<WCHAR, char> LApplicationBaseWin::GetFolder(int id) { return MFCFrameworkAppBase::GetFolder(id); }

// 0 when there is no MFC host.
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
  // The system's icon-title font stands for the default font; face, size and style stay cleared
  // when it cannot be read.
  if (!SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0)) return E_FAIL;
  face = StringT<WCHAR, char>(font.lfFaceName);
  size = static_cast<float>(std::abs(font.lfHeight)) * 72.0f / kDotsPerInch;
  for (const FontStyleBit& bit : kFontStyles)
    if (bit.test(font)) style |= bit.bit;
  return 0;
}

// The work area comes back as x, y, width and height; if the query fails the rectangle stays all
// zero.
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

// Milliseconds from timeGetTime, the same counter GetElapsedSeconds uses.
DWORD LApplicationBaseWin::GetTickCount() const { return timeGetTime(); }

HRESULT LApplicationBaseWin::GetSystemTime(int32_t fields[8]) {
  SYSTEMTIME time{};
  ::GetSystemTime(&time);
  // Fields go out in SYSTEMTIME's order: year, month, day of week, day, hour, minute, second,
  // millisecond, in UTC.
  const WORD parts[8] = {time.wYear, time.wMonth,  time.wDayOfWeek, time.wDay,
                         time.wHour, time.wMinute, time.wSecond,    time.wMilliseconds};
  for (int i = 0; i < 8; ++i) fields[i] = parts[i];
  return 0;
}

HRESULT LApplicationBaseWin::GetKeyState(int virtualKey, uint8_t& down, uint8_t& toggled) {
  uint16_t state = static_cast<uint16_t>(::GetKeyState(virtualKey));
  down = (state & 0x8000) ? 1 : 0;
  // Bit 0 of GetKeyState's result is the key's toggle state, such as Caps Lock being on.
  toggled = (state & 1) ? 1 : 0;
  return 0;
}

int LApplicationBaseWin::MessageBox(const StringT<WCHAR, char>& text, const StringT<WCHAR, char>& caption,
                                   UINT type) {
  // Owned by the active window, else the main one, once the host has its main window.
  HWND owner = nullptr;
  // Before the host has a main window the owner stays null and the box belongs to no window.
  if (MainWindow() != nullptr) {
    ConstRCPtr<LRootWindow> window = GetActiveRootWindow();
    if (!window) window = GetFirstRootWindow();
    if (window && window->GetOSServices() != nullptr) owner = static_cast<HWND>(window->GetOSServices()->GetNativeHandle());
  }
  return MessageBoxW(owner, text.GetText(), caption.GetText(), type);
}

int LApplicationBaseWin::ShowCursor(bool show) { return ::ShowCursor(show ? TRUE : FALSE); }

HRESULT LApplicationBaseWin::SetCursorPos(int x, int y) { return ::SetCursorPos(x, y) ? 0 : E_FAIL; }

PointT<LONG> LApplicationBaseWin::GetCursorPos() const {
  ConstRCPtr<LRootWindow> active = GetActiveRootWindow();
  // With an active root window the position is its own cursor position turned into screen
  // coordinates; otherwise the system's.
  if (active && active->GetOSServices() != nullptr) return active->GetOSServices()->ClientToScreen(active->GetCursorPos());
  POINT point{};
  ::GetCursorPos(&point);
  return {point.x, point.y};
}

int LApplicationBaseWin::GetMouseButtons() {
  ConstRCPtr<LRootWindow> active = GetActiveRootWindow();
  if (active) return active->GetMouseButtons();
  // Without an active root window the buttons are read from the keyboard state: 1 left, 2 middle,
  // 4 right, so left plus right gives 5.
  return (IsKeyDown(VK_LBUTTON) ? 1 : 0) | (IsKeyDown(VK_MBUTTON) ? 2 : 0) | (IsKeyDown(VK_RBUTTON) ? 4 : 0);
}

HICON LApplicationBaseWin::GetAppIcon() {
  // The icon is loaded from whichever module the MFC resource search finds holding the icon group.
  HINSTANCE module = AfxFindResourceHandle(MAKEINTRESOURCEW(kAppIcon), RT_GROUP_ICON);
  return LoadIconW(module, MAKEINTRESOURCEW(kAppIcon));
}

HRESULT ShellOpen(const StringT<WCHAR, char>& text) {
  HINSTANCE result = ShellExecuteW(nullptr, u"open", text.GetText(), nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecuteW signals success with a value greater than 32; anything else becomes E_FAIL.
  return reinterpret_cast<INT_PTR>(result) > 32 ? 0 : E_FAIL;
}

}  // namespace VL
