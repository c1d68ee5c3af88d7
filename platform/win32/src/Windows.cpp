// Windows of user32: creation and destruction, the default window procedure, window words, texts and the
// relations between windows.
#include <sim/Unicode.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "Clipboard.h"
#include "LastError.h"
#include "RemoteWindows.h"
#include "UserState.h"
#include "WindowClasses.h"
#include "WindowSurfaces.h"

namespace sim {
namespace {

std::unordered_map<HWND, std::unique_ptr<Window>>& Table() {
  static auto* table = new std::unordered_map<HWND, std::unique_ptr<Window>>;
  return *table;
}

// Handles are unique on the machine: the process id in the high bits, so another process's window can be
// told apart and reached.
uintptr_t g_nextSerial = 1;

// The process id goes above kWindowPidShift and the serial is shifted left by 2, so the low two
// bits of a handle are always zero. For example, serial 3 puts 12 in the low bits. Each call uses
// up one serial number, and serials are never reused within the process.
HWND NewHandle() {
  return reinterpret_cast<HWND>((static_cast<uintptr_t>(getpid()) << kWindowPidShift) | (g_nextSerial++ << 2));
}

// A child is listed in its parent's children and a top-level window in ZOrder(), so the parent's
// record must still exist when a child is unlinked.
void Unlink(Window& window) {
  std::vector<HWND>& siblings = window.parent != nullptr ? FindWindowRecord(window.parent)->children : ZOrder();
  siblings.erase(std::remove(siblings.begin(), siblings.end(), window.handle), siblings.end());
}

// Removes a window's record; its messages and timers go with it. Lock held.
void Remove(HWND handle) {
  // A handle that is already gone returns at once. This lets WindowsOfQueueGone call Remove twice
  // for the same window.
  auto it = Table().find(handle);
  if (it == Table().end()) return;
  Window& window = *it->second;
  // The children list is copied because each child's Remove unlinks it from window.children while
  // this loop walks over it. Children therefore leave the table before their parent.
  for (HWND child : std::vector<HWND>(window.children)) Remove(child);
  ForgetWindowInput(handle);
  MessageQueue* queue = window.queue;
  // Posted and input messages addressed to this handle are dropped, so nothing is delivered to a
  // record that no longer exists.
  auto gone = [handle](const QueuedMessage& m) { return m.message.hwnd == handle; };
  queue->posted.erase(std::remove_if(queue->posted.begin(), queue->posted.end(), gone), queue->posted.end());
  queue->input.erase(std::remove_if(queue->input.begin(), queue->input.end(), gone), queue->input.end());
  queue->timers.erase(std::remove_if(queue->timers.begin(), queue->timers.end(),
                                     [handle](const Timer& t) { return t.window == handle; }),
                      queue->timers.end());
  // Any other window that remembered this one as its last active popup forgets it, so
  // GetLastActivePopup never returns a dead handle.
  for (auto& [other, record] : Table())
    if (record->lastActivePopup == handle) record->lastActivePopup = nullptr;
  // Only top-level windows are reported to the display.
  if (window.parent == nullptr) NotifyDisplay(handle, DisplayChange::Destroyed);
  Unlink(window);
  ReleaseSurface(window);
  // The class keeps a count of its live windows, which CreateWindowExW raised when the window was
  // made.
  --window.windowClass->windows;
  // Erasing the map entry destroys the Window through its unique_ptr. The reference held in window
  // is not valid after this line.
  Table().erase(it);
}

void SendDestroy(HWND handle) {
  // The children list is copied under the lock, and the lock is released before the procedure
  // runs, so the procedure may call back into these functions. The parent gets WM_DESTROY before
  // its children do.
  std::vector<HWND> children;
  {
    UserGuard guard(UserLock());
    Window* window = FindWindowRecord(handle);
    if (window == nullptr) return;
    children = window->children;
  }
  CallProcedure(handle, WM_DESTROY, 0, 0);
  for (HWND child : children) SendDestroy(child);
}

// This is the reverse of SendDestroy: children get WM_NCDESTROY and are removed first, and the
// parent's record goes last. By then the parent's Remove finds no children left to recurse into.
void SendNcDestroy(HWND handle) {
  std::vector<HWND> children;
  {
    UserGuard guard(UserLock());
    Window* window = FindWindowRecord(handle);
    if (window == nullptr) return;
    children = window->children;
  }
  for (HWND child : children) SendNcDestroy(child);
  CallProcedure(handle, WM_NCDESTROY, 0, 0);
  UserGuard guard(UserLock());
  Remove(handle);
}

POINT DefaultPosition() {
  // Successive default top-level windows cascade 26 pixels apart over 8 steps. The first lands at
  // (100,100), the second at (126,126), and the ninth back at (100,100).
  static int cascade = 0;
  int step = (cascade++ % 8) * 26;
  return {100 + step, 100 + step};
}

LRESULT HitTest(HWND handle, LPARAM lParam) {
  UserGuard guard(UserLock());
  Window* window = FindWindowRecord(handle);
  if (window == nullptr) return HTNOWHERE;
  // Screen coordinates arrive as two signed 16-bit halves. The SHORT cast turns 0xFFFB into -5, so
  // positions left of or above the screen origin survive.
  POINT point{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
  RECT client = ClientRectOnScreen(*window);
  RECT frame = WindowRectOnScreen(*window);
  // Tests run in order: the client area wins, a point outside the frame is nowhere, and any other
  // point in the frame is border unless the caption rule below matches.
  if (PtInRect(&client, point)) return HTCLIENT;
  if (!PtInRect(&frame, point)) return HTNOWHERE;
  // WS_CAPTION is two style bits, and both must be set. The point must also lie above the client
  // area and within its horizontal span. A point above the client area but left of it counts as
  // border.
  if ((window->style & WS_CAPTION) == WS_CAPTION && point.y < client.top && point.x >= client.left &&
      point.x < client.right)
    return HTCAPTION;
  return HTBORDER;
}

bool EraseBackground(HWND handle, HDC dc) {
  HBRUSH brush = reinterpret_cast<HBRUSH>(GetClassLongPtrW(handle, GCLP_HBRBACKGROUND));
  auto index = reinterpret_cast<uintptr_t>(brush);
  // A class brush here is a system colour index plus one; other brushes are gdi32's, which is not served.
  if (index == 0 || index > 31) return false;
  RECT client;
  GetClientRect(handle, &client);
  FillSurfaceRect(dc, client, GetSysColor(static_cast<int>(index - 1)));
  return true;
}

LRESULT CopyText(HWND handle, WPARAM size, LPARAM buffer) {
  std::u16string title;
  {
    UserGuard guard(UserLock());
    Window* window = FindWindowRecord(handle);
    if (window == nullptr) return 0;
    title = window->title;
  }
  auto* out = reinterpret_cast<WCHAR*>(buffer);
  // size counts the terminator. With size 5 and the title "Hello World", four characters ("Hell")
  // are copied followed by a zero, and 4 is returned.
  if (out == nullptr || size == 0) return 0;
  size_t count = std::min<size_t>(title.size(), size - 1);
  std::copy_n(title.begin(), count, out);
  out[count] = 0;
  return static_cast<LRESULT>(count);
}

}  // namespace

Window* FindWindowRecord(HWND handle) {
  auto it = Table().find(handle);
  return it == Table().end() ? nullptr : it->second.get();
}

// Top-level windows of the departed queue are first reported as gone and removed, which takes
// their children with them. The second loop removes whatever is left, such as children whose
// parent belongs to another queue. Handles removed earlier return early in Remove.
void WindowsOfQueueGone(MessageQueue* queue) {
  std::vector<HWND> gone;
  for (auto& [handle, window] : Table())
    if (window->queue == queue) gone.push_back(handle);
  for (HWND handle : gone)
    if (Window* window = FindWindowRecord(handle); window != nullptr && window->parent == nullptr) {
      NotifyRemoteWindowGone(handle);
      Remove(handle);
    }
  for (HWND handle : gone) Remove(handle);
}

}  // namespace sim

using sim::FindWindowRecord;
using sim::UserGuard;
using sim::UserLock;

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  sim::MessageQueue* queue = sim::CurrentQueue();
  HWND handle;
  CREATESTRUCTW create{};
  {
    UserGuard guard(UserLock());
    // Checks run in this order: the class exists, creation is not refused for the class, the
    // parent handle is known, and a child has a parent. Each failure sets its own last error and
    // returns null.
    sim::WindowClass* windowClass = sim::FindClass(className);
    if (windowClass == nullptr) return sim::FailWith(ERROR_CLASS_DOES_NOT_EXIST, HWND(nullptr));
    if (sim::WindowCreationRefused(className)) return sim::FailWith(ERROR_NOT_ENOUGH_MEMORY, HWND(nullptr));
    sim::Window* parentRecord = parent != nullptr ? FindWindowRecord(parent) : nullptr;
    if (parent != nullptr && parentRecord == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, HWND(nullptr));
    bool child = (style & WS_CHILD) != 0;
    if (child && parentRecord == nullptr) return sim::FailWith(ERROR_TLW_WITH_WSCHILD, HWND(nullptr));
    // CW_USEDEFAULT in x also replaces y, and CW_USEDEFAULT in width also replaces height. A child
    // defaults to (0,0) and zero size; a top-level window cascades and gets 800 by 600.
    if (x == CW_USEDEFAULT) {
      POINT position = child ? POINT{0, 0} : sim::DefaultPosition();
      x = position.x;
      y = position.y;
    }
    if (width == CW_USEDEFAULT) {
      width = child ? 0 : 800;
      height = child ? 0 : 600;
    }
    // A top-level window with a caption always has a border.
    if (!child && (style & WS_POPUP) == 0) style |= WS_CLIPSIBLINGS | WS_CAPTION;
    handle = sim::NewHandle();
    auto window = std::make_unique<sim::Window>();
    window->handle = handle;
    window->windowClass = windowClass;
    window->queue = queue;
    window->procedure = windowClass->procedure;
    // WS_VISIBLE is kept out of the stored style until ShowWindow runs at the end, after WM_CREATE
    // has been handled.
    window->style = style & ~WS_VISIBLE;
    window->exStyle = exStyle;
    // A parent handle makes a child window a child and a non-child window an owned window. The
    // owner is the parent's top-level window, not the parent itself. Only a child keeps the menu
    // argument as its id.
    window->parent = child ? parent : nullptr;
    window->owner = child || parentRecord == nullptr ? nullptr : sim::TopLevelOf(parentRecord)->handle;
    window->id = child ? reinterpret_cast<UINT_PTR>(menu) : 0;
    window->instance = instance;
    window->userData = 0;
    // Window extra bytes start zeroed, sized by the class; GetWindowLongPtrW reads them by byte
    // offset.
    window->extra.assign(static_cast<size_t>(windowClass->windowExtra), 0);
    window->rect = sim::BoundedWindowRect(x, y, width, height);
    window->normalRect = window->rect;
    ++windowClass->windows;
    std::vector<HWND>& siblings = child ? parentRecord->children : sim::ZOrder();
    // A new window goes to the front of its sibling list, which is the top of its z-order.
    siblings.insert(siblings.begin(), handle);
    sim::Window* record = window.get();
    sim::Table()[handle] = std::move(window);
    if (!child) sim::SizeSurface(*record);
    // The CREATESTRUCT carries the style as adjusted above, including the caption bits for
    // top-level windows and the caller's WS_VISIBLE bit.
    create = CREATESTRUCTW{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                           windowName, className, exStyle};
  }

