// user32's clipboard: one per process here, opened by one thread at a time, with an owner window that
// hears WM_DESTROYCLIPBOARD when another empties it and WM_RENDERFORMAT for what it put there delayed.
#include <algorithm>
#include <vector>

#include "Clipboard.h"
#include "LastError.h"
#include "UserState.h"

namespace sim {
namespace {

struct Format {
  UINT format;
  HANDLE data;  // null: delayed rendering
};

struct Clipboard {
  DWORD openedBy = 0;  // thread id, 0 when closed
  HWND openWindow = nullptr;
  HWND owner = nullptr;
  std::vector<Format> formats;  // in the order they were set
  DWORD sequence = 1;
};

// Lock: the user lock.
Clipboard& State() {
  static auto* clipboard = new Clipboard;
  return *clipboard;
}

bool OpenedByCaller() { return State().openedBy != 0 && State().openedBy == GetCurrentThreadId(); }

Format* Find(UINT format) {
  auto& formats = State().formats;
  auto it = std::find_if(formats.begin(), formats.end(), [format](const Format& f) { return f.format == format; });
  return it == formats.end() ? nullptr : &*it;
}

void FreeData(HANDLE data) {
  if (data != nullptr) GlobalFree(data);
}

}  // namespace

void ClipboardOwnerGoes(HWND window) {
  bool delayed;
  {
    UserGuard guard(UserLock());
    if (State().owner != window) return;
    delayed = std::any_of(State().formats.begin(), State().formats.end(), [](const Format& f) { return f.data == nullptr; });
  }
  // The owner renders what it promised before it goes; what it still does not render is dropped.
  if (delayed) SendMessageW(window, WM_RENDERALLFORMATS, 0, 0);
  UserGuard guard(UserLock());
  auto& formats = State().formats;
  formats.erase(std::remove_if(formats.begin(), formats.end(), [](const Format& f) { return f.data == nullptr; }),
                formats.end());
  State().owner = nullptr;
}

}  // namespace sim

using sim::UserGuard;
using sim::UserLock;

BOOL OpenClipboard(HWND owner) {
  UserGuard guard(UserLock());
  sim::Clipboard& clipboard = sim::State();
  if (clipboard.openedBy != 0 && clipboard.openedBy != GetCurrentThreadId())
    return sim::FailWith(ERROR_ACCESS_DENIED, FALSE);
  clipboard.openedBy = GetCurrentThreadId();
  clipboard.openWindow = owner;
  return TRUE;
}

BOOL CloseClipboard(void) {
  UserGuard guard(UserLock());
  if (!sim::OpenedByCaller()) return sim::FailWith(ERROR_CLIPBOARD_NOT_OPEN, FALSE);
  sim::State().openedBy = 0;
  sim::State().openWindow = nullptr;
  return TRUE;
}

BOOL EmptyClipboard(void) {
  HWND previous;
  HWND opener;
  {
    UserGuard guard(UserLock());
    if (!sim::OpenedByCaller()) return sim::FailWith(ERROR_CLIPBOARD_NOT_OPEN, FALSE);
    previous = sim::State().owner;
    opener = sim::State().openWindow;
  }
  if (previous != nullptr && IsWindow(previous)) SendMessageW(previous, WM_DESTROYCLIPBOARD, 0, 0);
  UserGuard guard(UserLock());
  sim::Clipboard& clipboard = sim::State();
  for (const sim::Format& format : clipboard.formats) sim::FreeData(format.data);
  clipboard.formats.clear();
  clipboard.owner = opener;
  ++clipboard.sequence;
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  UserGuard guard(UserLock());
  sim::Clipboard& clipboard = sim::State();
  // The owner may also render a delayed format while another thread holds the clipboard open.
  bool rendering = data != nullptr && sim::Find(format) != nullptr && sim::Find(format)->data == nullptr;
  if (!sim::OpenedByCaller() && !rendering) return sim::FailWith(ERROR_CLIPBOARD_NOT_OPEN, HANDLE(nullptr));
  if (format == 0) return sim::FailWith(ERROR_INVALID_PARAMETER, HANDLE(nullptr));
  if (data != nullptr && GlobalSize(data) == 0 && GetLastError() == ERROR_INVALID_HANDLE)
    return sim::FailWith(ERROR_INVALID_HANDLE, HANDLE(nullptr));
  if (sim::Format* existing = sim::Find(format)) {
    if (existing->data != data) sim::FreeData(existing->data);
    existing->data = data;
  } else {
    clipboard.formats.push_back({format, data});
  }
  ++clipboard.sequence;
  SetLastError(ERROR_SUCCESS);
  return data;
}

HANDLE GetClipboardData(UINT format) {
  HWND owner;
  {
    UserGuard guard(UserLock());
    if (!sim::OpenedByCaller()) return sim::FailWith(ERROR_CLIPBOARD_NOT_OPEN, HANDLE(nullptr));
    sim::Format* found = sim::Find(format);
    if (found == nullptr) return sim::FailWith(ERROR_NOT_FOUND, HANDLE(nullptr));
    if (found->data != nullptr) return found->data;
    owner = sim::State().owner;
  }
  if (owner != nullptr && IsWindow(owner)) SendMessageW(owner, WM_RENDERFORMAT, format, 0);
  UserGuard guard(UserLock());
  sim::Format* found = sim::Find(format);
  return found != nullptr ? found->data : nullptr;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  UserGuard guard(UserLock());
  return sim::Find(format) != nullptr ? TRUE : FALSE;
}

int CountClipboardFormats(void) {
  UserGuard guard(UserLock());
  return static_cast<int>(sim::State().formats.size());
}

UINT EnumClipboardFormats(UINT format) {
  UserGuard guard(UserLock());
  if (!sim::OpenedByCaller()) return sim::FailWith(ERROR_CLIPBOARD_NOT_OPEN, UINT(0));
  auto& formats = sim::State().formats;
  if (format == 0) return formats.empty() ? sim::FailWith(ERROR_SUCCESS, UINT(0)) : formats.front().format;
  auto it = std::find_if(formats.begin(), formats.end(), [format](const sim::Format& f) { return f.format == format; });
  if (it == formats.end() || it + 1 == formats.end()) return sim::FailWith(ERROR_SUCCESS, UINT(0));
  return (it + 1)->format;
}

DWORD GetClipboardSequenceNumber(void) {
  UserGuard guard(UserLock());
  return sim::State().sequence;
}

HWND GetClipboardOwner(void) {
  UserGuard guard(UserLock());
  return sim::State().owner;
}

HWND GetOpenClipboardWindow(void) {
  UserGuard guard(UserLock());
  return sim::State().openedBy != 0 ? sim::State().openWindow : nullptr;
}
