// Fuzzes the cross-process listener's request reader with what a same-user peer may send on the socket:
// the input goes to this process's own socket as one connection, with the request's window field set to a
// window of this process when the first byte's top bit is clear (so that carried messages reach a window
// procedure). The reader must take a short or lying request without reading past what came, and answer
// or close without hanging; the peer here waits for that while it answers its window's messages.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <windows.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "RuntimeFolder.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

LRESULT CALLBACK Answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // The text handed over ends in a zero after its counted bytes.
    Check(copy->cbData == 0 || static_cast<const char*>(copy->lpData)[copy->cbData] == 0);
    return TRUE;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static HWND window = [] {
    WNDCLASSW windowClass{0, Answer, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, u"FuzzRemote"};
    RegisterClassW(&windowClass);
    // Creating a top-level window publishes it and starts the listener.
    return CreateWindowExW(0, u"FuzzRemote", u"Remote", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                           nullptr, nullptr);
  }();
  static const std::string path = sim::RuntimeFolder() + "/proc-" + std::to_string(getpid()) + ".sock";
  if (window == nullptr || sim::RuntimeFolder().empty() || size > (2u << 20)) return 0;

  std::vector<uint8_t> bytes(data, data + size);
  if (size >= 16 && (data[0] & 0x80) == 0) {
    const uint64_t handle = reinterpret_cast<uintptr_t>(window);
    std::memcpy(bytes.data() + 8, &handle, sizeof handle);
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return 0;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
      Pump();
    }
    shutdown(fd, SHUT_WR);
    // The reader answers or closes within its own deadline; the carried message needs this thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    pollfd wait{fd, POLLIN, 0};
    while (poll(&wait, 1, 1) == 0) {
      Pump();
      Check(std::chrono::steady_clock::now() < deadline);
    }
    char answer[8];
    while (recv(fd, answer, sizeof answer, 0) > 0) {
    }
  }
  close(fd);
  Pump();
  return 0;
}