  // A class library subclasses its window here, before its first message.
  if (queue->cbtProcedure != nullptr) {
    CBT_CREATEWNDW cbt{&create, HWND_TOP};
    // A non-zero answer from the hook cancels creation. SendNcDestroy still delivers WM_NCDESTROY
    // and removes the record, and the caller gets null.
    if (queue->cbtProcedure(HCBT_CREATEWND, reinterpret_cast<WPARAM>(handle), reinterpret_cast<LPARAM>(&cbt)) != 0) {
      sim::SendNcDestroy(handle);
      return nullptr;
    }
  }
  if (sim::CallProcedure(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == FALSE) {
    sim::SendNcDestroy(handle);
    return nullptr;
  }
  {
    UserGuard guard(UserLock());
    // created is set only after WM_NCCREATE has succeeded and before WM_CREATE is sent.
    if (sim::Window* window = FindWindowRecord(handle)) window->created = true;
  }
  // Returning -1 from WM_CREATE destroys the window through the full DestroyWindow path, so
  // WM_DESTROY is sent as well.
  if (sim::CallProcedure(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  // The procedure may have destroyed the window while handling WM_CREATE, and here again after
  // WM_SIZE and WM_MOVE below. Each check stops the work on a handle that is gone.
  if (!IsWindow(handle)) return nullptr;
  RECT client, frame;
  GetClientRect(handle, &client);
  GetWindowRect(handle, &frame);
  POINT origin{0, 0};
  ClientToScreen(handle, &origin);
  // WM_MOVE reports the client origin in the parent's client coordinates for a child and in screen
  // coordinates for a top-level window. MAKELPARAM keeps 16 bits of each value.
  if (parent != nullptr && (style & WS_CHILD) != 0) ScreenToClient(parent, &origin);
  sim::CallProcedure(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
  sim::CallProcedure(handle, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
  if (IsWindow(handle) && (style & WS_VISIBLE) != 0)
    ShowWindow(handle, (style & WS_MAXIMIZE) != 0 ? SW_SHOWMAXIMIZED
                       : (style & WS_MINIMIZE) != 0 ? SW_SHOWMINIMIZED
                                                    : SW_SHOW);
  if (!IsWindow(handle)) return nullptr;
  {
    UserGuard guard(UserLock());
    sim::Window* window = FindWindowRecord(handle);
    // A top-level window is published to other processes only once it is fully created and shown.
    if (window->parent == nullptr) sim::PublishRemoteWindow(*window);
  }
  return handle;
}

BOOL DestroyWindow(HWND handle) {
  std::vector<HWND> owned;
  {
    UserGuard guard(UserLock());
    sim::Window* window = FindWindowRecord(handle);
    if (window == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    // Only the thread whose queue owns the window may destroy it. A repeated call made during
    // destruction, such as from WM_DESTROY, returns TRUE without doing anything.
    if (window->queue != sim::CurrentQueue()) return sim::FailWith(ERROR_ACCESS_DENIED, FALSE);
    if (window->destroying) return TRUE;
    window->destroying = true;
    // Owned windows are collected under the lock but destroyed after it is released, since each
    // DestroyWindow takes the lock again.
    for (auto& [other, record] : sim::Table())
      if (record->owner == handle) owned.push_back(other);
    if (window->parent == nullptr) sim::NotifyRemoteWindowGone(handle);
  }
  for (HWND other : owned) DestroyWindow(other);
  if (IsWindowVisible(handle)) ShowWindow(handle, SW_HIDE);
  sim::ClipboardOwnerGoes(handle);
  {
    UserGuard guard(UserLock());
    sim::MessageQueue* queue = sim::CurrentQueue();
    // IsChild is called here with the lock already held. Capture is cleared before
    // WM_CAPTURECHANGED is sent, and the lock is dropped around the call so the old capture
    // window's procedure can call back in.
    if (queue->capture != nullptr && (queue->capture == handle || IsChild(handle, queue->capture))) {
      HWND old = queue->capture;
      queue->capture = nullptr;
      UserLock().unlock();
      sim::CallProcedure(old, WM_CAPTURECHANGED, 0, 0);
      UserLock().lock();
    }
    // Focus is dropped when it sits on this window or any of its descendants. Activation is
    // dropped only for the window itself.
    if (queue->focus == handle || IsChild(handle, queue->focus)) queue->focus = nullptr;
    if (queue->active == handle) queue->active = nullptr;
  }
  sim::SendDestroy(handle);
  sim::SendNcDestroy(handle);
  return TRUE;
}

BOOL IsWindow(HWND handle) {
  {
    UserGuard guard(UserLock());
    if (FindWindowRecord(handle) != nullptr) return TRUE;
  }
  // A handle unknown to this process may still name a published window in another process.
  return sim::IsRemoteWindow(handle) ? TRUE : FALSE;
}

BOOL IsChild(HWND parent, HWND handle) {
  UserGuard guard(UserLock());
  sim::Window* window = FindWindowRecord(handle);
  // The walk follows parent links only and stops at the top-level window, so owners never count. A
  // window is not its own child.
  while (window != nullptr && window->parent != nullptr) {
    if (window->parent == parent) return TRUE;
    window = FindWindowRecord(window->parent);
  }
  return FALSE;
}

DWORD GetWindowThreadProcessId(HWND handle, LPDWORD processId) {
  UserGuard guard(UserLock());
  sim::Window* window = FindWindowRecord(handle);
  if (window == nullptr) {
    // For another process's window, the process id is filled in but the thread id returned is 0.
    if (!sim::IsRemoteWindow(handle)) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, DWORD(0));
    if (processId != nullptr) *processId = sim::ProcessOfWindow(handle);
    return 0;
  }
  if (processId != nullptr) *processId = GetCurrentProcessId();
  return window->queue->threadId;
}

LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

LRESULT DefWindowProcW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      UserGuard guard(UserLock());
      // The title comes from the creation name, and a null name leaves it empty. Returning TRUE
      // lets creation go on.
      if (sim::Window* window = FindWindowRecord(handle); window != nullptr && create->lpszName != nullptr)
        window->title = create->lpszName;
      return TRUE;
    }
    case WM_CLOSE:
      DestroyWindow(handle);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(handle, &paint);
      EndPaint(handle, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return sim::EraseBackground(handle, reinterpret_cast<HDC>(wParam)) ? 1 : 0;
    case WM_SETTEXT: {
      UserGuard guard(UserLock());
      sim::Window* window = FindWindowRecord(handle);
      if (window == nullptr) return FALSE;
      // A null text sets an empty title. A top-level title change is also pushed to the display
      // and republished to other processes.
      window->title = lParam != 0 ? reinterpret_cast<LPCWSTR>(lParam) : u"";
      if (window->parent == nullptr) {
        sim::NotifyDisplay(handle, sim::DisplayChange::Titled);
        sim::PublishRemoteWindow(*window);
      }
      return TRUE;
    }
    case WM_GETTEXT:
      return sim::CopyText(handle, wParam, lParam);
    case WM_GETTEXTLENGTH:
      return GetWindowTextLengthW(handle);
    case WM_ACTIVATE:
      // Activation moves focus to the window unless it is minimized.
      if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(handle)) SetFocus(handle);
      return 0;
    case WM_NCACTIVATE:
      return TRUE;
    case WM_MOUSEACTIVATE:
      return 1;  // MA_ACTIVATE
    case WM_SETCURSOR: {
      HWND parent = GetParent(handle);
      // A child first offers the message to its parent. If the parent returns non-zero, that
      // settles it. Otherwise only the client area sets the class cursor, and other hit-test areas
      // return FALSE.
      if (parent != nullptr && (GetWindowLongW(handle, GWL_STYLE) & WS_CHILD) != 0 &&
          SendMessageW(parent, WM_SETCURSOR, wParam, lParam) != 0)
        return TRUE;
      if (LOWORD(lParam) != HTCLIENT) return FALSE;
      if (auto cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrW(handle, GCLP_HCURSOR))) SetCursor(cursor);
      return TRUE;
    }
    case WM_NCHITTEST:
      return sim::HitTest(handle, lParam);
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      // Unhandled wheel turns go up to the parent.
      if ((GetWindowLongW(handle, GWL_STYLE) & WS_CHILD) == 0) return 0;
      return SendMessageW(GetParent(handle), message, wParam, lParam);
    }
    case WM_SYSCOMMAND:
      // The low four bits of a system command are masked off before it is compared.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          // Closing goes through WM_CLOSE, so a procedure can refuse it; the default WM_CLOSE
          // destroys the window.
          SendMessageW(handle, WM_CLOSE, 0, 0);
          break;
        case SC_MINIMIZE:
          ShowWindow(handle, SW_MINIMIZE);
          break;
        case SC_MAXIMIZE:
          ShowWindow(handle, SW_MAXIMIZE);
          break;
        case SC_RESTORE:
          ShowWindow(handle, SW_RESTORE);
          break;
        default:
          break;
      }
      return 0;
    case WM_WINDOWPOSCHANGED:
      sim::SendMoveAndSize(handle, *reinterpret_cast<const WINDOWPOS*>(lParam));
      return 0;
    case WM_SYSKEYDOWN:
      // Bit 29 of lParam is the context code, set while Alt is held, so Alt+F4 becomes SC_CLOSE
      // and then WM_CLOSE.
      if (wParam == VK_F4 && (lParam & 0x20000000) != 0) SendMessageW(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_SETICON: {
      UserGuard guard(UserLock());
      sim::Window* window = FindWindowRecord(handle);
      if (window == nullptr) return 0;
      // Any wParam other than ICON_BIG uses the small icon slot. WM_SETICON returns the icon it
      // replaced.
      HICON& slot = wParam == ICON_BIG ? window->bigIcon : window->smallIcon;
      HICON old = slot;
      slot = reinterpret_cast<HICON>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: {
      UserGuard guard(UserLock());
      sim::Window* window = FindWindowRecord(handle);
      if (window == nullptr) return 0;
      return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? window->bigIcon : window->smallIcon);
    }
    default:
      return 0;
  }
}

