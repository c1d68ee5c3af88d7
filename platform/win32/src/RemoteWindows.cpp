#include "RemoteWindows.h"

namespace sim {

DWORD ProcessOfWindow(HWND window) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(window) >> kWindowPidShift); }

void PublishRemoteWindow(const Window&) {}
void NotifyRemoteWindowGone(HWND) {}
bool IsRemoteWindow(HWND) { return false; }
bool RemoteWindowText(HWND, std::u16string*) { return false; }
HWND FindRemoteWindow(LPCWSTR, LPCWSTR) { return nullptr; }
LRESULT SendRemoteMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }
LRESULT AskRemoteWindow(HWND, RemoteRequest, int) { return 0; }

}  // namespace sim
