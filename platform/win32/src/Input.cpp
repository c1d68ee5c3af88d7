// Keyboard and mouse: injected input routed to windows, key state per thread, activation, focus, capture,
// cursors (a module's own in CursorResources) and the keyboard layout that TranslateMessage uses.
#include <sim/UserInput.h>

#include <algorithm>
#include <cstdlib>

#include "CursorResources.h"
#include "LastError.h"
#include "RemoteWindows.h"
#include "UserState.h"

namespace sim {
namespace {

// Milliseconds between two presses that still form a double click; GetDoubleClickTime returns it.
constexpr UINT kDoubleClickTime = 500;
// The key message lParam bits: context (Alt held), previous key state, and transition (released).
constexpr LPARAM kAltContext = 0x20000000;
constexpr LPARAM kPreviousDown = 0x40000000;
constexpr LPARAM kReleased = static_cast<LPARAM>(0x80000000u);

// Machine-wide input state; lock held.
BYTE g_asyncKeys[256];
// The last injected pointer position on the screen, read by GetCursorPos.
POINT g_cursor{0, 0};
// This may still name a destroyed window, so readers check it through FindWindowRecord.
HWND g_foreground = nullptr;
HCURSOR g_cursorShape = nullptr;
// Display counter for ShowCursor; it starts at 0.
int g_cursorCount = 0;

// The last press that did not complete a double click. It is cleared after a double click, so a
// third quick press starts a new pair.
struct LastClick {
  HWND window = nullptr;
  int button = 0;
  DWORD time = 0;
  POINT at{};
} g_lastClick;

// The generic key a sided key stands for, or the key itself.
int GenericKey(int key) {
  switch (key) {
    case VK_LSHIFT:
    case VK_RSHIFT:
      return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
      return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
      return VK_MENU;
    default:
      return key;
  }
}

// A generic key that is injected is recorded as its left-side key.
int SidedKey(int key) {
  switch (key) {
    case VK_SHIFT:
      return VK_LSHIFT;
    case VK_CONTROL:
      return VK_LCONTROL;
    case VK_MENU:
      return VK_LMENU;
    default:
      return key;
  }
}

// Bit 0x80 means down, and bit 0x01 flips on each fresh press but not on repeats. For example, a
// CapsLock byte of 0 becomes 0x81 when pressed, 0x01 when released, and 0x80 when pressed again.
void ApplyKey(BYTE* keys, int key, bool down) {
  if (down && (keys[key] & 0x80) == 0) keys[key] ^= 0x01;
  keys[key] = static_cast<BYTE>((keys[key] & 0x01) | (down ? 0x80 : 0));
  int generic = GenericKey(key);
  if (generic != key) {
    // The right key is the left key's code plus 1, so left + 1 reads the right side.
    int left = generic == VK_SHIFT ? VK_LSHIFT : generic == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
    // The generic key is down while either side is down, and it flips its toggle only when it goes
    // from up to down.
    bool any = ((keys[left] | keys[left + 1]) & 0x80) != 0;
    if (any && (keys[generic] & 0x80) == 0) keys[generic] ^= 0x01;
    keys[generic] = static_cast<BYTE>((keys[generic] & 0x01) | (any ? 0x80 : 0));
  }
}

bool Down(const BYTE* keys, int key) { return (keys[key] & 0x80) != 0; }

// Built from the machine-wide state, not from the receiving thread's key state.
WPARAM MouseKeyFlags() {
  WPARAM flags = 0;
  if (Down(g_asyncKeys, VK_LBUTTON)) flags |= MK_LBUTTON;
  if (Down(g_asyncKeys, VK_RBUTTON)) flags |= MK_RBUTTON;
  if (Down(g_asyncKeys, VK_MBUTTON)) flags |= MK_MBUTTON;
  if (Down(g_asyncKeys, VK_SHIFT)) flags |= MK_SHIFT;
  if (Down(g_asyncKeys, VK_CONTROL)) flags |= MK_CONTROL;
  return flags;
}

// The queue whose thread owns the foreground window; null when there is none.
MessageQueue* ForegroundQueue() {
  Window* window = FindWindowRecord(g_foreground);
  return window != nullptr ? window->queue : nullptr;
}

void QueueInput(Window& target, const MSG& message, int keyChange, bool keyDown) {
  // keyChange and keyDown travel with the message, so the thread's own key state changes only when
  // TakeInput takes it.
  std::deque<QueuedMessage>& input = target.queue->input;
  // Moves are coalesced: a newer move replaces one the thread has not taken yet.
  if (message.message == WM_MOUSEMOVE && !input.empty() && input.back().message.message == WM_MOUSEMOVE &&
      input.back().message.hwnd == message.hwnd) {
    input.back().message = message;
  } else {
    input.push_back(QueuedMessage{message, keyChange, keyDown});
  }
  target.queue->Wake();
}

// Where a mouse event goes: the capture of the foreground thread, else the window under the pointer.
Window* MouseTarget(POINT screen, bool* captured) {
  MessageQueue* foreground = ForegroundQueue();
  *captured = foreground != nullptr && FindWindowRecord(foreground->capture) != nullptr;
  if (*captured) return FindWindowRecord(foreground->capture);
  return FindWindowRecord(WindowFromPoint(screen));
}

bool Disabled(Window* window) {
  // Walks the parent chain, so any disabled ancestor disables the window.
  for (Window* w = window; w != nullptr; w = w->parent != nullptr ? FindWindowRecord(w->parent) : nullptr)
    if ((w->style & WS_DISABLED) != 0) return true;
  return false;
}

UINT ButtonMessage(int button, bool down, bool doubleClick) {
  UINT base = button == VK_LBUTTON ? WM_LBUTTONDOWN : button == VK_RBUTTON ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
  // Up is the down message plus 1, and double-click is plus 2; for example VK_RBUTTON released
  // gives WM_RBUTTONUP.
  return doubleClick ? base + 2 : down ? base : base + 1;
}

void InjectMouse(UINT kind, int button, bool down, int wheel, POINT screen) {
  UserGuard guard(UserLock());
  // The cursor and the button state are updated before any target is found, so they change even
  // when no window takes the event.
  g_cursor = screen;
  if (button != 0) ApplyKey(g_asyncKeys, button, down);
  bool captured;
  Window* target = MouseTarget(screen, &captured);
  // A disabled window gets nothing unless it holds the capture.
  if (target == nullptr || (Disabled(target) && !captured)) return;
  DWORD time = MessageClock();
  if (kind == WM_MOUSEWHEEL || kind == WM_MOUSEHWHEEL) {
    WPARAM wParam = MAKEWPARAM(MouseKeyFlags(), static_cast<SHORT>(wheel));
    // Wheel messages carry screen coordinates in lParam rather than client coordinates.
    QueueInput(*target, MSG{target->handle, kind, wParam, MAKELPARAM(screen.x, screen.y), time, screen}, 0, false);
    return;
  }
  RECT client = ClientRectOnScreen(*target);
  // Captured events count as client events even when the pointer is outside.
  bool inClient = captured || PtInRect(&client, screen);
  UINT message = WM_MOUSEMOVE;
  if (kind != WM_MOUSEMOVE) {
    bool doubleClick = false;
    if (down) {
      // Worked example: a press at (100,100) at time 1000, then at (101,99) at time 1400 on the
      // same button and window, with CS_DBLCLKS set, is a double click. At time 1600 it would not
      // be.
      doubleClick = (target->windowClass->style & CS_DBLCLKS) != 0 && g_lastClick.window == target->handle &&
                    g_lastClick.button == button && time - g_lastClick.time <= kDoubleClickTime &&
                    std::abs(screen.x - g_lastClick.at.x) <= 2 && std::abs(screen.y - g_lastClick.at.y) <= 2;
      g_lastClick = doubleClick ? LastClick{} : LastClick{target->handle, button, time, screen};
    }
    // A double click outside the client area stays a plain press, which then becomes the
    // non-client press below.
    message = ButtonMessage(button, down, doubleClick && inClient);
  }
  MSG msg{target->handle, message, MouseKeyFlags(), 0, time, screen};
  if (inClient) {
    msg.lParam = MAKELPARAM(screen.x - client.left, screen.y - client.top);
  } else {
    // Outside the client area the non-client messages carry the hit and the screen point.
    RECT frame = WindowRectOnScreen(*target);
    // The caption is hit only when the style has both WS_CAPTION bits and the point lies between
    // the frame top and the client top.
    bool caption = (target->style & WS_CAPTION) == WS_CAPTION && screen.y < client.top && screen.y >= frame.top;
    // Non-client mouse messages follow the same order as client ones, so WM_LBUTTONDOWN becomes
    // WM_NCLBUTTONDOWN.
    msg.message = message - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
    msg.wParam = caption ? HTCAPTION : HTBORDER;
    msg.lParam = MAKELPARAM(screen.x, screen.y);
  }
  // Moves and wheel events pass button 0, which leaves the thread's key state unchanged when the
  // message is taken.
  QueueInput(*target, msg, button, down);
}

// Presses, client or non-client, that may activate the clicked window.
bool IsPress(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
      return true;
    default:
      return false;
  }
}

// ---- the keyboard layout (US) ----

WCHAR CharacterOf(int key, const BYTE* keys) {
  // CharacterOf maps a virtual key to its US-layout character, or 0 when it has none. Letters are
  // upper case when Shift and the CapsLock toggle differ.
  bool shift = Down(keys, VK_SHIFT);
  if (key >= 'A' && key <= 'Z') {
    bool upper = shift != ((keys[VK_CAPITAL] & 0x01) != 0);
    // Control is checked before case: Ctrl+C gives 3, whatever Shift or CapsLock say.
    if (Down(keys, VK_CONTROL)) return static_cast<WCHAR>(key - 'A' + 1);
    return static_cast<WCHAR>(upper ? key : key + 32);
  }
  // Shifted digits index the string by the digit's value: Shift+2 gives '@'.
  if (key >= '0' && key <= '9') return shift ? u")!@#$%^&*("[key - '0'] : static_cast<WCHAR>(key);
  // Numpad digits give digits whatever the NumLock state.
  if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) return static_cast<WCHAR>(u'0' + key - VK_NUMPAD0);
  struct Pair {
    int key;
    WCHAR plain;
    WCHAR shifted;
  };
  static const Pair kKeys[] = {
      {VK_SPACE, u' ', u' '},      {VK_RETURN, u'\r', u'\r'},   {VK_BACK, 8, 8},
      {VK_TAB, u'\t', u'\t'},      {VK_ESCAPE, 27, 27},         {VK_OEM_1, u';', u':'},
      {VK_OEM_PLUS, u'=', u'+'},   {VK_OEM_COMMA, u',', u'<'},  {VK_OEM_MINUS, u'-', u'_'},
      {VK_OEM_PERIOD, u'.', u'>'}, {VK_OEM_2, u'/', u'?'},      {VK_OEM_3, u'`', u'~'},
      {VK_OEM_4, u'[', u'{'},      {VK_OEM_5, u'\\', u'|'},     {VK_OEM_6, u']', u'}'},
      {VK_OEM_7, u'\'', u'"'},     {VK_MULTIPLY, u'*', u'*'},   {VK_ADD, u'+', u'+'},
      {VK_SUBTRACT, u'-', u'-'},   {VK_DECIMAL, u'.', u'.'},    {VK_DIVIDE, u'/', u'/'},
  };
  for (const Pair& pair : kKeys)
    if (pair.key == key) return shift ? pair.shifted : pair.plain;
  // 0 means no character, so TranslateMessage posts nothing.
  return 0;
}