// ---- window words ----

LONG_PTR GetWindowLongPtrW(HWND handle, int index) {
  UserGuard guard(UserLock());
  sim::Window* window = FindWindowRecord(handle);
  if (window == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, LONG_PTR(0));
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(window->procedure);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_HWNDPARENT:
      // GWLP_HWNDPARENT answers with the parent for a child and the owner for a top-level window,
      // the same rule GetParent uses.
      return reinterpret_cast<LONG_PTR>(window->parent != nullptr ? window->parent : window->owner);
    case GWLP_ID:
      return static_cast<LONG_PTR>(window->id);
    case GWL_STYLE:
      // The style is passed through LONG so the top bit sign-extends. A WS_POPUP style therefore
      // reads as negative on 64-bit.
      return static_cast<LONG_PTR>(static_cast<LONG>(window->style));
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(static_cast<LONG>(window->exStyle));
    case GWLP_USERDATA:
      return window->userData;
    default:
      // Other indexes are byte offsets into the extra bytes. With 16 extra bytes and an 8-byte
      // LONG_PTR, index 8 reads the last word (8+8=16), while index 9 fails with
      // ERROR_INVALID_INDEX.
      if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > window->extra.size())
        return sim::FailWith(ERROR_INVALID_INDEX, LONG_PTR(0));
      LONG_PTR value;
      std::memcpy(&value, window->extra.data() + index, sizeof value);
      return value;
  }
}

