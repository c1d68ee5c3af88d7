// An X server of the test's own: Xvfb on a display number it picks itself (-displayfd), named by DISPLAY
// from then on, so every window the process shows next gets an X window. Tests with the `gui` label start
// one per suite.
#pragma once

#include <sys/types.h>

#include <X11/Xlib.h>

#include <functional>

namespace test {

class XvfbServer {
 public:
  XvfbServer() = default;
  ~XvfbServer() { Stop(); }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // A 1280 x 1024 screen with the XTest extension, and a connection to it; false when either failed.
  bool Start();
  // Closes the connection and ends the server.
  void Stop();
  ::Display* Connection() const { return x_; }

  // The display's changes applied and arrived X input injected, then this thread's messages dispatched.
  static void Pump();
  // Pump until done answers true, a few seconds at most; false when it never did.
  bool PumpUntil(const std::function<bool()>& done) const;

 private:
  pid_t server_ = 0;
  ::Display* x_ = nullptr;
};

}  // namespace test