// A system cursor or icon handle is the address of its table entry, so loading the same id twice
// returns the same handle.
struct SystemCursor {
  ULONG_PTR id;
};
const SystemCursor kCursors[] = {{32512}, {32513}, {32514}, {32515}, {32516}, {32642}, {32643},
                                 {32644}, {32645}, {32646}, {32648}, {32649}, {32650}, {32651}};
const SystemCursor kIcons[] = {{32512}, {32513}, {32514}, {32515}, {32516}, {32517}, {32518}};

template <size_t N>
const SystemCursor* FindSystem(const SystemCursor (&table)[N], LPCWSTR name) {
  // Only integer resource names can match; string names return null.
  if (!IS_INTRESOURCE(name)) return nullptr;
  auto id = reinterpret_cast<ULONG_PTR>(name);
  auto it = std::find_if(std::begin(table), std::end(table), [id](const SystemCursor& c) { return c.id == id; });
  return it == std::end(table) ? nullptr : it;
}

void SendFocusChange(HWND old, HWND now) {
  // WM_KILLFOCUS goes before WM_SETFOCUS, and windows destroyed in the meantime are skipped.
  if (old != nullptr && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(now), 0);
  if (now != nullptr && IsWindow(now)) SendMessageW(now, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
}

}  // namespace

