// The state of user32 inside this process: window classes, windows, the message queue of each thread and
// the machine-wide input state. Internal to platform_win32.
//
// Lock: one process-wide recursive lock (UserLock) guards everything here. It is never held while a
// window procedure, hook or timer callback runs, nor across a wait: callers copy what they need, drop the
// lock, then call out.
#pragma once

#include <cairo.h>
#include <sim/Clock.h>
#include <sim/Dispatcher.h>
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

std::recursive_mutex& UserLock();
using UserGuard = std::lock_guard<std::recursive_mutex>;

struct WindowClass {
  ATOM atom;
  std::u16string name;
  UINT style;
  WNDPROC procedure;
  int classExtra;
  int windowExtra;
  HINSTANCE instance;
  HICON icon;
  HICON smallIcon;
  HCURSOR cursor;
  HBRUSH background;
  int windows;  // living windows of the class
};

class MessageQueue;

// How often the program has moved a window, and how often it has sized it, each counted even where the
// place or the size stayed as it was.
struct Placements {
  unsigned moves = 0;
  unsigned sizes = 0;
};

struct Window {
  HWND handle;
  WindowClass* windowClass;
  MessageQueue* queue;  // the owner thread's
  WNDPROC procedure;
  DWORD style;
  DWORD exStyle;
  HWND parent;  // WS_CHILD windows only
  HWND owner;   // top-level windows only
  std::vector<HWND> children;  // top of the z-order first
  UINT_PTR id;
  HINSTANCE instance;
  LONG_PTR userData;
  std::vector<BYTE> extra;
  std::u16string title;
  HICON bigIcon = nullptr;
  HICON smallIcon = nullptr;
  // In the parent's client coordinates (the screen's for top-level windows).
  RECT rect;
  // The rectangle to restore a minimised or maximised window to, in screen coordinates.
  RECT normalRect;
  // Following the display's window manager is not the program's doing and counts nothing, so what the
  // program set after the display read a place (its position, its size) stays the program's.
  Placements placements;
  POINT minPosition{-1, -1};
  POINT maxPosition{-1, -1};
  bool restoreToMaximized = false;
  // The update region's bounding rectangle in client coordinates; empty when there is nothing to paint.
  RECT update{};
  bool eraseBackground = false;
  HWND lastActivePopup = nullptr;
  bool destroying = false;
  bool created = false;  // WM_NCCREATE answered
  // Top-level windows: the client area's pixels (opaque 32-bit BGRA).
  cairo_surface_t* surface = nullptr;
};

// A message with what it changes in the thread's key state when it is taken (input messages only).
struct QueuedMessage {
  MSG message;
  int keyChange = 0;  // virtual key whose state the message changes, 0 for none
  bool keyDown = false;
};

struct SentMessage {  // shared by the sender and the queue that answers it
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::function<void()> work;  // the system's own work on the window's thread, in place of a message
  LRESULT result = 0;
  bool answered = false;
  DispatcherHeader replied;  // notification event, set when answered
};

struct Timer {
  HWND window;
  UINT_PTR id;
  Ticks interval;
  Ticks due;
  TIMERPROC callback;
};

class MessageQueue {
 public:
  explicit MessageQueue(DWORD threadId);
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // Wakes a waiting GetMessage, WaitMessage or SendMessage of the owner thread. Any thread; lock held or not.
  void Wake();

  DWORD threadId;
  std::deque<std::shared_ptr<SentMessage>> sent;  // from other threads, oldest first
  std::deque<QueuedMessage> posted;
  std::deque<QueuedMessage> input;
  bool quitPosted = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  UINT_PTR nextThreadTimerId = 1;
  BYTE keys[256] = {};  // as of the message being processed
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  DWORD messageTime = 0;
  POINT messagePos{};
  int inSend = 0;  // depth of sent messages being answered
  HHOOK cbtHook = nullptr;
  HOOKPROC cbtProcedure = nullptr;
  DispatcherHeader wake;  // auto-reset
};

// The calling thread's queue, made on first use.
MessageQueue* CurrentQueue();
// The queue of a thread that has one; null otherwise. Lock held.
MessageQueue* QueueOfThread(DWORD threadId);

// A window of this process; null for anything else. Lock held.
Window* FindWindowRecord(HWND handle);
// Every window of this process, top-level windows front first, each followed by its children. Lock held.
std::vector<HWND> TopLevelWindows();
// The top-level z-order (front first), changed by activation and SetWindowPos. Lock held.
std::vector<HWND>& ZOrder();

// The message time of the machine clock in milliseconds (GetTickCount).
DWORD MessageClock();

// Calls the window's procedure on the calling thread (which must own the window) with the lock released.
LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Answers the messages other threads sent to the calling thread. Lock not held.
void AnswerSentMessages(MessageQueue* queue);
// Has the window's thread do work the next time it answers sent messages, as the system does its own work
// in a window's thread; returns at once. Nothing runs when the window is gone. Any thread; lock not held.
void RunOnWindowThread(HWND window, std::function<void()> work);

// WM_MOVE and WM_SIZE of a window whose position changed as WM_WINDOWPOSCHANGED tells, from where the
// window is now. Lock not held.
void SendMoveAndSize(HWND window, const WINDOWPOS& position);

// Geometry, lock held.
// A window's rectangle from a place and size as callers give them: every coordinate within
// ±kMaxWindowCoordinate and the size within 0..kMaxWindowCoordinate, so that no sum or difference of a
// window's coordinates, nor of a few nested windows', can leave the 32-bit range.
constexpr LONG kMaxWindowCoordinate = 1 << 24;
RECT BoundedWindowRect(int64_t x, int64_t y, int64_t width, int64_t height);
RECT ClientRectOnScreen(const Window& window);  // the client area in screen coordinates
RECT WindowRectOnScreen(const Window& window);
SIZE ClientSize(const Window& window);
RECT FrameInsets(DWORD style, DWORD exStyle);  // border widths: left, top (with caption), right, bottom
Window* TopLevelOf(Window* window);
bool IsShown(const Window& window);  // visible with all its parents

// The work area and screen of this machine.
RECT ScreenRect();
RECT WorkArea();

// Invalidates a rectangle of the client area (null: all of it), lock held; wakes the owner.
void AddUpdate(Window& window, const RECT* rect, bool erase);
// Resizes a top-level window's surface to its client size (at most twice the screen each way past the
// surface's bound), keeping what it shows. Lock held.
void SizeSurface(Window& window);
void ReleaseSurface(Window& window);

// An input message is being taken from the queue: the thread's key state follows it, and a press on an
// inactive top-level window activates it. Lock not held.
void TakeInput(MessageQueue* queue, const QueuedMessage& input);

// Activation and focus of the calling thread (lock not held); both send their notifications.
HWND Activate(HWND window, WORD how);
// Forgets a window that goes: focus, activation, capture and the foreground. Lock held.
void ForgetWindowInput(HWND window);

// A top-level window's change for the display (shown, hidden, moved, drawn, destroyed). Lock held.
enum class DisplayChange { Shown, Hidden, Moved, Drawn, Destroyed, Titled };
// `drawn`: with Drawn, the part of the top-level window's surface drawn (surface coordinates).
void NotifyDisplay(HWND window, DisplayChange change, const RECT& drawn = RECT{});

}  // namespace sim
