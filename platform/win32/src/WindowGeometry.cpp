// Where windows are and how they show: frames and client areas, moving and sizing, show states, placement,
// enabling, the z-order and hit testing, system metrics and the rectangle helpers.
#include <algorithm>
#include <cstring>

#include "Display.h"
#include "LastError.h"
#include "RemoteWindows.h"
#include "UserState.h"

namespace sim {
namespace {

// The frame widths, in pixels on each side, that FrameInsets uses and GetSystemMetrics reports.
constexpr LONG kThickFrame = 8;
constexpr LONG kDialogFrame = 3;
constexpr LONG kBorder = 1;
// The caption height is added only to the top inset, and only when FrameInsets sees both caption
// bits.
constexpr LONG kCaption = 23;
// Where the platform parks a minimised window, and the size it gives it.
constexpr POINT kIconicPosition{-32000, -32000};
// With kIconicPosition this puts a minimised window at {-32000, -32000, -31840, -31972}.
constexpr SIZE kIconicSize{160, 28};

// SetRect fills this in under the lock, and Announce turns it into messages once the lock is
// released.
struct Move {
  HWND handle;
  bool moved;
  bool sized;
  RECT rect;  // the window's rectangle in its parent's client coordinates
};

// What a new rectangle is: the program setting the window's position, its size, or both (each counted
// even where it stays as it was), or the display following its window manager, which sets neither.
struct Placing {
  bool position;
  bool size;
};
// The default for SetRect. Both counts are bumped even when the numbers are unchanged.
constexpr Placing kProgramPlaces{true, true};
// Used when the display reports a place. Bumping neither count lets PlaceClientArea see whether
// the program has placed the window since.
constexpr Placing kDisplayFollows{false, false};

// Sets a window's rectangle (parent coordinates); invalidates it when its size changed. Lock held.
Move SetRect(Window& window, const RECT& rect, Placing placing = kProgramPlaces) {
  RECT old = window.rect;
  window.rect = rect;
  // A size change and a move are judged separately. A pure move keeps the surface and its content.
  bool sized = old.right - old.left != rect.right - rect.left || old.bottom - old.top != rect.bottom - rect.top;
  bool moved = old.left != rect.left || old.top != rect.top;
  if (placing.position) ++window.placements.moves;
  if (placing.size) ++window.placements.sizes;
  // normalRect is kept in screen coordinates and tracks the window only while it is neither
  // minimised nor maximised, so it remembers where a restore goes.
  if ((window.style & (WS_MINIMIZE | WS_MAXIMIZE)) == 0) window.normalRect = WindowRectOnScreen(window);
  if (sized) {
    // Only top-level windows own a display surface, so only their surface follows the new size.
    if (window.parent == nullptr) SizeSurface(window);
    AddUpdate(window, nullptr, true);
  }
  // A placement that left the window where it was still reaches the display: a place it read before is
  // not the window's any more, and a count it never heard would keep it from following ever after.
  if ((sized || moved || placing.position || placing.size) && window.parent == nullptr)
    NotifyDisplay(window.handle, DisplayChange::Moved);
  return {window.handle, moved, sized, rect};
}

// WM_WINDOWPOSCHANGED for a change, which the default procedure turns into WM_MOVE and WM_SIZE; a change
// of show state announces the size even when it stayed. Lock not held.
void Announce(const Move& move, bool stateChanged = false) {
  // Nothing is sent when the rectangle did not change and the show state stayed the same.
  if (!move.moved && !move.sized && !stateChanged) return;
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  if (!move.moved) flags |= SWP_NOMOVE;
  // A show-state change clears SWP_NOSIZE so that WM_SIZE reports the new SIZE_ type even when
  // restoring gives back the same size.
  if (!move.sized && !stateChanged) flags |= SWP_NOSIZE;
  const RECT& r = move.rect;
  WINDOWPOS position{move.handle, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, flags};
  SendMessageW(move.handle, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
}

RECT ToParent(const Window& window, RECT screen) {
  // A top-level window's parent coordinates are screen coordinates. For a child whose parent
  // client starts at (100, 50), a screen left of 130 becomes 30.
  if (window.parent == nullptr) return screen;
  RECT parent = ClientRectOnScreen(*FindWindowRecord(window.parent));
  OffsetRect(&screen, -parent.left, -parent.top);
  return screen;
}

RECT MaximizedRect(const Window& window) {
  RECT work = WorkArea();
  // A maximised window's frame hangs outside the work area; its caption stays inside.
  LONG frame = FrameInsets(window.style, window.exStyle).left;
  // For a thick frame of 8 and a work area of {0, 0, 1920, 1040}, the result is {-8, -8, 1928,
  // 1048}. The top inset of 31 keeps the caption below 0.
  RECT rect = ToParent(window, work);
  InflateRect(&rect, frame, frame);
  return rect;
}

// The window that takes activation from a top-level window that hides or goes: its owner when shown, else
// the front-most shown window of the same thread.
HWND Successor(const Window& window) {
  // The owner is chosen only when it is shown and enabled. Otherwise the z-order is searched.
  if (Window* owner = FindWindowRecord(window.owner); owner != nullptr && IsShown(*owner) && (owner->style & WS_DISABLED) == 0)
    return owner->handle;
  // ZOrder is scanned from its front. The first match must be another shown window of the same
  // queue that is not disabled, minimised or being destroyed.
  for (HWND other : ZOrder()) {
    Window* candidate = FindWindowRecord(other);
    if (candidate != nullptr && other != window.handle && candidate->queue == window.queue && IsShown(*candidate) &&
        (candidate->style & (WS_DISABLED | WS_MINIMIZE)) == 0 && !candidate->destroying)
      return other;
  }
  return nullptr;
}

bool ActivatesOnShow(int command) {
  // These commands show a window, or minimise it, without making it active.
  return command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && command != SW_SHOWMINNOACTIVE &&
         command != SW_MINIMIZE && command != SW_HIDE;
}

HWND Deepest(HWND handle, POINT screen) {
  Window* window = FindWindowRecord(handle);
  // The search descends into the first child, in list order, that is visible, not transparent and
  // contains the point. When no child does, the window itself is the answer. Disabled children are
  // still chosen.
  for (HWND child : window->children) {
    Window* c = FindWindowRecord(child);
    RECT rect = WindowRectOnScreen(*c);
    if ((c->style & WS_VISIBLE) != 0 && (c->exStyle & WS_EX_TRANSPARENT) == 0 && PtInRect(&rect, screen))
      return Deepest(child, screen);
  }
  return handle;
}

}  // namespace

RECT FrameInsets(DWORD style, DWORD exStyle) {
  LONG frame = 0;
  // A thick frame outranks a dialog frame, which outranks a plain border. Only one of them counts.
  if ((style & WS_THICKFRAME) != 0)
    frame = kThickFrame;
  else if ((style & WS_DLGFRAME) != 0 || (exStyle & WS_EX_DLGMODALFRAME) != 0)
    frame = kDialogFrame;
  else if ((style & WS_BORDER) != 0)
    frame = kBorder;
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, and both must be set. WS_OVERLAPPEDWINDOW
  // gives {8, 31, 8, 8}.
  LONG caption = (style & WS_CAPTION) == WS_CAPTION ? kCaption : 0;
  return RECT{frame, frame + caption, frame, frame};
}

void SendMoveAndSize(HWND handle, const WINDOWPOS& position) {
  POINT origin;
  SIZE size;
  WPARAM type;
  {
    // The numbers are gathered under the lock and the messages are sent after it is released,
    // because the handlers may call back into this layer.
    UserGuard guard(UserLock());
    Window* window = FindWindowRecord(handle);
    if (window == nullptr) return;
    RECT client = ClientRectOnScreen(*window);
    // WM_MOVE carries the client area's origin, in the parent's client coordinates for a child.
    origin = POINT{client.left, client.top};
    if (window->parent != nullptr) {
      RECT parent = ClientRectOnScreen(*FindWindowRecord(window->parent));
      origin = {origin.x - parent.left, origin.y - parent.top};
    }
    size = ClientSize(*window);
    type = (window->style & WS_MINIMIZE) != 0   ? SIZE_MINIMIZED
           : (window->style & WS_MAXIMIZE) != 0 ? SIZE_MAXIMIZED
                                                : SIZE_RESTORED;
  }
  if ((position.flags & SWP_NOMOVE) == 0) SendMessageW(handle, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
  if ((position.flags & SWP_NOSIZE) == 0)
    SendMessageW(handle, WM_SIZE, type, type == SIZE_MINIMIZED ? 0 : MAKELPARAM(size.cx, size.cy));
}

void PlaceClientArea(HWND handle, const RECT& client, Placements heard) {
  // The work runs on the window's own thread, because it ends in messages to the window's
  // procedure.
  RunOnWindowThread(handle, [handle, client, heard] {
    Move move{};
    {
      UserGuard guard(UserLock());
      Window* window = FindWindowRecord(handle);
      // Children and minimised windows do not follow the display.
      if (window == nullptr || window->parent != nullptr || (window->style & WS_MINIMIZE) != 0) return;
      // What the program set after the place was read is the later word and stays; it is on its way to
      // the display, which also hears where the rest of the read place leaves the window.
      const bool ownPosition = window->placements.moves != heard.moves;
      const bool ownSize = window->placements.sizes != heard.sizes;
      // When the program has since set both position and size, the place that was read is
      // discarded entirely.
      if (ownPosition && ownSize) return;
      const RECT insets = FrameInsets(window->style, window->exStyle);
      const RECT now = window->rect;
      // The reported client area is widened by the frame. A client area of {100, 100, 900, 700}
      // with insets {8, 31, 8, 8} gives x 92, y 69, width 816 and height 639.
      move = SetRect(
          *window,
          BoundedWindowRect(
              ownPosition ? now.left : int64_t{client.left} - insets.left,
              ownPosition ? now.top : int64_t{client.top} - insets.top,
              ownSize ? now.right - now.left : int64_t{client.right} - client.left + insets.left + insets.right,
              ownSize ? now.bottom - now.top : int64_t{client.bottom} - client.top + insets.top + insets.bottom),
          kDisplayFollows);
    }
    Announce(move);
  });
}

Window* TopLevelOf(Window* window) {
  while (window->parent != nullptr) window = FindWindowRecord(window->parent);
  return window;
}

bool IsShown(const Window& window) {
  const Window* w = &window;
  // Every ancestor up to the top level must carry WS_VISIBLE, so a visible child of a hidden
  // parent is not shown.
  while (w != nullptr) {
    if ((w->style & WS_VISIBLE) == 0) return false;
    w = w->parent != nullptr ? FindWindowRecord(w->parent) : nullptr;
  }
  return true;
}

RECT WindowRectOnScreen(const Window& window) {
  // window.rect is in the parent's client coordinates. The parent's client origin is found
  // recursively through ClientRectOnScreen.
  RECT rect = window.rect;
  if (window.parent != nullptr) {
    RECT parent = ClientRectOnScreen(*FindWindowRecord(window.parent));
    OffsetRect(&rect, parent.left, parent.top);
  }
  return rect;
}

RECT BoundedWindowRect(int64_t x, int64_t y, int64_t width, int64_t height) {
  // The work is done in 64 bits before narrowing, so huge or negative inputs clamp rather than
  // wrap. The position is kept within ±kMaxWindowCoordinate, and a negative width or height
  // becomes 0.
  const LONG left = static_cast<LONG>(std::clamp<int64_t>(x, -kMaxWindowCoordinate, kMaxWindowCoordinate));
  const LONG top = static_cast<LONG>(std::clamp<int64_t>(y, -kMaxWindowCoordinate, kMaxWindowCoordinate));
  return RECT{left, top, left + static_cast<LONG>(std::clamp<int64_t>(width, 0, kMaxWindowCoordinate)),
              top + static_cast<LONG>(std::clamp<int64_t>(height, 0, kMaxWindowCoordinate))};
}

RECT ClientRectOnScreen(const Window& window) {
  RECT rect = WindowRectOnScreen(window);
  // A minimised window has an empty client area at its top-left corner.
  if ((window.style & WS_MINIMIZE) != 0) return RECT{rect.left, rect.top, rect.left, rect.top};
  RECT insets = FrameInsets(window.style, window.exStyle);
  RECT client{rect.left + insets.left, rect.top + insets.top, rect.right - insets.right, rect.bottom - insets.bottom};
  // A window smaller than its frame gets an empty client area, never a negative one. A height of
  // 20 with a top inset of 31 gives zero height.
  client.right = std::max(client.right, client.left);
  client.bottom = std::max(client.bottom, client.top);
  return client;
}

SIZE ClientSize(const Window& window) {
  RECT client = ClientRectOnScreen(window);
  return SIZE{client.right - client.left, client.bottom - client.top};
}

}  // namespace sim

using sim::FindWindowRecord;
using sim::UserGuard;
using sim::UserLock;

BOOL GetWindowRect(HWND handle, LPRECT rect) {
  // The desktop window is the screen.
  if (handle == GetDesktopWindow() && rect != nullptr) {
    *rect = sim::ScreenRect();
    return TRUE;
  }
  UserGuard guard(UserLock());
  sim::Window* window = FindWindowRecord(handle);
  if (window == nullptr || rect == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  *rect = sim::WindowRectOnScreen(*window);
  return TRUE;
}

BOOL GetClientRect(HWND handle, LPRECT rect) {
  if (handle == GetDesktopWindow() && rect != nullptr) {
    RECT screen = sim::ScreenRect();
    *rect = RECT{0, 0, screen.right - screen.left, screen.bottom - screen.top};
    return TRUE;
  }
  UserGuard guard(UserLock());
  sim::Window* window = FindWindowRecord(handle);
  if (window == nullptr || rect == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  SIZE size = sim::ClientSize(*window);
  *rect = RECT{0, 0, size.cx, size.cy};
  return TRUE;
}

BOOL ClientToScreen(HWND handle, LPPOINT point) {
  UserGuard guard(UserLock());
  sim::Window* window = FindWindowRecord(handle);
  if (window == nullptr || point == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  // Adding the client area's screen origin turns client coordinates into screen coordinates.
  RECT client = sim::ClientRectOnScreen(*window);
  point->x += client.left;
  point->y += client.top;
  return TRUE;
}

BOOL ScreenToClient(HWND handle, LPPOINT point) {
  UserGuard guard(UserLock());
  sim::Window* window = FindWindowRecord(handle);
  if (window == nullptr || point == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  // The reverse of ClientToScreen: the client area's screen origin is subtracted.
  RECT client = sim::ClientRectOnScreen(*window);
  point->x -= client.left;
  point->y -= client.top;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  // A null or desktop handle means screen coordinates. The offset is found by mapping the origin
  // once and is then added to each point. The return value packs x in the low word and y in the
  // high word.
  POINT offset{0, 0};
  if (from != nullptr && from != GetDesktopWindow()) ClientToScreen(from, &offset);
  if (to != nullptr && to != GetDesktopWindow()) ScreenToClient(to, &offset);
  for (UINT i = 0; i < count; ++i) {
    points[i].x += offset.x;
    points[i].y += offset.y;
  }
  return MAKELONG(offset.x, offset.y);
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL, DWORD exStyle) {
  if (rect == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  // The client rectangle grows by the frame. The menu flag has no effect. {0, 0, 640, 480} with
  // WS_OVERLAPPEDWINDOW becomes {-8, -31, 648, 488}.
  RECT insets = sim::FrameInsets(style, exStyle);
  rect->left -= insets.left;
  rect->top -= insets.top;
  rect->right += insets.right;
  rect->bottom += insets.bottom;
  return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

BOOL SetWindowPos(HWND handle, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  sim::Move move{};
  bool frameChanged = false;
  {
    UserGuard guard(UserLock());
    sim::Window* window = FindWindowRecord(handle);
    if (window == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    // Only top-level windows are in the z-order. Index 0 is the front, which Successor and
    // WindowFromPoint scan first.
    if ((flags & SWP_NOZORDER) == 0 && window->parent == nullptr) {
      if (insertAfter == HWND_TOPMOST) window->exStyle |= WS_EX_TOPMOST;
      if (insertAfter == HWND_NOTOPMOST) window->exStyle &= ~WS_EX_TOPMOST;
      std::vector<HWND>& order = sim::ZOrder();
      order.erase(std::remove(order.begin(), order.end(), handle), order.end());
      auto at = order.begin();
      if (insertAfter == HWND_BOTTOM) {
        at = order.end();
      } else if (insertAfter != HWND_TOP && insertAfter != HWND_TOPMOST && insertAfter != HWND_NOTOPMOST) {
        auto after = std::find(order.begin(), order.end(), insertAfter);
        at = after == order.end() ? order.begin() : after + 1;
      }
      order.insert(at, handle);
      sim::NotifyDisplay(handle, sim::DisplayChange::Moved);
    }
    const RECT& old = window->rect;
    const bool moving = (flags & SWP_NOMOVE) == 0, sizing = (flags & SWP_NOSIZE) == 0;
    // Without the move or size flag, the current position or size is kept.
    RECT rect = sim::BoundedWindowRect(moving ? x : old.left, moving ? y : old.top,
                                       sizing ? width : old.right - old.left, sizing ? height : old.bottom - old.top);
    // A minimised window only remembers where it is to go when restored.
    if ((window->style & WS_MINIMIZE) != 0) {
      // Since move stays empty here, nothing is announced for a minimised window unless
      // SWP_FRAMECHANGED fills it in.
      window->normalRect = rect;
    } else {
      move = sim::SetRect(*window, rect, sim::Placing{moving, sizing});
    }
    frameChanged = (flags & SWP_FRAMECHANGED) != 0;
    // A frame change alters the client area even at the same outer size, so it is announced as a
    // size change and repainted.
    if (frameChanged) {
      move.handle = handle;
      move.rect = window->rect;
      move.sized = true;
      if (window->parent == nullptr) {
        sim::SizeSurface(*window);
        // The new styles reach the display (its window manager's hints) with the new client area.
        sim::NotifyDisplay(handle, sim::DisplayChange::Moved);
      }
      sim::AddUpdate(*window, nullptr, true);
    }
  }
  // The order is to hide first, then announce, then show, so WM_WINDOWPOSCHANGED arrives between
  // the two show-state changes.
  if ((flags & SWP_HIDEWINDOW) != 0) ShowWindow(handle, SW_HIDE);
  sim::Announce(move);
  if ((flags & SWP_SHOWWINDOW) != 0) ShowWindow(handle, (flags & SWP_NOACTIVATE) != 0 ? SW_SHOWNA : SW_SHOW);
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  // The repaint flag is not used. SetWindowPos invalidates the window whenever the size changes.
  return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL BringWindowToTop(HWND window) {
  if (sim::IsRemoteWindow(window)) return sim::AskRemoteWindow(window, sim::RemoteRequest::Foreground, 0) != 0;
  if (!IsWindow(window)) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  HWND root = GetAncestor(window, GA_ROOT);
  // Activation happens only for a visible root owned by the calling thread. Raising in the z-order
  // happens regardless.
  if (IsWindowVisible(root) && GetWindowThreadProcessId(root, nullptr) == GetCurrentThreadId())
    sim::Activate(root, WA_ACTIVE);
  return SetWindowPos(root, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL ShowWindow(HWND handle, int command) {
  // The return value is the previous visibility, not whether the call changed anything.
  if (sim::IsRemoteWindow(handle)) return sim::AskRemoteWindow(handle, sim::RemoteRequest::Show, command) != 0;
  bool wasVisible;
  bool topLevel;
  {
    UserGuard guard(UserLock());
    sim::Window* window = FindWindowRecord(handle);
    if (window == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    wasVisible = (window->style & WS_VISIBLE) != 0;
    topLevel = window->parent == nullptr;
  }
  if (command == SW_HIDE) {
    if (!wasVisible) return FALSE;
    // WM_SHOWWINDOW is sent without the lock. The record is looked up again afterwards because the
    // handler may destroy the window.
    SendMessageW(handle, WM_SHOWWINDOW, FALSE, 0);
    HWND successor = nullptr;
    bool wasActive = false;
    {
      UserGuard guard(UserLock());
      sim::Window* window = FindWindowRecord(handle);
      if (window == nullptr) return TRUE;
      window->style &= ~WS_VISIBLE;
      if (topLevel) sim::NotifyDisplay(handle, sim::DisplayChange::Hidden);
      sim::MessageQueue* queue = window->queue;
      // The queue drops focus when it was in the hidden window or in any of its descendants.
      if (queue->focus == handle || IsChild(handle, queue->focus)) queue->focus = nullptr;
      wasActive = queue->active == handle;
      if (wasActive) successor = sim::Successor(*window);
      // Hiding a child invalidates its parent so the uncovered area is repainted.
      if (window->parent != nullptr) sim::AddUpdate(*FindWindowRecord(window->parent), nullptr, true);
    }
    if (wasActive) sim::Activate(successor, WA_ACTIVE);
    return TRUE;
  }

  sim::Move move{};
  bool announce = false;
  {
    UserGuard guard(UserLock());
    sim::Window* window = FindWindowRecord(handle);
    RECT target = window->rect;
    DWORD state = window->style & (WS_MINIMIZE | WS_MAXIMIZE);
    DWORD wanted = state;
    switch (command) {
      case SW_MINIMIZE:
      case SW_SHOWMINIMIZED:
      case SW_SHOWMINNOACTIVE:
        wanted = WS_MINIMIZE;
        // The normal rectangle is saved only when leaving the normal state, so minimising a
        // maximised window keeps the earlier normal place.
        if (state == 0) window->normalRect = sim::WindowRectOnScreen(*window);
        window->restoreToMaximized = state == WS_MAXIMIZE;
        target = RECT{sim::kIconicPosition.x, sim::kIconicPosition.y, sim::kIconicPosition.x + sim::kIconicSize.cx,
                      sim::kIconicPosition.y + sim::kIconicSize.cy};
        break;
      case SW_SHOWMAXIMIZED:
        wanted = WS_MAXIMIZE;
        if (state == 0) window->normalRect = sim::WindowRectOnScreen(*window);
        window->style = (window->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
        target = sim::MaximizedRect(*window);
        break;
      case SW_RESTORE:
      case SW_SHOWNORMAL:
      case SW_SHOWDEFAULT:
        // Only SW_RESTORE brings a window that was minimised from maximised back to maximised.
        // SW_SHOWNORMAL and SW_SHOWDEFAULT restore to normal.
        if (state == WS_MINIMIZE && window->restoreToMaximized && command == SW_RESTORE) {
          wanted = WS_MAXIMIZE;
          window->style = (window->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
          target = sim::MaximizedRect(*window);
        } else {
          wanted = 0;
          // normalRect is in screen coordinates and SetRect takes parent coordinates.
          target = sim::ToParent(*window, window->normalRect);
        }
        break;
      default:
        break;
    }
    // SW_SHOWMAXIMIZED re-applies the rectangle even when the window is already maximised, so it
    // follows a changed work area.
    if (wanted != state || command == SW_SHOWMAXIMIZED) {
      window->style = (window->style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | wanted;
      move = sim::SetRect(*window, target);
      announce = true;
    }
  }
  // WM_SHOWWINDOW reaches the procedure before WS_VISIBLE is set.
  if (!wasVisible) SendMessageW(handle, WM_SHOWWINDOW, TRUE, 0);
  {
    UserGuard guard(UserLock());
    sim::Window* window = FindWindowRecord(handle);
    if (window == nullptr) return wasVisible;
    if (!wasVisible) {
      window->style |= WS_VISIBLE;
      sim::AddUpdate(*window, nullptr, true);
      if (topLevel) sim::NotifyDisplay(handle, sim::DisplayChange::Shown);
    }
  }
  bool minimized = IsIconic(handle) != FALSE;
  // Only top-level windows of the calling thread are activated, and only when the command
  // activates, the window allows activation and it is not minimised.
  if (topLevel && sim::ActivatesOnShow(command) && (GetWindowLongW(handle, GWL_EXSTYLE) & WS_EX_NOACTIVATE) == 0 &&
      !minimized && GetWindowThreadProcessId(handle, nullptr) == GetCurrentThreadId())
    sim::Activate(handle, WA_ACTIVE);
  // A minimised window that is still active passes activation on to its successor.
  if (minimized && GetActiveWindow() == handle) {
    HWND successor;
    {
      UserGuard guard(UserLock());
      successor = sim::Successor(*FindWindowRecord(handle));
    }
    sim::Activate(successor, WA_ACTIVE);
  }
  // The announcement is sent last, after visibility and activation, so WM_SIZE arrives in the
  // final state.
  if (announce) sim::Announce(move, true);
  return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND handle) {
  {
    UserGuard guard(UserLock());
    // Local windows are answered from their records. Remote windows are asked only when no local
    // record exists.
    if (sim::Window* window = FindWindowRecord(handle)) return sim::IsShown(*window) ? TRUE : FALSE;
  }
  return sim::IsRemoteWindow(handle) && sim::AskRemoteWindow(handle, sim::RemoteRequest::IsVisible, 0) != 0;
}

BOOL IsIconic(HWND handle) {
  {
    UserGuard guard(UserLock());
    if (sim::Window* window = FindWindowRecord(handle)) return (window->style & WS_MINIMIZE) != 0 ? TRUE : FALSE;
  }
  return sim::IsRemoteWindow(handle) && sim::AskRemoteWindow(handle, sim::RemoteRequest::IsIconic, 0) != 0;
}

BOOL IsZoomed(HWND handle) {
  UserGuard guard(UserLock());
  sim::Window* window = FindWindowRecord(handle);
  // Unlike IsIconic, remote windows are not asked, so they report FALSE.
  return window != nullptr && (window->style & WS_MAXIMIZE) != 0 ? TRUE : FALSE;
}

BOOL EnableWindow(HWND handle, BOOL enable) {
  bool wasDisabled;
  {
    UserGuard guard(UserLock());
    sim::Window* window = FindWindowRecord(handle);
    if (window == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    wasDisabled = (window->style & WS_DISABLED) != 0;
    // When nothing changes, the previous state is returned and no WM_ENABLE is sent.
    if (wasDisabled == (enable == FALSE)) return wasDisabled ? TRUE : FALSE;
    if (enable) {
      window->style &= ~WS_DISABLED;
    } else {
      window->style |= WS_DISABLED;
    }
  }
  // Focus and capture are taken from a disabled window before WM_ENABLE, so its handler sees them
  // gone.
  if (!enable) {
    HWND focus = GetFocus();
    if (focus == handle || IsChild(handle, focus)) SetFocus(nullptr);
    if (GetCapture() == handle) ReleaseCapture();
  }
  SendMessageW(handle, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND handle) {
  UserGuard guard(UserLock());
  sim::Window* window = FindWindowRecord(handle);
  return window != nullptr && (window->style & WS_DISABLED) == 0 ? TRUE : FALSE;
}

BOOL GetWindowPlacement(HWND handle, WINDOWPLACEMENT* placement) {
  UserGuard guard(UserLock());
  sim::Window* window = FindWindowRecord(handle);
  if (window == nullptr || placement == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  RECT work = sim::WorkArea();
  placement->length = sizeof(WINDOWPLACEMENT);
  placement->flags = window->restoreToMaximized ? WPF_RESTORETOMAXIMIZED : 0;
  placement->showCmd = (window->style & WS_VISIBLE) == 0      ? SW_HIDE
                       : (window->style & WS_MINIMIZE) != 0   ? SW_SHOWMINIMIZED
                       : (window->style & WS_MAXIMIZE) != 0   ? SW_SHOWMAXIMIZED
                                                              : SW_SHOWNORMAL;
  placement->ptMinPosition = window->minPosition;
  placement->ptMaxPosition = window->maxPosition;
  placement->rcNormalPosition = window->normalRect;
  // For top-level windows without WS_EX_TOOLWINDOW, the normal position is given relative to the
  // work area. A work area at (0, 40) turns a normal top of 140 into 100.
  if (window->parent == nullptr && (window->exStyle & WS_EX_TOOLWINDOW) == 0)
    OffsetRect(&placement->rcNormalPosition, -work.left, -work.top);
  return TRUE;
}

BOOL SetWindowPlacement(HWND handle, const WINDOWPLACEMENT* placement) {
  if (placement == nullptr || placement->length != sizeof(WINDOWPLACEMENT))
    return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  // A stored placement may hold any numbers: bounded like every window's place before anything adds to them.
  const RECT& given = placement->rcNormalPosition;
  RECT normal = sim::BoundedWindowRect(given.left, given.top, int64_t{given.right} - given.left,
                                       int64_t{given.bottom} - given.top);
  bool normalNow;
  {
    UserGuard guard(UserLock());
    sim::Window* window = FindWindowRecord(handle);
    if (window == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    // This reverses GetWindowPlacement's offset, so a placement read and then set again leaves the
    // window where it was.
    if (window->parent == nullptr && (window->exStyle & WS_EX_TOOLWINDOW) == 0) {
      RECT work = sim::WorkArea();
      OffsetRect(&normal, work.left, work.top);
    }
    window->normalRect = normal;
    window->restoreToMaximized = (placement->flags & WPF_RESTORETOMAXIMIZED) != 0;
    // The minimised position is taken only with WPF_SETMINPOSITION. The maximised position is
    // taken every time.
    if ((placement->flags & WPF_SETMINPOSITION) != 0) window->minPosition = placement->ptMinPosition;
    window->maxPosition = placement->ptMaxPosition;
    normalNow = (window->style & (WS_MINIMIZE | WS_MAXIMIZE)) == 0;
    normal = sim::ToParent(*window, normal);
  }
  // The normal rectangle is applied at once only when the window is currently normal. Otherwise it
  // waits in normalRect for a restore.
  if (normalNow)
    SetWindowPos(handle, nullptr, normal.left, normal.top, normal.right - normal.left, normal.bottom - normal.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(handle, static_cast<int>(placement->showCmd));
  return TRUE;
}

HWND WindowFromPoint(POINT point) {
  UserGuard guard(UserLock());
  // The z-order is searched from the front. The first visible, non-transparent top-level window
  // under the point is then narrowed to its deepest child.
  for (HWND handle : sim::ZOrder()) {
    sim::Window* window = FindWindowRecord(handle);
    if (window == nullptr || (window->style & WS_VISIBLE) == 0 || (window->exStyle & WS_EX_TRANSPARENT) != 0) continue;
    RECT rect = sim::WindowRectOnScreen(*window);
    if (PtInRect(&rect, point)) return sim::Deepest(handle, point);
  }
  return nullptr;
}

HWND ChildWindowFromPoint(HWND parent, POINT point) {
  UserGuard guard(UserLock());
  sim::Window* window = FindWindowRecord(parent);
  if (window == nullptr) return nullptr;
  // The point arrives in the parent's client coordinates but is tested against the parent's whole
  // window rectangle. Children are tested without regard to visibility, and the parent is returned
  // when no child holds the point.
  ClientToScreen(parent, &point);
  RECT rect = sim::WindowRectOnScreen(*window);
  if (!PtInRect(&rect, point)) return nullptr;
  for (HWND child : window->children) {
    sim::Window* c = FindWindowRecord(child);
    RECT childRect = sim::WindowRectOnScreen(*c);
    if (PtInRect(&childRect, point)) return child;
  }
  return parent;
}

// ---- metrics ----

int GetSystemMetrics(int index) {
  // The screen size is read on every call. Indices not listed give 0.
  RECT screen = sim::ScreenRect();
  switch (index) {
    case SM_CXSCREEN:
      return screen.right - screen.left;
    case SM_CYSCREEN:
      return screen.bottom - screen.top;
    case SM_CXVSCROLL:
      return 17;
    case SM_CYCAPTION:
      return sim::kCaption;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return sim::kBorder;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return sim::kDialogFrame;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return sim::kThickFrame;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
    case SM_CMOUSEBUTTONS:
      return 3;
    default:
      return 0;
  }
}

DWORD GetSysColor(int index) {
  // The colours are fixed. Any index not listed gives grey.
  switch (index) {
    case COLOR_WINDOW:
      return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
      return RGB(0, 0, 0);
    case COLOR_BTNFACE:
      return RGB(240, 240, 240);
    default:
      return RGB(192, 192, 192);
  }
}

BOOL SystemParametersInfoW(UINT action, UINT param, PVOID value, UINT) {
  // value is required for every action. param is checked only for the font, where it must be the
  // size of LOGFONTW.
  if (value == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  switch (action) {
    case SPI_GETWORKAREA:
      *static_cast<RECT*>(value) = sim::WorkArea();
      return TRUE;
    case SPI_GETWHEELSCROLLLINES:
      *static_cast<UINT*>(value) = 3;
      return TRUE;
    case SPI_GETICONTITLELOGFONT: {
      if (param != sizeof(LOGFONTW)) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
      // The machine's icon-title font: the fonts folder's sans face at 9 points (12 pixels at 96 dpi).
      LOGFONTW font{};
      // A negative height asks for a character height, not a cell height, of 12 pixels.
      font.lfHeight = -12;
      font.lfWeight = 400;
      font.lfCharSet = 1;  // DEFAULT_CHARSET
      const char16_t face[] = u"DejaVu Sans";
      // sizeof face includes the terminator, and the name fits in lfFaceName's 32 characters.
      std::memcpy(font.lfFaceName, face, sizeof face);
      *static_cast<LOGFONTW*>(value) = font;
      return TRUE;
    }
    default:
      return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  }
}

// ---- rectangles ----

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
  // Like the other helpers, a null rectangle gives FALSE and nothing is written.
  if (rect == nullptr) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}

BOOL SetRectEmpty(LPRECT rect) { return SetRect(rect, 0, 0, 0, 0); }

BOOL IsRectEmpty(const RECT* rect) {
  // A null rectangle counts as empty, and so does zero or negative width or height.
  return rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top ? TRUE : FALSE;
}

BOOL PtInRect(const RECT* rect, POINT point) {
  // The right and bottom edges are excluded. {0, 0, 10, 10} holds (9, 9) but not (10, 5).
  return rect != nullptr && point.x >= rect->left && point.x < rect->right && point.y >= rect->top &&
                 point.y < rect->bottom
             ? TRUE
             : FALSE;
}

BOOL OffsetRect(LPRECT rect, int dx, int dy) {
  if (rect == nullptr) return FALSE;
  rect->left += dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom += dy;
  return TRUE;
}

// A negative dx or dy shrinks the rectangle on both sides.
BOOL InflateRect(LPRECT rect, int dx, int dy) {
  if (rect == nullptr) return FALSE;
  rect->left -= dx;
  rect->right += dx;
  rect->top -= dy;
  rect->bottom += dy;
  return TRUE;
}

BOOL IntersectRect(LPRECT out, const RECT* a, const RECT* b) {
  if (out == nullptr || a == nullptr || b == nullptr) return FALSE;
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right), std::min(a->bottom, b->bottom)};
  // An empty overlap clears out and returns FALSE. {0, 0, 10, 10} and {10, 0, 20, 10} share no
  // area.
  if (IsRectEmpty(&r)) {
    SetRectEmpty(out);
    return FALSE;
  }
  *out = r;
  return TRUE;
}

BOOL UnionRect(LPRECT out, const RECT* a, const RECT* b) {
  if (out == nullptr || a == nullptr || b == nullptr) return FALSE;
  // An empty input is ignored rather than widening the result. When both are empty, b is copied
  // and FALSE is returned.
  if (IsRectEmpty(a)) {
    *out = *b;
  } else if (IsRectEmpty(b)) {
    *out = *a;
  } else {
    *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  }
  return IsRectEmpty(out) ? FALSE : TRUE;
}

BOOL EqualRect(const RECT* a, const RECT* b) {
  // The comparison is byte for byte, so two empty rectangles at different places are not equal.
  return a != nullptr && b != nullptr && std::memcmp(a, b, sizeof(RECT)) == 0 ? TRUE : FALSE;
}

BOOL CopyRect(LPRECT out, const RECT* in) {
  if (out == nullptr || in == nullptr) return FALSE;
  *out = *in;
  return TRUE;
}