// Runs when a thread takes an input message. It updates that thread's key state, activates and
// raises the clicked top-level window if needed, then sends WM_SETCURSOR. The lock is released
// before any message is sent.
void TakeInput(MessageQueue* queue, const QueuedMessage& input) {
  HWND root = nullptr;
  bool activate = false;
  {
    UserGuard guard(UserLock());
    // This is why GetKeyState reflects only the messages taken so far, while GetAsyncKeyState
    // reflects injection at once.
    if (input.keyChange != 0) ApplyKey(queue->keys, input.keyChange, input.keyDown);
    Window* window = FindWindowRecord(input.message.hwnd);
    if (window == nullptr) return;
    root = TopLevelOf(window)->handle;
    // Only presses activate, and only when the top-level window is not already active for this
    // queue and lacks WS_EX_NOACTIVATE.
    activate = IsPress(input.message.message) && queue->active != root &&
               (FindWindowRecord(root)->exStyle & WS_EX_NOACTIVATE) == 0;
  }
  UINT message = input.message.message;
  if (activate) {
    Activate(root, WA_CLICKACTIVE);
    SetWindowPos(root, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  // Wheel messages are left out, so they send no WM_SETCURSOR.
  bool mouse = (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST && message != WM_MOUSEWHEEL &&
                message != WM_MOUSEHWHEEL) ||
               (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONUP);
  if (mouse && GetCapture() == nullptr) {
    // Non-client messages carry their hit code in wParam; client messages use HTCLIENT.
    LRESULT hit = message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONUP ? static_cast<LRESULT>(input.message.wParam) : HTCLIENT;
    SendMessageW(input.message.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(input.message.hwnd), MAKELPARAM(hit, message));
  }
}

// Makes a window active for its own queue and the foreground, and returns that queue's previous
// active window. The lock is taken only around state changes, because the messages sent may call
// back in. A null or unknown handle uses the calling thread's queue.
HWND Activate(HWND handle, WORD how) {
  MessageQueue* queue;
  HWND old;
  HWND oldForeground;
  bool minimized = false;
  {
    UserGuard guard(UserLock());
    Window* window = FindWindowRecord(handle);
    queue = window != nullptr ? window->queue : CurrentQueue();
    old = queue->active;
    oldForeground = g_foreground;
    if (window != nullptr) {
      std::vector<HWND>& order = ZOrder();
      // The window moves to the front of the Z order and becomes foreground even when it is
      // already active.
      order.erase(std::remove(order.begin(), order.end(), handle), order.end());
      order.insert(order.begin(), handle);
      g_foreground = handle;
      minimized = (window->style & WS_MINIMIZE) != 0;
      for (Window* owner = FindWindowRecord(window->owner); owner != nullptr; owner = FindWindowRecord(owner->owner))
        owner->lastActivePopup = handle;
      NotifyDisplay(handle, DisplayChange::Moved);
    } else if (g_foreground == old) {
      // The foreground is cleared only when it was this queue's active window.
      g_foreground = nullptr;
    }
    // Already active: the Z order and foreground are updated, but no messages are sent.
    if (old == handle) return old;
    queue->active = handle;
  }
  // Another thread's window loses the foreground too.
  if (oldForeground != nullptr && oldForeground != old && oldForeground != handle && IsWindow(oldForeground)) {
    HWND otherFocus = nullptr;
    {
      UserGuard guard(UserLock());
      Window* other = FindWindowRecord(oldForeground);
      // Another thread's foreground window is deactivated only while it is still its queue's
      // active window. Its focus is dropped too, and WM_KILLFOCUS is sent with no new window.
      if (other != nullptr && other->queue != queue && other->queue->active == oldForeground) {
        other->queue->active = nullptr;
        otherFocus = other->queue->focus;
        other->queue->focus = nullptr;
      } else {
        oldForeground = nullptr;
      }
    }
    if (oldForeground != nullptr) {
      SendMessageW(oldForeground, WM_NCACTIVATE, FALSE, 0);
      SendMessageW(oldForeground, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(handle));
      if (otherFocus != nullptr) SendMessageW(otherFocus, WM_KILLFOCUS, 0, 0);
    }
  }
  if (old != nullptr && IsWindow(old)) {
    SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
    SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(handle));
  }
  // Deactivating to null also removes the queue's focus.
  if (handle == nullptr) {
    HWND focus;
    {
      UserGuard guard(UserLock());
      focus = queue->focus;
      queue->focus = nullptr;
    }
    SendFocusChange(focus, nullptr);
    return old;
  }
  SendMessageW(handle, WM_NCACTIVATE, TRUE, 0);
  // The high word of wParam tells whether the activated window is minimized.
  SendMessageW(handle, WM_ACTIVATE, MAKEWPARAM(how, minimized ? 1 : 0), reinterpret_cast<LPARAM>(old));
  return old;
}

// Clears every reference the input state holds to a window, so no later input targets its handle.
// It takes no lock of its own and sends no WM_CAPTURECHANGED.
void ForgetWindowInput(HWND handle) {
  Window* window = FindWindowRecord(handle);
  if (window == nullptr) return;
  MessageQueue* queue = window->queue;
  if (queue->focus == handle) queue->focus = nullptr;
  if (queue->active == handle) queue->active = nullptr;
  if (queue->capture == handle) queue->capture = nullptr;
  if (g_foreground == handle) g_foreground = nullptr;
  if (g_lastClick.window == handle) g_lastClick = LastClick{};
}

void InjectMouseMove(int x, int y) { InjectMouse(WM_MOUSEMOVE, 0, false, 0, POINT{x, y}); }

// The WM_LBUTTONDOWN kind only marks a button event; InjectMouse picks the real message from the
// button.
void InjectMouseButton(int button, bool down, int x, int y) {
  if (button != VK_LBUTTON && button != VK_RBUTTON && button != VK_MBUTTON) return;
  InjectMouse(WM_LBUTTONDOWN, button, down, 0, POINT{x, y});
}

void InjectMouseWheel(int delta, bool horizontal, int x, int y) {
  InjectMouse(horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL, 0, false, delta, POINT{x, y});
}

void InjectKey(int virtualKey, bool down) {
  // Codes outside 1 to 0xFE are ignored.
  if (virtualKey <= 0 || virtualKey > 0xFE) return;
  UserGuard guard(UserLock());
  int sided = SidedKey(virtualKey);
  bool wasDown = Down(g_asyncKeys, sided);
  ApplyKey(g_asyncKeys, sided, down);
  MessageQueue* queue = ForegroundQueue();
  if (queue == nullptr) return;
  Window* target = FindWindowRecord(queue->focus);
  // A key is a system key when Alt is down without Ctrl.
  bool system = Down(g_asyncKeys, VK_MENU) && !Down(g_asyncKeys, VK_CONTROL);
  if (target == nullptr) {
    // Without a focus window, keys go to the active window as system keys.
    target = FindWindowRecord(queue->active);
    system = true;
  }
  if (target == nullptr) return;
  // The repeat count is always 1; a held key is marked only by the previous-state bit.
  LPARAM lParam = 1;
  if (Down(g_asyncKeys, VK_MENU)) lParam |= kAltContext;
  if (wasDown) lParam |= kPreviousDown;
  // Worked example: Alt held, then 'F' pressed, gives WM_SYSKEYDOWN with lParam 1 | 0x20000000.
  // Releasing 'F' gives WM_SYSKEYUP with lParam 0xE0000001.
  if (!down) lParam |= kReleased | kPreviousDown;
  UINT message = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  POINT cursor = g_cursor;
  // wParam carries the generic key, so an injected VK_LSHIFT arrives as VK_SHIFT, while the sided
  // key updates the thread's state.
  QueueInput(*target, MSG{target->handle, message, static_cast<WPARAM>(GenericKey(sided)), lParam, MessageClock(), cursor},
             sided, down);
}

// Client coordinates are turned into screen coordinates, then a move, a press and a release are
// injected in that order. Two calls at one point within kDoubleClickTime produce a double click.
void ClickWindow(HWND window, int x, int y, int button) {
  POINT point{x, y};
  if (!ClientToScreen(window, &point)) return;
  InjectMouseMove(point.x, point.y);
  InjectMouseButton(button, true, point.x, point.y);
  InjectMouseButton(button, false, point.x, point.y);
}

}  // namespace sim

