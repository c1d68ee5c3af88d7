// Window classes of user32: registered per process, known by name (any case) and instance.
#include <commctrl.h>
#include <sim/Unicode.h>

#include <algorithm>
#include <memory>

#include <sim/UserFaults.h>

#include "LastError.h"
#include "UserState.h"
#include "WindowClasses.h"
#include "WindowSurfaces.h"

namespace sim {
namespace {

// The registry lives on the heap and is never deleted, so it is still there for lookups made while
// other statics are being destroyed. Each class sits behind its own unique_ptr, so a WindowClass*
// handed out by FindClass stays valid when later registrations grow the vector; it stays valid
// until UnregisterClassW erases that entry.
std::vector<std::unique_ptr<WindowClass>>& Classes() {
  static auto* classes = new std::vector<std::unique_ptr<WindowClass>>;
  return *classes;
}

// Each Register takes the next atom from this counter, which only grows, so an atom freed by
// UnregisterClassW is not handed out again.
ATOM g_nextAtom = 0xC000;

// An integer-resource name is stored as "#" followed by its decimal value, so MAKEINTATOM(49153)
// becomes "#49153". A text name is copied as it is.
std::u16string NameOf(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return u"#" + Utf8ToUtf16(std::to_string(reinterpret_cast<ULONG_PTR>(name)));
  return name;
}

// An integer-resource name is compared with the class's atom. A text name is compared without
// regard to case, so "static" finds the class registered as "STATIC".
bool Matches(const WindowClass& windowClass, LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return windowClass.atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
  return EqualsIgnoreCase(windowClass.name, name);
}

// The extra-byte counts must not be negative, and a class needs both a name and a procedure. The
// duplicate check and the insertion happen under one hold of the user lock, so two threads cannot
// register the same name. The record's last field, the count of live windows, starts at 0.
ATOM Register(const WNDCLASSEXW& w) {
  if (w.lpszClassName == nullptr || w.lpfnWndProc == nullptr || w.cbClsExtra < 0 || w.cbWndExtra < 0)
    return FailWith(ERROR_INVALID_PARAMETER, ATOM(0));
  UserGuard guard(UserLock());
  // FindClass matches by name or by atom, so registering a name that is already in use, in any
  // case, fails with ERROR_CLASS_ALREADY_EXISTS.
  if (FindClass(w.lpszClassName) != nullptr) return FailWith(ERROR_CLASS_ALREADY_EXISTS, ATOM(0));
  auto windowClass = std::make_unique<WindowClass>(WindowClass{g_nextAtom++, NameOf(w.lpszClassName), w.style,
                                                               w.lpfnWndProc, w.cbClsExtra, w.cbWndExtra,
                                                               w.hInstance, w.hIcon, w.hIconSm, w.hCursor,
                                                               w.hbrBackground, 0});
  // The atom is read before the move, because windowClass is empty once it has been moved into the
  // registry.
  ATOM atom = windowClass->atom;
  Classes().push_back(std::move(windowClass));
  return atom;
}

// The menu name is reported as null because the record does not keep one. lpszClassName points
// into the stored string, so it stays usable only while the class remains registered.
void Fill(const WindowClass& c, WNDCLASSEXW* w) {
  w->style = c.style;
  w->lpfnWndProc = c.procedure;
  w->cbClsExtra = c.classExtra;
  w->cbWndExtra = c.windowExtra;
  w->hInstance = c.instance;
  w->hIcon = c.icon;
  w->hCursor = c.cursor;
  w->hbrBackground = c.background;
  w->lpszMenuName = nullptr;
  w->lpszClassName = c.name.c_str();
  w->hIconSm = c.smallIcon;
}

// Declared ahead so that RegisterCommonControlClasses, above its definition, can name it as the
// class procedure.
LRESULT WINAPI ProgressProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The built-in classes of the common controls, registered by InitCommonControls.
bool g_commonControls = false;
// user32's own classes, there before any program registers one.
bool g_systemClasses = false;
// Class names whose windows a test makes CreateWindowExW refuse.
std::vector<std::u16string>& RefusedClasses() {
  // Like the class list, this is allocated once and never freed, so fault objects torn down late
  // still find it.
  static auto* refused = new std::vector<std::u16string>;
  return *refused;
}

void RegisterSystemClasses() {
  // The flag is set before Register runs. Register calls FindClass, which calls back into this
  // function, and without the early flag that cycle would recurse without end.
  if (g_systemClasses) return;
  g_systemClasses = true;
  // "STATIC" serves programs that want a plain window of their own, such as a hidden probe window.
  WNDCLASSEXW staticClass{sizeof(WNDCLASSEXW), 0, DefWindowProcW, 0, 0, nullptr, nullptr,
                          LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr, u"STATIC", nullptr};
  // The result is not checked. A failure only means that STATIC is absent.
  Register(staticClass);
}

}  // namespace

WindowClass* FindClass(LPCWSTR name) {
  // A null name returns before the system classes are registered.
  if (name == nullptr) return nullptr;
  // The built-in classes are registered lazily on the first lookup, so STATIC exists before any
  // program class and wins any name clash. The search follows registration order.
  RegisterSystemClasses();
  for (auto& windowClass : Classes())
    if (Matches(*windowClass, name)) return windowClass.get();
  return nullptr;
}

bool WindowCreationRefused(LPCWSTR className) {
  // Only text names can be refused. A class that is named by its atom is never refused.
  if (className == nullptr || IS_INTRESOURCE(className)) return false;
  for (const std::u16string& refused : RefusedClasses())
    if (EqualsIgnoreCase(refused, className)) return true;
  return false;
}

WindowCreationFault::WindowCreationFault(std::u16string className) : className_(std::move(className)) {
  UserGuard guard(UserLock());
  // A name added twice stays refused until both faults are gone, because each destructor erases
  // only one matching entry.
  RefusedClasses().push_back(className_);
}

WindowCreationFault::~WindowCreationFault() {
  UserGuard guard(UserLock());
  auto& refused = RefusedClasses();
  refused.erase(std::find(refused.begin(), refused.end(), className_));
}

void RegisterCommonControlClasses() {
  UserGuard guard(UserLock());
  // Testing the flag under the lock makes repeated InitCommonControls calls register the progress
  // class only once.
  if (g_commonControls) return;
  g_commonControls = true;
  // CS_HREDRAW | CS_VREDRAW makes a resize repaint the whole bar, since the filled width depends
  // on the client width.
  WNDCLASSEXW progress{sizeof(WNDCLASSEXW), CS_HREDRAW | CS_VREDRAW, ProgressProcedure, 0, 0, nullptr, nullptr,
                       LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr, PROGRESS_CLASSW, nullptr};
  Register(progress);
}

namespace {

// The progress bar keeps its range, position and step in the window's extra words.
struct Progress {
  int low = 0;
  int high = 100;
  int position = 0;
  int step = 10;
  // CLR_DEFAULT is a marker, and WM_PAINT replaces it with the default green.
  COLORREF bar = CLR_DEFAULT;
};

Progress* ProgressOf(HWND window) {
  // The pointer is the one stored at WM_NCCREATE, or 0 once WM_NCDESTROY has cleared it.
  auto* progress = reinterpret_cast<Progress*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return progress;
}

LRESULT WINAPI ProgressProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Progress* progress = ProgressOf(window);
  // The new position is clamped to [low, max(low, high)], so an inverted range collapses to low.
  // For example, with a range of 0..100, setting 150 stores 100. The old position is returned, and
  // the window is invalidated without erasing.
  auto setPosition = [&](int position) {
    int old = progress->position;
    progress->position = std::clamp(position, progress->low, std::max(progress->low, progress->high));
    InvalidateRect(window, nullptr, FALSE);
    return static_cast<LRESULT>(old);
  };
  switch (message) {
    case WM_NCCREATE:
      // The new state starts with the defaults 0..100, position 0 and step 10.
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new Progress));
      return TRUE;
    case WM_NCDESTROY:
      // The slot is cleared after freeing, so later reads of GWLP_USERDATA see 0 rather than freed
      // memory.
      delete progress;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      return 0;
    case PBM_SETRANGE: {
      // The old range is returned packed, with low in the low word and high in the high word.
      // Passing the current position through setPosition re-clamps it to the new range.
      LRESULT old = MAKELONG(progress->low, progress->high);
      progress->low = LOWORD(lParam);
      progress->high = HIWORD(lParam);
      setPosition(progress->position);
      return old;
    }
    case PBM_SETPOS:
      return setPosition(static_cast<int>(wParam));
    case PBM_DELTAPOS:
      return setPosition(progress->position + static_cast<int>(wParam));
    case PBM_SETSTEP: {
      int old = progress->step;
      progress->step = static_cast<int>(wParam);
      return old;
    }
    case PBM_STEPIT: {
      // Stepping past the top wraps to the bottom, as the control does.
      int next = progress->position + progress->step;
      // With a range of 0..100, step 10 and position 95, next is 105, which becomes 0 + (105 -
      // 100) - 1 = 4.
      if (next > progress->high) next = progress->low + (next - progress->high) - 1;
      return setPosition(next);
    }
    case PBM_GETPOS:
      return progress->position;
    case PBM_SETBARCOLOR: {
      COLORREF old = progress->bar;
      progress->bar = static_cast<COLORREF>(lParam);
      InvalidateRect(window, nullptr, FALSE);
      return old;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      int span = progress->high - progress->low;
      // The filled width is proportional to the position. A client 200 wide with a range of 0..100
      // and position 25 fills 50 pixels. A zero or negative span fills nothing, which also avoids
      // dividing by zero.
      LONG filled = span > 0 ? client.right * (progress->position - progress->low) / span : 0;
      COLORREF bar = progress->bar == CLR_DEFAULT ? RGB(6, 176, 37) : progress->bar;
      RECT done{0, 0, filled, client.bottom};
      RECT rest{filled, 0, client.right, client.bottom};
      FillSurfaceRect(paint.hdc, done, bar);
      FillSurfaceRect(paint.hdc, rest, RGB(230, 230, 230));
      EndPaint(window, &paint);
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

}  // namespace sim

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass) {
  // cbSize must match the structure exactly. Any other size is refused rather than being read as
  // an older layout.
  if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXW))
    return sim::FailWith(ERROR_INVALID_PARAMETER, ATOM(0));
  return sim::Register(*windowClass);
}

