#include "XvfbServer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sim/Display.h>
#include <sim/UserSurface.h>
#include <windows.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace test {

namespace {
XvfbServer* g_shared = nullptr;
}  // namespace

XvfbServer* XvfbServer::Shared() {
  // Asked for before the process's first window, which chooses the display and registers its stop: the
  // server's end, registered here, runs after that stop (a server gone under the display's thread would be
  // a lost server, whose Xlib ending the thread sanitizer reports). A suite run again finds the server the
  // display is still on.
  static const bool started = [] {
    g_shared = new XvfbServer;
    std::atexit([] {
      delete g_shared;
      g_shared = nullptr;
    });
    return g_shared->Start();
  }();
  return started ? g_shared : nullptr;
}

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
  StopWindowManager();
  if (x_ != nullptr) XCloseDisplay(x_);
  x_ = nullptr;
  if (server_ > 0) {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
  server_ = 0;
}

bool XvfbServer::StartWindowManager() {
  if (x_ == nullptr || manager_ > 0) return false;
  manager_ = fork();
  if (manager_ < 0) return false;
  if (manager_ == 0) {
    // The machine's own settings, not the user's.
    setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
    execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The manager is ready once it manages a window. A map asked while it starts can go unheard (it names
  // itself on the root window before it listens), so the probe is mapped again until it is managed. With
  // two processors shared by many such tests the manager has taken most of a minute just to name itself:
  // only a hang outlasts two.
  ::Window probe = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 10, 10, 0, 0, 0);
  bool managed = false;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (int round = 0; !managed && std::chrono::steady_clock::now() < until; ++round) {
    if (waitpid(manager_, nullptr, WNOHANG) == manager_) {
      manager_ = 0;
      break;
    }
    if (round % 10 == 0) {
      XUnmapWindow(x_, probe);
      XMapWindow(x_, probe);
    }
    XSync(x_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    managed = Managed(probe);
  }
  XDestroyWindow(x_, probe);
  XSync(x_, False);
  if (!managed) StopWindowManager();
  return managed;
}

void XvfbServer::StopWindowManager() {
  if (manager_ <= 0) return;
  kill(manager_, SIGTERM);
  waitpid(manager_, nullptr, 0);
  manager_ = 0;
  if (x_ != nullptr) XSync(x_, False);
}

void XvfbServer::Pump() {
  sim::FlushDisplay();
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

int XvfbServer::DifferingPixels(::Window id, HWND window) const {
  RECT client{};
  if (!GetClientRect(window, &client)) return -1;
  XImage* image = XGetImage(x_, id, 0, 0, static_cast<unsigned>(client.right), static_cast<unsigned>(client.bottom),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return -1;
  int differing = 0;
  for (int y = 0; y < client.bottom; ++y)
    for (int x = 0; x < client.right; ++x)
      if ((XGetPixel(image, x, y) & 0xFFFFFF) != (sim::ReadWindowPixel(window, x, y) & 0xFFFFFF)) ++differing;
  XDestroyImage(image);
  return differing;
}

std::vector<std::string> XvfbServer::AtomNames(::Window id, const char* property) const {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<std::string> names;
  if (XGetWindowProperty(x_, id, XInternAtom(x_, property, False), 0, 1024, False, XA_ATOM, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr && format == 32) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      char* name = XGetAtomName(x_, atoms[i]);
      if (name != nullptr) {
        names.emplace_back(name);
        XFree(name);
      }
    }
  }
  if (data != nullptr) XFree(data);
  return names;
}

bool XvfbServer::Managed(::Window id) const {
  Atom state = XInternAtom(x_, "WM_STATE", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool managed = XGetWindowProperty(x_, id, state, 0, 2, False, state, &type, &format, &count, &after, &data) ==
                     Success && count > 0;
  if (data != nullptr) XFree(data);
  return managed;
}

void XvfbServer::AskManager(::Window id, const char* request, std::initializer_list<long> data) const {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = id;
  event.xclient.message_type = XInternAtom(x_, request, False);
  event.xclient.format = 32;
  int i = 0;
  for (long value : data) event.xclient.data.l[i++] = value;
  XSendEvent(x_, DefaultRootWindow(x_), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(x_, False);
}

void XvfbServer::AskManagerForMark(::Window id, bool on) const {
  // _NET_WM_STATE: 1 adds, 0 removes; source 2, a pager acting for the user.
  AskManager(id, "_NET_WM_STATE", {on ? 1 : 0, static_cast<long>(XInternAtom(x_, "_NET_WM_STATE_ABOVE", False)), 0, 2});
}

bool XvfbServer::ManagerShowsMark(::Window id, bool on) const {
  std::vector<std::string> state = AtomNames(id, "_NET_WM_STATE");
  return (std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE") != state.end()) == on;
}

bool XvfbServer::PumpUntil(const std::function<bool()>& done, void (*pump)()) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The last look comes after the deadline: on a busy machine a short sleep can outlast the time left, and
  // what happened meanwhile still counts.
  for (bool last = false; !last;) {
    last = std::chrono::steady_clock::now() >= until;
    XSync(x_, False);
    pump();
    if (done()) return true;
    if (!last) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace test
