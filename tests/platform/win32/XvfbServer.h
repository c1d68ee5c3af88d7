// An X server of the test's own: Xvfb on a display number it picks itself (-displayfd), named by DISPLAY
// from then on, so every window the process shows next gets an X window. The display is chosen once per
// process and stays on the first server it found, so tests with the `gui` label share one server a process
// (Shared), also when their suite is run again and again. A window manager (openbox, which scripts/setup
// installs) can run on it for a while, as on a user's desktop.
#pragma once

#include <sys/types.h>
#include <windows.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// Last: Xlib's macros (Status, None) would rename the platform's own names.
#include <X11/Xlib.h>

namespace test {

class XvfbServer {
 public:
  XvfbServer() = default;
  ~XvfbServer() { Stop(); }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // The process's server, started by the first call and ended at exit once the display stopped; null when
  // it did not start (and stays so).
  static XvfbServer* Shared();

  // A 1280 x 1024 screen with the XTest extension, and a connection to it; false when either failed.
  bool Start();
  // Closes the connection and ends the server (and the window manager).
  void Stop();
  // Starts the window manager and waits until it manages the screen; false when it did not within two minutes.
  bool StartWindowManager();
  // Ends the window manager; the windows it managed stay, unmanaged.
  void StopWindowManager();
  ::Display* Connection() const { return x_; }

  // The display's changes applied and arrived X input injected, then this thread's messages dispatched.
  static void Pump();
  // Pump (or the caller's own pump) until done answers true; false when it never did within a minute, which
  // only a hang takes (a busy machine can hold the server or the display's thread up for seconds).
  bool PumpUntil(const std::function<bool()>& done, void (*pump)() = &Pump) const;

  // Pixels of the X window that differ from the window's surface; -1 when the X image cannot be read.
  int DifferingPixels(::Window id, HWND window) const;
  // The names of the atoms a property of the X window lists (_NET_WM_STATE, _NET_WM_ALLOWED_ACTIONS).
  std::vector<std::string> AtomNames(::Window id, const char* property) const;
  // Whether the window manager manages the X window (it gave the window its WM_STATE).
  bool Managed(::Window id) const;
  // A request to the window manager about the X window, as pagers and task bars send them.
  void AskManager(::Window id, const char* request, std::initializer_list<long> data) const;
  // The manager takes requests in order: a mark asked after other requests shows (as the window's
  // "above" state) once the manager has taken them all.
  void AskManagerForMark(::Window id, bool on) const;
  bool ManagerShowsMark(::Window id, bool on) const;

 private:
  pid_t server_ = 0;
  pid_t manager_ = 0;
  ::Display* x_ = nullptr;
};

}  // namespace test