ATOM RegisterClassW(const WNDCLASSW* w) {
  if (w == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, ATOM(0));
  // Widened to the extended form with no small icon, then registered through the same path.
  WNDCLASSEXW ex{sizeof(WNDCLASSEXW), w->style, w->lpfnWndProc, w->cbClsExtra, w->cbWndExtra, w->hInstance,
                 w->hIcon, w->hCursor, w->hbrBackground, w->lpszMenuName, w->lpszClassName, nullptr};
  return sim::Register(ex);
}

// The instance is not consulted, so a class is found by its name or atom alone. Erasing the entry
// destroys the record, which makes earlier FindClass pointers and lpszClassName strings from
// GetClassInfo invalid.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  sim::UserGuard guard(sim::UserLock());
  auto& classes = sim::Classes();
  for (auto it = classes.begin(); it != classes.end(); ++it) {
    if (!sim::Matches(**it, className)) continue;
    if ((*it)->windows > 0) return sim::FailWith(ERROR_CLASS_HAS_WINDOWS, FALSE);
    classes.erase(it);
    return TRUE;
  }
  return sim::FailWith(ERROR_CLASS_DOES_NOT_EXIST, FALSE);
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, LPWNDCLASSEXW windowClass) {
  if (windowClass == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  sim::UserGuard guard(sim::UserLock());
  // The instance argument plays no part in the lookup.
  sim::WindowClass* found = sim::FindClass(className);
  if (found == nullptr) return sim::FailWith(ERROR_CLASS_DOES_NOT_EXIST, FALSE);
  sim::Fill(*found, windowClass);
  return TRUE;
}

BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSW windowClass) {
  if (windowClass == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  WNDCLASSEXW ex{};
  ex.cbSize = sizeof ex;
  // The cbSize set here is what GetClassInfoExW's caller would pass. The wide-to-narrow copy drops
  // cbSize and the small icon.
  if (!GetClassInfoExW(instance, className, &ex)) return FALSE;
  *windowClass = WNDCLASSW{ex.style,   ex.lpfnWndProc, ex.cbClsExtra,    ex.cbWndExtra,   ex.hInstance,
                           ex.hIcon,   ex.hCursor,     ex.hbrBackground, ex.lpszMenuName, ex.lpszClassName};
  return TRUE;
}

int GetClassNameW(HWND handle, LPWSTR className, int size) {
  sim::UserGuard guard(sim::UserLock());
  sim::Window* window = sim::FindWindowRecord(handle);
  if (window == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, 0);
  if (className == nullptr || size <= 0) return sim::FailWith(ERROR_INSUFFICIENT_BUFFER, 0);
  const std::u16string& name = window->windowClass->name;
  // The name is truncated to size - 1 characters and then terminated. "STATIC" with size 4 gives
  // "STA" and returns 3.
  int count = std::min<int>(static_cast<int>(name.size()), size - 1);
  std::copy_n(name.begin(), count, className);
  className[count] = 0;
  return count;
}

ULONG_PTR GetClassLongPtrW(HWND handle, int index) {
  sim::UserGuard guard(sim::UserLock());
  sim::Window* window = sim::FindWindowRecord(handle);
  if (window == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, ULONG_PTR(0));
  const sim::WindowClass& c = *window->windowClass;
  // Only these four indices are known, and any other index fails with ERROR_INVALID_INDEX. The
  // fields are the class's own, so every window of the class reports the same values.
  switch (index) {
    case GCLP_HCURSOR:
      return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCLP_HICON:
      return reinterpret_cast<ULONG_PTR>(c.icon);
    case GCLP_HBRBACKGROUND:
      return reinterpret_cast<ULONG_PTR>(c.background);
    case GCL_STYLE:
      return c.style;
    default:
      return sim::FailWith(ERROR_INVALID_INDEX, ULONG_PTR(0));
  }
}

ULONG_PTR SetClassLongPtrW(HWND handle, int index, LONG_PTR value) {
  sim::UserGuard guard(sim::UserLock());
  sim::Window* window = sim::FindWindowRecord(handle);
  if (window == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, ULONG_PTR(0));
  // The window points at the shared class record, so a change made here applies to every window of
  // that class.
  sim::WindowClass& c = *window->windowClass;
  // The previous value is read before the switch overwrites it, so that it can be returned.
  ULONG_PTR old = GetClassLongPtrW(handle, index);
  switch (index) {
    case GCLP_HCURSOR:
      c.cursor = reinterpret_cast<HCURSOR>(value);
      break;
    case GCLP_HICON:
      c.icon = reinterpret_cast<HICON>(value);
      break;
    case GCLP_HBRBACKGROUND:
      c.background = reinterpret_cast<HBRUSH>(value);
      break;
    case GCL_STYLE:
      c.style = static_cast<UINT>(value);
      break;
    default:
      return sim::FailWith(ERROR_INVALID_INDEX, ULONG_PTR(0));
  }
  return old;
}

// The value is cut to its low 32 bits, which is enough for the style and not for a handle on a
// 64-bit build.
DWORD GetClassLongW(HWND window, int index) { return static_cast<DWORD>(GetClassLongPtrW(window, index)); }

DWORD SetClassLongW(HWND window, int index, LONG value) {
  return static_cast<DWORD>(SetClassLongPtrW(window, index, value));
}

void InitCommonControls(void) { sim::RegisterCommonControlClasses(); }