LONG_PTR SetWindowLongPtrW(HWND handle, int index, LONG_PTR value) {
  UserGuard guard(UserLock());
  sim::Window* window = FindWindowRecord(handle);
  if (window == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, LONG_PTR(0));
  // The previous value is read first, with the lock already held, so it can be returned once the
  // new value is stored.
  LONG_PTR old = GetWindowLongPtrW(handle, index);
  switch (index) {
    case GWLP_WNDPROC:
      if (value == 0) return sim::FailWith(ERROR_INVALID_PARAMETER, LONG_PTR(0));
      window->procedure = reinterpret_cast<WNDPROC>(value);
      break;
    case GWLP_HINSTANCE:
      window->instance = reinterpret_cast<HINSTANCE>(value);
      break;
    case GWLP_HWNDPARENT:
      // For a child this index changes nothing. For a top-level window it sets the owner, and the
      // handle is not checked.
      if (window->parent == nullptr) window->owner = reinterpret_cast<HWND>(value);
      break;
    case GWLP_ID:
      window->id = static_cast<UINT_PTR>(value);
      break;
    case GWL_STYLE:
      // Visibility is ShowWindow's; the rest takes effect as it stands.
      window->style = (static_cast<DWORD>(value) & ~WS_VISIBLE) | (window->style & WS_VISIBLE);
      break;
    case GWL_EXSTYLE:
      window->exStyle = static_cast<DWORD>(value);
      break;
    case GWLP_USERDATA:
      window->userData = value;
      break;
    default:
      if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > window->extra.size())
        return sim::FailWith(ERROR_INVALID_INDEX, LONG_PTR(0));
      std::memcpy(window->extra.data() + index, &value, sizeof value);
      break;
  }
  // Success is set explicitly so a caller can tell a previous value of 0 from a failure.
  SetLastError(ERROR_SUCCESS);
  return old;
}

