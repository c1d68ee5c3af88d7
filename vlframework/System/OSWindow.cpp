/*
 * Implements an MFC CWnd that supplies IWindowOSServices to an LRootWindow and turns Windows
 * messages into root-window calls. These calls cover painting through the renderer and its render
 * context, sizing and moving, mouse buttons with capture, wheel steps, key and character input
 * with modifier words, focus, idle processing, system close, inter-instance command lines and
 * clipboard loss. CreateRootWindow, or AttachRenderer directly, sets up renderer_, renderContext_
 * and rootWindow_, and registers the root window with the application. Without a root window, most
 * handlers just call Default. The mouse fields holdsCapture_, pressCount_, buttonsHeld_ and
 * lastMouseX_/Y_ are shared by the mouse handlers and the cursor and button queries. The close
 * paths destroy the window and then delete the object.
 */
#include "System/OSWindow.h"

#include <cstring>

#include "Application/FrameworkApp.h"
#include "Application/KeyCode.h"
#include "Application/KeyParam.h"
#include "ControlBase/Control.h"
#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationNames.h"
#include "Renderer/RenderContextInfo.h"
#include "Renderer/Renderer.h"
#include "System/Clipboard.h"
#include "System/RootWindow.h"

namespace VL {

namespace {

// Shared by all windows of the process. SetCursor compares against it, so switching to the cursor
// already in force does nothing.
HCURSOR g_currentCursor = nullptr;

constexpr UINT kWindowClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;  // 0x2B
constexpr UINT kAltContext = 0x2000;     // key flags: alt was down
constexpr UINT kPreviousState = 0x4000;  // key flags: the key was already down

bool IsDown(int virtualKey) { return (::GetKeyState(virtualKey) & 0x8000) != 0; }

// Reads the live key state of the three buttons, independent of any message's flags.
bool AnyButtonDown() { return IsDown(VK_LBUTTON) || IsDown(VK_MBUTTON) || IsDown(VK_RBUTTON); }

int MouseModifiers(UINT flags) {
  int word = 0;
  if (flags & MK_CONTROL) word |= InputModifiers::kControl;
  if (flags & MK_SHIFT) word |= InputModifiers::kShift;
  // Mouse message flags carry Ctrl and Shift but not Alt, so Alt comes from the live key state.
  if (IsDown(VK_MENU)) word |= InputModifiers::kAlt;
  return word;
}

// The modifier word of a key message, with the sides of the held keys.
int KeyModifiers(UINT flags) {
  static constexpr struct {
    int key;
    uint32_t bit;
    int left;
    uint32_t leftBit;
    int right;
    uint32_t rightBit;
  } kSided[] = {
      {VK_SHIFT, InputModifiers::kShift, VK_LSHIFT, InputModifiers::kLeftShift, VK_RSHIFT, InputModifiers::kRightShift},
      {VK_CONTROL, InputModifiers::kControl, VK_LCONTROL, InputModifiers::kLeftControl, VK_RCONTROL, InputModifiers::kRightControl},
  };
  int word = 0;
  // For example, holding only left Shift gives kShift from VK_SHIFT plus kLeftShift from
  // VK_LSHIFT. The side bits are added only when the generic key is down.
  for (const auto& k : kSided) {
    if (!IsDown(k.key)) continue;
    word |= k.bit;
    if (IsDown(k.left)) word |= k.leftBit;
    if (IsDown(k.right)) word |= k.rightBit;
  }
  if (IsDown(VK_LWIN)) word |= InputModifiers::kWindows | InputModifiers::kLeftWindows;
  if (IsDown(VK_RWIN)) word |= InputModifiers::kWindows | InputModifiers::kRightWindows;
  // Alt counts only when the message's own alt-context bit is set; the side bits are then read
  // from the live key state.
  if (flags & kAltContext) {
    word |= InputModifiers::kAlt;
    if (IsDown(VK_LMENU)) word |= InputModifiers::kLeftAlt;
    if (IsDown(VK_RMENU)) word |= InputModifiers::kRightAlt;
  }
  return word;
}

LFrameworkApp* App() { return LFrameworkApp::GetInstance(); }

}  // namespace

BEGIN_MESSAGE_MAP(OSWindow, CWnd)
  ON_WM_PAINT()
  ON_WM_KEYDOWN()
  ON_WM_KEYUP()
  ON_WM_SYSKEYDOWN()
  ON_WM_SYSKEYUP()
  ON_WM_CHAR()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_MBUTTONDOWN()
  ON_WM_MBUTTONUP()
  ON_WM_MBUTTONDBLCLK()
  ON_WM_RBUTTONDOWN()
  ON_WM_RBUTTONUP()
  ON_WM_RBUTTONDBLCLK()
  ON_WM_NCLBUTTONDOWN()
  ON_WM_NCMBUTTONDOWN()
  ON_WM_NCRBUTTONDOWN()
  ON_WM_SIZING()
  ON_WM_SIZE()
  ON_WM_MOVE()
  ON_WM_CLOSE()
  ON_WM_MOUSEMOVE()
  ON_WM_MOUSEWHEEL()
  ON_WM_MOUSEHWHEEL()
  ON_WM_CAPTURECHANGED()
  ON_MESSAGE(WM_KICKIDLE, OnKickIdle)
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
  ON_WM_SYSCOMMAND()
  ON_WM_COPYDATA()
  ON_WM_DESTROYCLIPBOARD()
  ON_WM_RENDERFORMAT()
  ON_WM_RENDERALLFORMATS()
  ON_MESSAGE(WM_DISPLAYCHANGE, OnDisplayChange)
  ON_MESSAGE(WM_POWERBROADCAST, OnPowerBroadcast)
END_MESSAGE_MAP()

OSWindow::OSWindow() = default;

OSWindow::~OSWindow() {
  // The root window is taken out of the application's list before it is detached, so the
  // application never holds a detached root.
  if (rootWindow_) {
    RCPtr<LRootWindow> root(rootWindow_);
    if (LFrameworkApp* app = App()) app->RemoveRootWindow(root.Get());
    root->Detach();
  }
  renderContext_ = nullptr;
  renderer_ = nullptr;
  rootWindow_ = nullptr;
}

bool OSWindow::HostsMainRootWindow() const {
  LFrameworkApp* app = App();
  // The application's root window at index 0 counts as the main one.
  return rootWindow_ && app && app->GetRootWindow(0) == rootWindow_.Get();
}

// ---- IWindowOSServices ----

int OSWindow::SetTitle(const StringT<WCHAR, char>& text) {
  if (!m_hWnd) return E_FAIL;
  SetWindowText(text.GetText());
  // A window inside a frame of the class library names the frame too; this library has no frames.
  CWnd* frame = GetParentFrame();
  // The frame's title is set only for a non-popup window whose direct parent is the frame.
  if ((GetStyle() & WS_POPUP) == 0 && frame && GetParent() == frame) frame->SetWindowText(text.GetText());
  return 0;
}

int OSWindow::Invalidate() {
  CWnd::Invalidate(TRUE);
  return 0;
}

int OSWindow::InvalidateRect(const RectT<LONG>& rect) {
  // Converts x, y, width, height to edges; for example {10, 20, 30, 40} becomes {10, 20, 40, 60}.
  RECT r{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
  CWnd::InvalidateRect(&r, FALSE);
  return 0;
}

int OSWindow::GetClientRect(RectT<LONG>& out) const {
  RECT r{};
  CWnd::GetClientRect(&r);
  // Always returns 0, even when out is left unchanged.
  if (r.right >= r.left && r.bottom >= r.top) out = {r.left, r.top, r.right - r.left, r.bottom - r.top};
  return 0;
}

PointT<LONG> OSWindow::ScreenToClient(const PointT<LONG>& point) const {
  POINT p{point.x, point.y};
  CWnd::ScreenToClient(&p);
  return {p.x, p.y};
}

PointT<LONG> OSWindow::ClientToScreen(const PointT<LONG>& point) const {
  POINT p{point.x, point.y};
  CWnd::ClientToScreen(&p);
  return {p.x, p.y};
}

int OSWindow::SetClientRect(const RectT<LONG>& rect) {
  // No window here is a child window; one would move its parent by the same rule.
  HWND target = (GetStyle() & WS_CHILD) ? ::GetAncestor(m_hWnd, GA_PARENT) : m_hWnd;
  RECT window{};
  RECT client{};
  ::GetWindowRect(target, &window);
  ::GetClientRect(target, &client);
  POINT origin{0, 0};
  ::ClientToScreen(target, &origin);
  // For example, a window 820 wide with an 800-wide client has a border width of 20. origin.x
  // minus window.left is the left frame thickness. For rect.x 100 and a frame of 8, the window is
  // placed at 92 with width 820, so the client starts at 100.
  const LONG borderWidth = (window.right - window.left) - (client.right - client.left);
  const LONG borderHeight = (window.bottom - window.top) - (client.bottom - client.top);
  ::SetWindowPos(target, nullptr, rect.x - (origin.x - window.left), rect.y - (origin.y - window.top),
                 rect.width + borderWidth, rect.height + borderHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  return 0;
}

int OSWindow::Show(int command) {
  // The result reflects visibility before the command, not after it.
  const bool wasVisible = IsWindowVisible() != FALSE;
  ShowWindow(command);
  return wasVisible ? 1 : 0;
}

int OSWindow::UpdateNow() {
  return RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW) ? 0 : E_FAIL;
}

int OSWindow::BringToTop() {
  if (!m_hWnd) return E_FAIL;
  BringWindowToTop();
  return 0;
}

int OSWindow::SetTopMost(bool topMost) {
  if (!m_hWnd) return E_FAIL;
  ::SetWindowPos(m_hWnd, topMost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return 0;
}

int OSWindow::EndModal(int result) {
  // Inside a modal run, the result ends RunModalLoop, and RunModal destroys the window. Outside
  // one, the window is destroyed and this object deleted here, so a caller must not touch it
  // afterwards.
  if (modal_) {
    EndModalLoop(result);
    modal_ = 0;
    return 0;
  }
  DestroyWindow();
  delete this;
  return 0;
}

int OSWindow::RunModal() {
  modal_ = 1;
  HWND parent = ::GetParent(m_hWnd);
  // The owner is disabled only when it is a real window and currently enabled. A desktop parent is
  // treated as none.
  if (parent && parent != ::GetDesktopWindow() && ::IsWindowEnabled(parent)) {
    ::EnableWindow(parent, FALSE);
  } else {
    parent = parent == ::GetDesktopWindow() ? nullptr : parent;
  }
  EnableWindow(TRUE);
  const int result = RunModalLoop(MLF_SHOWONIDLE);
  modal_ = 0;
  // The parent is re-enabled before being activated, because a disabled window cannot take
  // activation. It is activated only if this window still holds it.
  if (parent) ::EnableWindow(parent, TRUE);
  if (parent && ::GetActiveWindow() == m_hWnd) ::SetActiveWindow(parent);
  DestroyWindow();
  delete this;
  // The result comes from a local, because this object has been deleted.
  return result;
}

bool OSWindow::IsActive() const {
  HWND active = ::GetActiveWindow();
  if (!m_hWnd || !active) return false;
  if (active == m_hWnd) return true;
  // A window hosting the main root window also counts as active when its parent is the active
  // window.
  return HostsMainRootWindow() && active == ::GetParent(m_hWnd);
}

bool OSWindow::HasFocus() const { return m_hWnd && ::GetFocus() == m_hWnd; }

int OSWindow::SetFocus() {
  if (!m_hWnd) return E_FAIL;
  CWnd::SetFocus();
  return 0;
}

HCURSOR OSWindow::SetCursor(HCURSOR cursor) {
  HCURSOR previous = g_currentCursor;
  if (cursor != previous) {
    // Setting the class cursor as well keeps the default cursor handling from switching back to
    // the old one over the client area.
    if (m_hWnd) ::SetClassLongPtrW(m_hWnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
    ::SetCursor(cursor);
    g_currentCursor = cursor;
  }
  return previous;
}

PointT<LONG> OSWindow::GetCursorPos() {
  // While capture is held, the position the mouse messages last recorded is returned instead of a
  // fresh query.
  if (!holdsCapture_) {
    POINT p{};
    ::GetCursorPos(&p);
    CWnd::ScreenToClient(&p);
    lastMouseX_ = p.x;
    lastMouseY_ = p.y;
  }
  return {lastMouseX_, lastMouseY_};
}

int OSWindow::GetMouseButtons() {
  if (!holdsCapture_) {
    // Same rule as the cursor position: under capture, buttonsHeld_ is kept by the button
    // handlers. Otherwise it is rebuilt from the key state as left 1, middle 2, right 4.
    buttonsHeld_ = (IsDown(VK_LBUTTON) ? 1 : 0) | (IsDown(VK_MBUTTON) ? 2 : 0) | (IsDown(VK_RBUTTON) ? 4 : 0);
  }
  return buttonsHeld_;
}

// ---- the window's own ----

void OSWindow::ReleaseDeviceContext(HDC context) { ReleaseDC(context); }

HDC OSWindow::GetDeviceContext() { return GetDC(); }

void OSWindow::ShowOrHide(bool show) { ShowWindow(show ? SW_SHOW : SW_HIDE); }

int OSWindow::AttachRenderer(const ConstRCPtr<LRenderer>& renderer) {
  if (renderer != renderer_) renderer_ = renderer;
  RectT<LONG> client{};
  GetClientRect(client);
  RCPtr<LRenderContextInfo> context;
  // With no renderer, the context stays null, and painting then skips drawing.
  if (renderer_) RCPtr<LRenderer>(renderer_)->InitRenderContextInfo(client, m_hWnd, context);
  renderContext_ = context;
  if (rootWindow_) {
    // The previous root window is removed from the application and detached before its replacement
    // is created.
    RCPtr<LRootWindow> previous(rootWindow_);
    if (LFrameworkApp* app = App()) app->RemoveRootWindow(previous.Get());
    previous->Detach();
  }
  // The root window's queue delivers through the window's own distributor (made with it).
  rootWindow_ = LRootWindow::Create(this, renderer_);
  // The const_cast lets the application's list take the root window stored as const.
  if (LFrameworkApp* app = App()) app->AddRootWindow(const_cast<LRootWindow*>(rootWindow_.Get()));
  return 0;
}

int OSWindow::CreateRootWindow(int rendererType) {
  RectT<LONG> client{};
  GetClientRect(client);
  ConstRCPtr<LRenderer> renderer = LRenderer::Create(rendererType, client, m_hWnd);
  // Starts the idle timer before the root window exists; the timer uses the fixed id and period
  // constants.
  SetTimer(kIdleTimer, kIdleTimerMilliseconds, nullptr);
  return AttachRenderer(renderer);
}

// ---- CWnd ----

BOOL OSWindow::DestroyWindow() {
  const WCHAR* className = LFrameworkApp::GetFrameworkWindowClassName();
  // The placement is saved only for the main root window outside any frame, under the framework's
  // class name.
  if (m_hWnd && HostsMainRootWindow() && !GetParentFrame() && className) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    CWinApp* app = AfxGetApp();
    if (GetWindowPlacement(&placement) && app) {
      app->WriteProfileBinary(className, u"WP", reinterpret_cast<LPBYTE>(&placement), sizeof(placement));
    }
  }
  return CWnd::DestroyWindow();
}

BOOL OSWindow::PreCreateWindow(CREATESTRUCT& create) {
  if (!CWnd::PreCreateWindow(create)) return FALSE;
  create.style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  HCURSOR arrow = ::LoadCursorW(nullptr, IDC_ARROW);
  const WCHAR* className = LFrameworkApp::GetFrameworkWindowClassName();
  // Only the framework's own class name gets the explicit registration; any other window gets a
  // generated class with the same style and arrow cursor.
  const bool mainClass =
      create.lpszClass && className && std::u16string_view(create.lpszClass) == std::u16string_view(className);
  if (mainClass) {
    WNDCLASSW existing{};
    // The class is registered once per instance; a later window finds it already present and
    // reuses it.
    if (!::GetClassInfoW(AfxGetInstanceHandle(), className, &existing)) {
      WNDCLASSW windowClass{};
      windowClass.style = kWindowClassStyle;
      windowClass.lpfnWndProc = ::DefWindowProcW;
      windowClass.hInstance = AfxGetInstanceHandle();
      windowClass.hCursor = arrow;
      windowClass.lpszClassName = className;
      if (!AfxRegisterClass(&windowClass)) AfxThrowResourceException();
    }
  } else {
    create.lpszClass = AfxRegisterWndClass(kWindowClassStyle, arrow);
  }
  return TRUE;
}

void OSWindow::BeginModalState() { EnableWindow(FALSE); }

void OSWindow::EndModalState() { EnableWindow(TRUE); }

BOOL OSWindow::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
  // Goes straight to CCmdTarget's handling, so the window's own class does no command routing.
  return CCmdTarget::OnCmdMsg(id, code, extra, handlerInfo);
}

// ---- paint and size ----

void OSWindow::OnPaint() {
  if (!rootWindow_) {
    Default();
    return;
  }
  RCPtr<LRootWindow> root(rootWindow_);
  RECT update{};
  // The system's update rectangle is read before ValidateRect clears it. Validating stops the
  // system from sending WM_PAINT again for the same area.
  GetUpdateRect(&update, FALSE);
  ValidateRect(nullptr);
  RectList local;
  // The root's invalid region is collected even when there is no renderer or context to draw with.
  root->CollectInvalidRegion(local);
  if (!renderer_ || !renderContext_) return;
  RCPtr<LRenderContextInfo> context(renderContext_);
  RectList& present = context->GetInvalidRegion();
  present.FreeAll();
  present.AppendCopy(local);
  // An empty or inverted update rectangle adds nothing.
  if (update.right > update.left && update.bottom > update.top) present.AddRect({update.left, update.top, update.right, update.bottom});
  RCPtr<LRenderer> renderer(renderer_);
  renderer->BeginDraw(context);
  // A rectangle only the system invalidated (the window uncovered) is presented again from the back buffer
  // without drawing controls, unless the whole surface is to be presented.
  const RectT<LONG>& surface = context->GetWindowRect();
  // When the combined region is exactly the surface, every rectangle in it is drawn. Otherwise
  // only the root's own invalid rectangles are drawn.
  if (present.EqualsRect(surface.x, surface.y, surface.width, surface.height)) {
    root->Paint(present);
  } else {
    root->Paint(local);
  }
  renderer->EndDraw(context);
}

void OSWindow::OnSize(UINT type, int width, int height) {
  // Only restored and maximized sizes trigger a relayout and full repaint; a minimized window
  // keeps its layout.
  if (rootWindow_ && (type == SIZE_RESTORED || type == SIZE_MAXIMIZED)) {
    RCPtr<LRootWindow> root(rootWindow_);
    root->RelayoutRootControl({width, height});
    root->SetFullRepaintPending();
  }
  // A minimised window keeps its layout and gets an empty surface.
  if (renderContext_) RCPtr<LRenderContextInfo>(renderContext_)->SetWindowRect({0, 0, width, height});
  Default();
}

void OSWindow::OnSizing(UINT side, LPRECT rect) {
  if (rootWindow_ && rect) {
    RECT window{};
    RECT client{};
    GetWindowRect(&window);
    CWnd::GetClientRect(&client);
    const LONG borderWidth = (window.right - window.left) - (client.right - client.left);
    const LONG borderHeight = (window.bottom - window.top) - (client.bottom - client.top);
    // For example, a proposed rectangle of 820 by 640 with borders of 20 by 40 is checked as a
    // client size of 800 by 600.
    PointT<LONG> size{(rect->right - rect->left) - borderWidth, (rect->bottom - rect->top) - borderHeight};
    // A result of 1 means the size was changed. The new size is written back by moving only the
    // right and bottom edges, whichever side is being dragged.
    if (RCPtr<LRootWindow>(rootWindow_)->ConstrainClientSize(size) == 1) {
      rect->right = rect->left + size.x + borderWidth;
      rect->bottom = rect->top + size.y + borderHeight;
    }
  }
  Default();
}

void OSWindow::OnMove(int x, int y) {
  if (rootWindow_) {
    // A window that the previous move left partly outside the work area gets a full repaint on
    // this move, and the flag is cleared.
    if (offWorkArea_) {
      RCPtr<LRootWindow>(rootWindow_)->SetFullRepaintPending();
      offWorkArea_ = 0;
    }
    RECT window{};
    GetWindowRect(&window);
    LFrameworkApp* app = App();
    // Without an application, the work area is an empty rectangle at (0, 0).
    RectT<LONG> work = app ? app->GetWorkArea() : RectT<LONG>{};
    if (window.left < work.x || window.top < work.y || window.right > work.x + work.width ||
        window.bottom > work.y + work.height) {
      offWorkArea_ = 1;
    }
  }
  Default();
}

void OSWindow::OnClose() {
  // Closing destroys the window and deletes this object; the default close handling never runs.
  DestroyWindow();
  delete this;
}

// ---- mouse ----

bool OSWindow::IsInNonClientArea(const POINT& point) const {
  RECT client{};
  CWnd::GetClientRect(&client);
  // A point inside the client rectangle is never non-client. Otherwise it counts only when it
  // falls within the window rectangle, in screen coordinates.
  if (point.x >= client.left && point.x < client.right && point.y >= client.top && point.y < client.bottom) return false;
  POINT screen = point;
  CWnd::ClientToScreen(&screen);
  RECT window{};
  GetWindowRect(&window);
  return screen.x >= window.left && screen.x < window.right && screen.y >= window.top && screen.y < window.bottom;
}

void OSWindow::OnButtonDown(int button, UINT flags, CPoint point, int action) {
  lastMouseX_ = point.x;
  lastMouseY_ = point.y;
  // Gives the system focus to the window when the root window has no focus control.
  if (rootWindow_ && !rootWindow_->GetFocusControl()) CWnd::SetFocus();
  buttonsHeld_ |= button;
  if (rootWindow_) {
    RCPtr<LRootWindow> root(rootWindow_);
    // Capture is taken only on the first press while capture is not already held; pressCount_
    // counts presses until a release outside or a capture loss.
    if (pressCount_++ == 0 && !holdsCapture_) {
      SetCapture();
      holdsCapture_ = 1;
    }
    root->OnMouseButton(action, button, MouseModifiers(flags), {lastMouseX_, lastMouseY_});
  }
  Default();
}

void OSWindow::OnButtonUp(int button, UINT flags, CPoint point) {
  buttonsHeld_ &= ~button;
  lastMouseX_ = point.x;
  lastMouseY_ = point.y;
  if (rootWindow_) {
    RCPtr<LRootWindow> root(rootWindow_);
    POINT screen = point;
    CWnd::ClientToScreen(&screen);
    const bool outside = ::WindowFromPoint(screen) != m_hWnd;
    // Capture is released only when the button comes up outside the window with no button still
    // down. Then the counters are reset before the root hears the release, and capture is released
    // after it.
    if (outside && !AnyButtonDown() && pressCount_ != 0) {
      pressCount_ = 0;
      holdsCapture_ = 0;
      root->OnMouseButton(1, button, MouseModifiers(flags), {lastMouseX_, lastMouseY_});
      ::ReleaseCapture();
    } else {
      root->OnMouseButton(1, button, MouseModifiers(flags), {lastMouseX_, lastMouseY_});
    }
  }
  Default();
}

void OSWindow::OnNcButtonDown() {
  // A press on the frame or caption sends focus back to the root window's control.
  if (rootWindow_) RCPtr<LRootWindow>(rootWindow_)->RestoreFocus();
  Default();
}

void OSWindow::OnMouseMove(UINT flags, CPoint point) {
  if (holdsCapture_) {
    POINT screen = point;
    CWnd::ClientToScreen(&screen);
    // Capture held for hovering is dropped once no button is down and the pointer has left the
    // window or is over its frame.
    if (!AnyButtonDown() && (::WindowFromPoint(screen) != m_hWnd || IsInNonClientArea(point))) {
      holdsCapture_ = 0;
      ::ReleaseCapture();
    }
  } else {
    HWND foreground = ::GetForegroundWindow();
    CWnd* frame = GetParentFrame();
    // While the window or its frame is in the foreground, hovering over the client area takes
    // capture, so the window still sees the pointer leave.
    if ((frame && foreground == frame->m_hWnd) || (foreground == m_hWnd && !IsInNonClientArea(point))) {
      SetCapture();
      holdsCapture_ = 1;
    }
  }
  lastMouseX_ = point.x;
  lastMouseY_ = point.y;
  if (rootWindow_) RCPtr<LRootWindow>(rootWindow_)->OnMouseMove({lastMouseX_, lastMouseY_}, MouseModifiers(flags));
  Default();
}

void OSWindow::OnWheel(UINT flags, short delta, CPoint screenPoint, int axis) {
  // Each axis keeps its own running sum, so small deltas add up across messages.
  LONG& sum = axis == 0 ? wheelSumVertical_ : wheelSumHorizontal_;
  sum += delta;
  int direction;
  // For example, three messages of 40 reach 120 and give one step, leaving 0. A single delta of
  // 240 also gives just one step, because the loop drops every whole multiple.
  if (sum >= WHEEL_DELTA) {
    direction = axis == 0 ? 1 : 3;
    while (sum >= WHEEL_DELTA) sum -= WHEEL_DELTA;
  } else if (sum <= -WHEEL_DELTA) {
    direction = axis == 0 ? 0 : 2;
    while (sum <= -WHEEL_DELTA) sum += WHEEL_DELTA;
  } else {
    return;
  }
  // Wheel messages carry screen coordinates, so the point is converted before it is recorded.
  POINT p = screenPoint;
  CWnd::ScreenToClient(&p);
  lastMouseX_ = p.x;
  lastMouseY_ = p.y;
  if (rootWindow_) {
    RCPtr<LRootWindow>(rootWindow_)->OnMouseWheel({lastMouseX_, lastMouseY_}, MouseModifiers(flags), direction);
  }
}

BOOL OSWindow::OnMouseWheel(UINT flags, short delta, CPoint point) {
  OnWheel(flags, delta, point, 0);
  // The vertical wheel goes on to the default handling; the horizontal one does not.
  return static_cast<BOOL>(Default());
}

void OSWindow::OnMouseHWheel(UINT flags, short delta, CPoint point) { OnWheel(flags, delta, point, 1); }

void OSWindow::OnCaptureChanged(CWnd* window) {
  // A capture change that keeps capture in this window is ignored.
  if (window && window->m_hWnd == m_hWnd) return;
  pressCount_ = 0;
  holdsCapture_ = 0;
  if (rootWindow_) RCPtr<LRootWindow>(rootWindow_)->OnCaptureLost();
}

// ---- keys ----

bool OSWindow::DeliverKey(UINT virtualKey, UINT flags, bool down, int modifiers) {
  // A key-down with the previous-state bit counts as a repeat. A key-up is always passed with
  // repeat 1.
  const uint8_t repeat = down ? ((flags & kPreviousState) ? 1 : 0) : 1;
  // A zero virtual key becomes a character code 0 carrying only the modifiers.
  KeyCode code = virtualKey != 0 ? KeyCode::FromVirtualKey(virtualKey, down, repeat, static_cast<uint32_t>(modifiers))
                                 : KeyCode::FromCharacter(0, static_cast<uint32_t>(modifiers));
  // The window's own keys are not relayed ones: flag 0.
  ConstRCPtr<LKeyParam> key = LKeyParam::Create(code, 0);
  // True only when a key parameter was created and the root window took the key.
  return key && RCPtr<LRootWindow>(rootWindow_)->OnKey(key);
}

// A key that neither the controls nor the hot keys took goes on to the system, which makes Alt+F4 the
// system close as in any window.
void OSWindow::OnKeyEvent(UINT key, UINT repeat, UINT flags, bool down) {
  const int modifiers = KeyModifiers(flags);
  // A zero key is delivered only while both Ctrl and Alt are held; otherwise it goes straight to
  // the default handling.
  const bool deliverable = rootWindow_ && (key != 0 || ((modifiers & InputModifiers::kControl) != 0 && (modifiers & InputModifiers::kAlt) != 0));
  if (!deliverable || !DeliverKey(key, flags, down, modifiers)) Default();
}

void OSWindow::OnSysKeyEvent(UINT key, UINT repeat, UINT flags, bool down) {
  // System keys carrying Alt reach the root window too, and fall back to the system only when it
  // does not take them.
  if (!rootWindow_ || !DeliverKey(key, flags, down, KeyModifiers(flags))) Default();
}

void OSWindow::OnChar(UINT character, UINT repeat, UINT flags) {
  // Characters typed while either Windows key is held are not delivered; the default handling
  // still runs.
  if (rootWindow_ && !IsDown(VK_LWIN) && !IsDown(VK_RWIN)) {
    int modifiers = 0;
    if (IsDown(VK_SHIFT)) modifiers |= InputModifiers::kShift;
    if (IsDown(VK_CONTROL)) modifiers |= InputModifiers::kControl;
    if (flags & kAltContext) modifiers |= InputModifiers::kAlt;
    // Only the low 16 bits of the character are used.
    KeyCode code = KeyCode::FromCharacter(character & 0xFFFF, static_cast<uint32_t>(modifiers));
    if (ConstRCPtr<LKeyParam> key = LKeyParam::Create(code, 0)) RCPtr<LRootWindow>(rootWindow_)->OnKey(key);
  }
  Default();
}

// ---- focus, idle, commands ----

LRESULT OSWindow::OnKickIdle(WPARAM, LPARAM idleCount) {
  LFrameworkApp* app = App();
  if (!app) return FALSE;
  // The first idle pass (count 0) passes true. More idle time is asked for only when notifications
  // were processed and the count is below 2. For example, count 2 gives FALSE even after
  // processing.
  return app->ProcessNotifications(idleCount == 0) && idleCount < 2 ? TRUE : FALSE;
}

void OSWindow::OnSetFocus(CWnd* oldWindow) {
  if (rootWindow_) RCPtr<LRootWindow>(rootWindow_)->RestoreFocus();
  CWnd::OnSetFocus(oldWindow);
}

void OSWindow::OnKillFocus(CWnd* newWindow) {
  // Losing focus drops any capture first, so a later press starts a new capture.
  if (holdsCapture_) {
    holdsCapture_ = 0;
    ::ReleaseCapture();
  }
  if (rootWindow_) RCPtr<LRootWindow>(rootWindow_)->OnKillFocus();
  Default();
}

void OSWindow::OnSysCommand(UINT id, LPARAM lParam) {
  // The low four bits of a system command are masked off before it is compared with SC_CLOSE.
  if ((id & 0xFFF0) != SC_CLOSE) {
    Default();
    return;
  }
  // The application decides when its windows close; the system never closes one by itself.
  if (HostsMainRootWindow()) {
    GetDefaultNotificationCenter()->PostByName(NID_APP_EXIT_REQ, nullptr);
  } else if (rootWindow_) {
    RCPtr<LRootWindow>(rootWindow_)->OnSystemClose();
  }
}

BOOL OSWindow::OnCopyData(CWnd* window, COPYDATASTRUCT* data) {
  // A command line from another instance is taken only while the window is enabled.
  if (data && data->dwData == kCommandLineData && data->lpData && IsWindowEnabled()) {
    // The sender's text may lack its terminator: it is read no further than its stated size.
    const char* text = static_cast<const char*>(data->lpData);
    StringT<WCHAR, char> commandLine;
    // A conversion with a negative result is dropped rather than passed on.
    if (commandLine.AssignConverted(text, static_cast<int>(strnlen(text, data->cbData))) >= 0) {
      if (LFrameworkApp* app = App()) app->OnCommandLineFromOtherInstance(commandLine);
    }
  }
  return static_cast<BOOL>(Default());
}

void OSWindow::OnDestroyClipboard() {
  LFrameworkApp* app = App();
  if (ConstRCPtr<LClipboard> clipboard = app ? app->GetClipboard() : nullptr) {
    // Another program has taken the clipboard. Writing null drops the stored value without
    // touching the system clipboard.
    RCPtr<LClipboard>(clipboard)->WriteSystemClipboard(nullptr);
  }
}

void OSWindow::InvalidateWholeClient() {
  if (!rootWindow_) return;
  RCPtr<LRootWindow> root(rootWindow_);
  // The whole client area is taken from the root window's own client size, not from the system's
  // rectangle.
  PointT<LONG> size = root->GetClientSize();
  root->InvalidateRect({0, 0, size.x, size.y});
}

LRESULT OSWindow::OnDisplayChange(WPARAM, LPARAM) {
  InvalidateWholeClient();
  return 1;
}

LRESULT OSWindow::OnPowerBroadcast(WPARAM wParam, LPARAM lParam) {
  LRESULT result = 1;
  LFrameworkApp* app = App();
  // Only the window hosting the main root window passes the message to the application and returns
  // its result; any other returns 1. The client is repainted in both cases.
  if (HostsMainRootWindow() && app) result = app->OnPowerBroadcast(wParam, lParam);
  InvalidateWholeClient();
  return result;
}

}  // namespace VL