using sim::FindWindowRecord;
using sim::UserGuard;
using sim::UserLock;

SHORT GetKeyState(int virtualKey) {
  sim::MessageQueue* queue = sim::CurrentQueue();
  UserGuard guard(UserLock());
  // virtualKey & 0xFF keeps the index within the 256 entries.
  BYTE state = queue->keys[virtualKey & 0xFF];
  // Worked example: down with CapsLock toggled gives 0xFF81, a negative SHORT; up with the toggle
  // set gives 1.
  return static_cast<SHORT>(((state & 0x80) != 0 ? 0xFF80 : 0) | (state & 0x01));
}

SHORT GetAsyncKeyState(int virtualKey) {
  UserGuard guard(UserLock());
  // Only the down bit is reported; there is no toggle or pressed-since bit.
  return static_cast<SHORT>((sim::g_asyncKeys[virtualKey & 0xFF] & 0x80) != 0 ? 0x8000 : 0);
}

BOOL GetKeyboardState(PBYTE state) {
  if (state == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  sim::MessageQueue* queue = sim::CurrentQueue();
  UserGuard guard(UserLock());
  std::copy_n(queue->keys, 256, state);
  return TRUE;
}

BOOL TranslateMessage(const MSG* message) {
  if (message == nullptr || (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN)) return FALSE;
  sim::MessageQueue* queue = sim::CurrentQueue();
  WCHAR character;
  {
    UserGuard guard(UserLock());
    // Uses the calling thread's key state, as of the messages it has taken.
    character = sim::CharacterOf(static_cast<int>(message->wParam), queue->keys);
  }
  if (character == 0) return FALSE;
  UINT charMessage = message->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  // The character message reuses the key message's lParam.
  return PostMessageW(message->hwnd, charMessage, character, message->lParam);
}

HWND SetActiveWindow(HWND window) {
  if (window != nullptr) {
    UserGuard guard(UserLock());
    sim::Window* record = FindWindowRecord(window);
    if (record == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, HWND(nullptr));
    // Windows of another thread are refused; a child is resolved to its top-level window.
    if (record->queue != sim::CurrentQueue()) return sim::FailWith(ERROR_ACCESS_DENIED, HWND(nullptr));
    window = sim::TopLevelOf(record)->handle;
  }
  return sim::Activate(window, WA_ACTIVE);
}

HWND GetActiveWindow(void) {
  sim::MessageQueue* queue = sim::CurrentQueue();
  UserGuard guard(UserLock());
  return queue->active;
}

BOOL SetForegroundWindow(HWND window) {
  // Windows of another process are asked to come forward through the remote channel.
  if (sim::IsRemoteWindow(window)) return sim::AskRemoteWindow(window, sim::RemoteRequest::Foreground, 0) != 0;
  HWND root = GetAncestor(window, GA_ROOT);
  if (root == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  // Activate uses the window's own queue, so any thread can bring another thread's window forward.
  sim::Activate(root, WA_ACTIVE);
  return TRUE;
}

HWND GetForegroundWindow(void) {
  UserGuard guard(UserLock());
  // Reports null once the foreground window has been destroyed.
  return FindWindowRecord(sim::g_foreground) != nullptr ? sim::g_foreground : nullptr;
}

HWND SetFocus(HWND window) {
  sim::MessageQueue* queue = sim::CurrentQueue();
  HWND root = nullptr;
  {
    UserGuard guard(UserLock());
    if (window != nullptr) {
      sim::Window* record = FindWindowRecord(window);
      if (record == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, HWND(nullptr));
      // A window of another thread, or a disabled one, returns null without setting an error.
      if (record->queue != queue || sim::Disabled(record)) return nullptr;
      root = sim::TopLevelOf(record)->handle;
      if (queue->active == root) root = nullptr;
    }
  }
  // Focus in an inactive top-level window activates it first.
  if (root != nullptr) sim::Activate(root, WA_ACTIVE);
  HWND old;
  {
    UserGuard guard(UserLock());
    old = queue->focus;
    // When focus does not change, no messages are sent.
    if (old == window) return old;
    queue->focus = window;
  }
  sim::SendFocusChange(old, window);
  return old;
}

HWND GetFocus(void) {
  sim::MessageQueue* queue = sim::CurrentQueue();
  UserGuard guard(UserLock());
  return queue->focus;
}

HWND SetCapture(HWND window) {
  sim::MessageQueue* queue = sim::CurrentQueue();
  HWND old;
  {
    UserGuard guard(UserLock());
    sim::Window* record = FindWindowRecord(window);
    // Only a window of the calling thread can take the capture; otherwise the result is null and
    // nothing changes.
    if (record == nullptr || record->queue != queue) return nullptr;
    old = queue->capture;
    queue->capture = window;
  }
  // The old capture window learns the new one through lParam.
  if (old != nullptr && old != window) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
  return old;
}

BOOL ReleaseCapture(void) {
  sim::MessageQueue* queue = sim::CurrentQueue();
  HWND old;
  {
    UserGuard guard(UserLock());
    old = queue->capture;
    queue->capture = nullptr;
  }
  // Releasing always succeeds, even when nothing was captured.
  if (old != nullptr) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture(void) {
  sim::MessageQueue* queue = sim::CurrentQueue();
  UserGuard guard(UserLock());
  return queue->capture;
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  // Any non-null instance is looked up among that module's own cursors.
  if (instance != nullptr) return sim::LoadModuleCursor(instance, name);
  const sim::SystemCursor* cursor = sim::FindSystem(sim::kCursors, name);
  if (cursor == nullptr) return sim::FailWith(ERROR_RESOURCE_NAME_NOT_FOUND, HCURSOR(nullptr));
  return reinterpret_cast<HCURSOR>(const_cast<sim::SystemCursor*>(cursor));
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  const sim::SystemCursor* icon = instance == nullptr ? sim::FindSystem(sim::kIcons, name) : nullptr;
  // A non-null instance always yields ERROR_RESOURCE_NAME_NOT_FOUND here.
  if (icon == nullptr) return sim::FailWith(ERROR_RESOURCE_NAME_NOT_FOUND, HICON(nullptr));
  return reinterpret_cast<HICON>(const_cast<sim::SystemCursor*>(icon));
}

HCURSOR SetCursor(HCURSOR cursor) {
  UserGuard guard(UserLock());
  HCURSOR old = sim::g_cursorShape;
  sim::g_cursorShape = cursor;
  return old;
}

HCURSOR GetCursor(void) {
  UserGuard guard(UserLock());
  return sim::g_cursorShape;
}

int ShowCursor(BOOL show) {
  UserGuard guard(UserLock());
  // Returns the new count: the first ShowCursor(FALSE) returns -1.
  return show ? ++sim::g_cursorCount : --sim::g_cursorCount;
}

BOOL GetCursorPos(LPPOINT point) {
  if (point == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  UserGuard guard(UserLock());
  *point = sim::g_cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  RECT screen = sim::ScreenRect();
  // Right and bottom are exclusive. For example, on a screen from 0 to 1024, x 2000 becomes 1023.
  x = std::clamp<int>(x, screen.left, screen.right - 1);
  y = std::clamp<int>(y, screen.top, screen.bottom - 1);
  // The move is injected like real input, so the window under the point receives a mouse move.
  sim::InjectMouseMove(x, y);
  return TRUE;
}

UINT GetDoubleClickTime(void) { return sim::kDoubleClickTime; }