// Only the low 32 bits of the value are kept.
LONG GetWindowLongW(HWND window, int index) { return static_cast<LONG>(GetWindowLongPtrW(window, index)); }

LONG SetWindowLongW(HWND window, int index, LONG value) {
  return static_cast<LONG>(SetWindowLongPtrW(window, index, value));
}

// ---- texts ----

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
  if (!IsWindow(window)) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  // Going through WM_SETTEXT lets a subclassed procedure see or refuse the change.
  return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

int GetWindowTextW(HWND handle, LPWSTR text, int size) {
  // GetWindowTextW reads the stored title directly rather than sending WM_GETTEXT, and falls back
  // to another process's published text. size counts the terminator: size 1 always yields an empty
  // string.
  if (size <= 0 || text == nullptr) return 0;
  std::u16string title;
  {
    UserGuard guard(UserLock());
    sim::Window* window = FindWindowRecord(handle);
    if (window != nullptr) {
      title = window->title;
    } else if (!sim::RemoteWindowText(handle, &title)) {
      text[0] = 0;
      return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, 0);
    }
  }
  int count = std::min<int>(static_cast<int>(title.size()), size - 1);
  std::copy_n(title.begin(), count, text);
  text[count] = 0;
  return count;
}

int GetWindowTextLengthW(HWND handle) {
  UserGuard guard(UserLock());
  sim::Window* window = FindWindowRecord(handle);
  if (window == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, 0);
  return static_cast<int>(window->title.size());
}

