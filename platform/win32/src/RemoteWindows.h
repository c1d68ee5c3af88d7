// Top-level windows of the other processes of the machine's user, as user32 reaches them: every process
// publishes its top-level windows (class, title, state) in the per-user runtime folder and answers requests
// for them (WM_COPYDATA and messages of plain values, sent or posted, bringing a window forward, restoring
// it) on a socket of its own.
// Internal to platform_win32.
#pragma once

#include <string>

#include "UserState.h"

namespace sim {

// A window handle carries its process id above this bit, so every handle on the machine is unique and
// tells which process answers for it.
constexpr int kWindowPidShift = 24;
DWORD ProcessOfWindow(HWND window);

// This process's side; lock held.
void PublishRemoteWindow(const Window& window);
void NotifyRemoteWindowGone(HWND window);

// Another process's window. Lock need not be held.
bool IsRemoteWindow(HWND window);
bool RemoteWindowText(HWND window, std::u16string* title);
HWND FindRemoteWindow(LPCWSTR className, LPCWSTR windowName);
// Carries a message to the window's process and answers its result; 0 when there is none, with the error
// that says why: ERROR_INVALID_WINDOW_HANDLE when that process is gone, ERROR_BUSY when it had no room for
// the request until the deadline, ERROR_TIMEOUT when it took the request and did not answer in time.
LRESULT SendRemoteMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Puts a message in the window's queue in its process; FALSE when that process refused it or is gone.
BOOL PostRemoteMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
enum class RemoteRequest { Foreground, Show, IsIconic, IsVisible };
// Asks the window's process to act on its window; answers the request's result.
LRESULT AskRemoteWindow(HWND window, RemoteRequest request, int argument);

}  // namespace sim
