#include "XvfbServer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sim/Display.h>
#include <windows.h>

#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace test {

bool XvfbServer::Start() {
  int fds[2];
  if (pipe(fds) != 0) return false;
  server_ = fork();
  if (server_ < 0) return false;
  if (server_ == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  // Xvfb writes the number it chose, then a line end.
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return false;
  std::string name = ":" + number;
  setenv("DISPLAY", name.c_str(), 1);
  x_ = XOpenDisplay(name.c_str());
  int event, error, major, minor;
  return x_ != nullptr && XTestQueryExtension(x_, &event, &error, &major, &minor);
}

void XvfbServer::Stop() {
  if (x_ != nullptr) XCloseDisplay(x_);
  x_ = nullptr;
  if (server_ > 0) {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
  server_ = 0;
}

void XvfbServer::Pump() {
  sim::FlushDisplay();
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

bool XvfbServer::PumpUntil(const std::function<bool()>& done) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    XSync(x_, False);
    Pump();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace test