// ---- relations ----

HWND GetParent(HWND handle) {
  UserGuard guard(UserLock());
  sim::Window* window = FindWindowRecord(handle);
  if (window == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, HWND(nullptr));
  // For a top-level window this is the owner, which may be null.
  return window->parent != nullptr ? window->parent : window->owner;
}

HWND GetAncestor(HWND handle, UINT flags) {
  UserGuard guard(UserLock());
  sim::Window* window = FindWindowRecord(handle);
  if (window == nullptr) return nullptr;
  switch (flags) {
    case GA_PARENT:
      // A top-level window reports the desktop handle as its parent.
      return window->parent != nullptr ? window->parent : GetDesktopWindow();
    case GA_ROOT:
      return sim::TopLevelOf(window)->handle;
    case GA_ROOTOWNER: {
      sim::Window* root = sim::TopLevelOf(window);
      while (root->owner != nullptr && FindWindowRecord(root->owner) != nullptr) root = FindWindowRecord(root->owner);
      return root->handle;
    }
    default:
      return nullptr;
  }
}

HWND GetDesktopWindow(void) {
  static const HWND desktop = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10010));
  return desktop;
}

HWND GetWindow(HWND handle, UINT command) {
  UserGuard guard(UserLock());
  sim::Window* window = FindWindowRecord(handle);
  if (window == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, HWND(nullptr));
  // GW_CHILD returns the first child, which is the most recently inserted and topmost.
  if (command == GW_OWNER) return window->owner;
  if (command == GW_CHILD) return window->children.empty() ? nullptr : window->children.front();
  // Siblings are looked up in the parent's children list or in ZOrder(). The window itself is in
  // that list, so front() and the iterator are always valid.
  const std::vector<HWND>& siblings = window->parent != nullptr ? FindWindowRecord(window->parent)->children : sim::ZOrder();
  auto it = std::find(siblings.begin(), siblings.end(), handle);
  switch (command) {
    case GW_HWNDFIRST:
      return siblings.front();
    case GW_HWNDLAST:
      return siblings.back();
    case GW_HWNDNEXT:
      return it + 1 != siblings.end() ? *(it + 1) : nullptr;
    case GW_HWNDPREV:
      return it != siblings.begin() ? *(it - 1) : nullptr;
    default:
      return sim::FailWith(ERROR_INVALID_PARAMETER, HWND(nullptr));
  }
}

HWND GetTopWindow(HWND handle) {
  UserGuard guard(UserLock());
  // A null or desktop handle asks for the topmost top-level window.
  if (handle == nullptr || handle == GetDesktopWindow()) return sim::ZOrder().empty() ? nullptr : sim::ZOrder().front();
  sim::Window* window = FindWindowRecord(handle);
  return window == nullptr || window->children.empty() ? nullptr : window->children.front();
}

HWND GetLastActivePopup(HWND handle) {
  UserGuard guard(UserLock());
  sim::Window* window = FindWindowRecord(handle);
  if (window == nullptr) return sim::IsRemoteWindow(handle) ? handle : nullptr;
  HWND popup = window->lastActivePopup;
  // The remembered popup is returned only while it still exists and is visible; otherwise the
  // window answers with itself. A remote window also answers with itself.
  return popup != nullptr && FindWindowRecord(popup) != nullptr && IsWindowVisible(popup) ? popup : handle;
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam) {
  std::vector<HWND> windows;
  {
    UserGuard guard(UserLock());
    // Enumeration works on a snapshot taken under the lock. The callbacks run unlocked, and
    // windows destroyed meanwhile are skipped by the IsWindow check. The result is TRUE even when
    // a callback stops early.
    windows = sim::ZOrder();
  }
  for (HWND window : windows)
    if (IsWindow(window) && !callback(window, lParam)) break;
  return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lParam) {
  std::vector<HWND> windows;
  {
    UserGuard guard(UserLock());
    // Descendants are listed depth-first, each child followed by all of its own descendants before
    // its next sibling.
    auto add = [&windows](auto&& self, HWND handle) -> void {
      sim::Window* window = FindWindowRecord(handle);
      if (window == nullptr) return;
      for (HWND child : window->children) {
        windows.push_back(child);
        self(self, child);
      }
    };
    add(add, parent);
  }
  for (HWND window : windows)
    if (IsWindow(window) && !callback(window, lParam)) break;
  return TRUE;
}

// ---- hooks ----

HHOOK SetWindowsHookExW(int hookId, HOOKPROC procedure, HINSTANCE, DWORD threadId) {
  // Only WH_CBT hooks are accepted, for the calling thread only, one per queue.
  if (hookId != WH_CBT || procedure == nullptr) return sim::FailWith(ERROR_INVALID_HOOK_FILTER, HHOOK(nullptr));
  if (threadId != 0 && threadId != GetCurrentThreadId()) return sim::FailWith(ERROR_INVALID_PARAMETER, HHOOK(nullptr));
  sim::MessageQueue* queue = sim::CurrentQueue();
  UserGuard guard(UserLock());
  if (queue->cbtProcedure != nullptr) return sim::FailWith(ERROR_HOTKEY_ALREADY_REGISTERED, HHOOK(nullptr));
  queue->cbtProcedure = procedure;
  // The hook handle is the queue pointer, which UnhookWindowsHookEx compares against.
  queue->cbtHook = reinterpret_cast<HHOOK>(queue);
  return queue->cbtHook;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  sim::MessageQueue* queue = sim::CurrentQueue();
  UserGuard guard(UserLock());
  if (hook == nullptr || hook != queue->cbtHook) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  queue->cbtHook = nullptr;
  queue->cbtProcedure = nullptr;
  return TRUE;
}

// There is no hook chain, so this always returns 0, which CreateWindowExW treats as allowing
// creation.
LRESULT CallNextHookEx(HHOOK, int, WPARAM, LPARAM) { return 0; }

// ---- finding windows ----

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  {
    UserGuard guard(UserLock());
    // Only local top-level windows are searched, from the top of the z-order down. Windows being
    // destroyed are skipped. Names compare without regard to case, and a null name matches any
    // window.
    for (HWND handle : sim::ZOrder()) {
      sim::Window* window = FindWindowRecord(handle);
      if (window == nullptr || window->destroying) continue;
      if (className != nullptr && !sim::EqualsIgnoreCase(window->windowClass->name, className)) continue;
      if (windowName != nullptr && !sim::EqualsIgnoreCase(window->title, windowName)) continue;
      return handle;
    }
  }
  return sim::FindRemoteWindow(className, windowName);
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  // Narrow names are converted as UTF-8. A null name stays null, which means any window, rather
  // than becoming an empty string, which would match only an empty name.
  std::u16string wideClass = className != nullptr ? sim::Utf8ToUtf16(className) : std::u16string();
  std::u16string wideName = windowName != nullptr ? sim::Utf8ToUtf16(windowName) : std::u16string();
  return FindWindowW(className != nullptr ? wideClass.c_str() : nullptr, windowName != nullptr ? wideName.c_str() : nullptr);
}
