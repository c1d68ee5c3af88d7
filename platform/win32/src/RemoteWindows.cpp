// Top-level windows across the machine's processes. Each process lists its top-level windows as files
// "win-<pid>-<handle>" (class and title) in the runtime folder and answers for them on its socket
// "proc-<pid>.sock": a listener thread hands each connection to a reader thread of its own, which has a
// few seconds to receive the request (a peer that sends half of one holds only its own reader) and carries
// it to the window's thread, one request at a time: a sent message with SendMessageW (so the window
// procedure runs where it always does, while the sender waits) and a posted one with PostMessageW (into
// the window's queue, for its own loop to take). A request that is whole when its connection is accepted,
// as every sender here sends it, takes a reader of its own kind, so peers that hold every reader with
// half-sent requests do not keep it out. A process without a free reader answers that it is busy; the
// sender tries again until its deadline and then reports ERROR_BUSY. A sender waits for its answer a
// bounded time too, and reports ERROR_TIMEOUT when none came.
#include "RemoteWindows.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sim/Unicode.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "LastError.h"
#include "RuntimeFolder.h"

namespace sim {
namespace {

enum class Kind : uint32_t { Send = 1, Foreground, Show, IsIconic, IsVisible, Post };

// The wire form of a request; WM_COPYDATA's bytes follow it.
struct Request {
  uint32_t kind;
  uint32_t message;
  uint64_t window;
  uint64_t wParam;
  int64_t lParam;
  uint64_t dwData;
  uint32_t cbData;
  int32_t argument;
};

// More than any command line or message a program here sends; a request claiming more is refused.
constexpr uint32_t kMaxCopyData = 1u << 20;

// The wire form of the answer.
enum class Outcome : uint32_t { Answered = 1, Busy };
struct Answer {
  uint32_t outcome;
  uint32_t reserved;
  int64_t result;
};

std::string WindowFile(DWORD pid, HWND window) {
  char name[64];
  std::snprintf(name, sizeof name, "/win-%u-%lx", pid, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)));
  return RuntimeFolder() + name;
}

std::string SocketPath(DWORD pid) { return RuntimeFolder() + "/proc-" + std::to_string(pid) + ".sock"; }

bool ProcessAlive(DWORD pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

using Clock = std::chrono::steady_clock;

// How long a peer has to send its whole request once connected.
constexpr std::chrono::milliseconds kRequestDeadline{3000};
// How long a sender waits for the answer: the other process's window thread may be busy or hung.
constexpr std::chrono::milliseconds kAnswerDeadline{5000};
// How long a sender waits before it asks a busy process again.
constexpr std::chrono::milliseconds kBusyRetry{20};
// Connections read at once, of each kind (requests that arrived whole, and those still arriving); more
// are answered busy, unread, until one finishes.
constexpr int kMaxReaders = 16;

// The milliseconds left until the deadline, for poll: 0 once it has passed.
int Remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
}

// The whole of size bytes, or false when the peer closes, fails or is not done by the deadline.
bool ReadAllBy(int fd, void* data, size_t size, Clock::time_point deadline) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    pollfd wait{fd, POLLIN, 0};
    int ready = poll(&wait, 1, Remaining(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if (ready == 0 && Clock::now() < deadline) continue;
      return false;
    }
    ssize_t n = recv(fd, bytes, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A peer of another user is not answered.
bool SameUser(int fd) {
  struct ucred peer;
  socklen_t length = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid();
}

// System messages whose parameters are plain values, which may cross to another process as they stand,
// sent or posted: another program closes a window through its system menu's command as a user would. The
// application's own ranges (from WM_USER up to the registered messages) carry values by agreement. Any
// other message may carry a pointer into the sender's memory and does not cross.
constexpr UINT kValueMessages[] = {WM_NULL, WM_CLOSE, WM_SYSCOMMAND};

bool CarriesValuesOnly(UINT message) {
  for (UINT value : kValueMessages)
    if (message == value) return true;
  return message >= WM_USER && message < 0xC000;
}

int64_t Carry(const Request& request, std::vector<char>& data) {
  auto window = reinterpret_cast<HWND>(static_cast<uintptr_t>(request.window));
  if (!IsWindow(window)) return 0;
  switch (static_cast<Kind>(request.kind)) {
    case Kind::Send:
      if (request.message == WM_COPYDATA) {
        // The receiver gets exactly cbData bytes and a zero behind them, so a reader that looks for a
        // terminator never runs past the data it was given.
        data.push_back(0);
        COPYDATASTRUCT copy{static_cast<ULONG_PTR>(request.dwData), request.cbData, data.data()};
        return SendMessageW(window, WM_COPYDATA, static_cast<WPARAM>(request.wParam), reinterpret_cast<LPARAM>(&copy));
      }
      if (!CarriesValuesOnly(request.message)) return 0;
      return SendMessageW(window, request.message, static_cast<WPARAM>(request.wParam), static_cast<LPARAM>(request.lParam));
    case Kind::Post:
      if (!CarriesValuesOnly(request.message)) return FALSE;
      return PostMessageW(window, request.message, static_cast<WPARAM>(request.wParam), static_cast<LPARAM>(request.lParam));
    case Kind::Foreground:
      SetForegroundWindow(window);
      return BringWindowToTop(window);
    case Kind::Show:
      return ShowWindow(window, request.argument);
    case Kind::IsIconic:
      return IsIconic(window);
    case Kind::IsVisible:
      return IsWindowVisible(window);
  }
  return 0;
}

// Readers busy with requests that arrived whole, and with requests still arriving.
std::atomic<int> g_wholeReaders{0};
std::atomic<int> g_arrivingReaders{0};
// Requests reach the windows one at a time, as they would from a single listener.
std::mutex g_carrying;

// The answer is 16 bytes into an empty socket buffer: it never waits, so a peer that stopped reading
// cannot hold us.
void SendAnswer(int fd, Outcome outcome, int64_t result) {
  const Answer answer{static_cast<uint32_t>(outcome), 0, result};
  send(fd, &answer, sizeof answer, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Whether the peer's whole request is in the socket already, as a sender here writes it right after it
// connects.
bool ArrivedWhole(int fd) {
  int queued = 0;
  Request request;
  if (ioctl(fd, FIONREAD, &queued) != 0 || queued < static_cast<int>(sizeof request) ||
      recv(fd, &request, sizeof request, MSG_PEEK | MSG_DONTWAIT) != static_cast<ssize_t>(sizeof request))
    return false;
  return request.cbData <= kMaxCopyData && static_cast<size_t>(queued) - sizeof request >= request.cbData;
}

void ServeConnection(int fd, std::atomic<int>* readers) {
  Request request;
  std::vector<char> data;
  const Clock::time_point deadline = Clock::now() + kRequestDeadline;
  if (SameUser(fd) && ReadAllBy(fd, &request, sizeof request, deadline) && request.cbData <= kMaxCopyData) {
    data.resize(request.cbData);
    if (request.cbData == 0 || ReadAllBy(fd, data.data(), data.size(), deadline)) {
      int64_t result;
      {
        std::lock_guard<std::mutex> one(g_carrying);
        result = Carry(request, data);
      }
      SendAnswer(fd, Outcome::Answered, result);
    }
  }
  close(fd);
  readers->fetch_sub(1);
}

void Serve(int listener) {
  for (;;) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::atomic<int>* readers = ArrivedWhole(fd) ? &g_wholeReaders : &g_arrivingReaders;
    if (readers->fetch_add(1) >= kMaxReaders) {
      readers->fetch_sub(1);
      SendAnswer(fd, Outcome::Busy, 0);
      close(fd);
      continue;
    }
    // Host threads outside the machine, like the listener.
    std::thread(ServeConnection, fd, readers).detach();
  }
}

std::once_flag g_listening;

void Listen() {
  std::call_once(g_listening, [] {
    if (RuntimeFolder().empty()) return;
    std::string path = SocketPath(static_cast<DWORD>(getpid()));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unlink(path.c_str());
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 8) != 0) {
      if (listener >= 0) close(listener);
      return;
    }
    // A host thread outside the machine: it waits in accept, which the machine's settling must not count.
    std::thread(Serve, listener).detach();
  });
}

// One try of Ask: the answer, or the error that says why there is none.
DWORD AskOnce(const sockaddr_un& address, const Request& request, const void* data, Clock::time_point deadline,
              int64_t* result) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return ERROR_INVALID_WINDOW_HANDLE;
  DWORD error = ERROR_INVALID_WINDOW_HANDLE;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && SameUser(fd)) {
    // A process that answers busy closes without reading, so a long request may not be sent whole: its
    // answer is there all the same.
    const bool sent =
        WriteAll(fd, &request, sizeof request) && (request.cbData == 0 || WriteAll(fd, data, request.cbData));
    MessageQueue* queue = CurrentQueue();
    pollfd wait{fd, POLLIN, 0};
    while (sent && poll(&wait, 1, 5) == 0 && Clock::now() < deadline) AnswerSentMessages(queue);
    Answer answer{};
    if (ReadAllBy(fd, &answer, sizeof answer, sent ? deadline : Clock::now())) {
      if (answer.outcome == static_cast<uint32_t>(Outcome::Answered)) {
        *result = answer.result;
        error = ERROR_SUCCESS;
      } else if (answer.outcome == static_cast<uint32_t>(Outcome::Busy)) {
        error = ERROR_BUSY;
      }
    } else if (sent && Clock::now() >= deadline) {
      error = ERROR_TIMEOUT;
    }
  }
  close(fd);
  return error;
}

// Sends a request to the window's process; while it waits the caller answers what other threads send to
// it, so two processes that send to each other do not deadlock. A busy process is asked again until the
// deadline. 0 when the process cannot be reached, with ERROR_BUSY when it stayed busy and ERROR_TIMEOUT
// when it took the request and did not answer in time.
int64_t Ask(HWND window, Request request, const void* data) {
  DWORD pid = ProcessOfWindow(window);
  std::string path = SocketPath(pid);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (RuntimeFolder().empty() || path.size() >= sizeof address.sun_path) return FailWith(ERROR_INVALID_WINDOW_HANDLE, 0);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  request.window = reinterpret_cast<uintptr_t>(window);
  const Clock::time_point deadline = Clock::now() + kAnswerDeadline;
  for (;;) {
    int64_t result = 0;
    const DWORD error = AskOnce(address, request, data, deadline, &result);
    if (error == ERROR_SUCCESS) return result;
    if (error != ERROR_BUSY || Clock::now() >= deadline) return FailWith(error, int64_t{0});
    MessageQueue* queue = CurrentQueue();
    const Clock::time_point retry = std::min(deadline, Clock::now() + kBusyRetry);
    while (Clock::now() < retry) {
      AnswerSentMessages(queue);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

struct Listed {
  HWND window;
  std::u16string className;
  std::u16string title;
};

bool ReadListing(const std::string& file, Listed* listed) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string className, title;
  std::getline(in, className);
  std::getline(in, title, '\0');
  if (!title.empty() && title.back() == '\n') title.pop_back();
  listed->className = Utf8ToUtf16(className);
  listed->title = Utf8ToUtf16(title);
  return true;
}

}  // namespace

DWORD ProcessOfWindow(HWND window) {
  return static_cast<DWORD>(reinterpret_cast<uintptr_t>(window) >> kWindowPidShift);
}

void PublishRemoteWindow(const Window& window) {
  if (RuntimeFolder().empty()) return;
  Listen();
  std::string file = WindowFile(static_cast<DWORD>(getpid()), window.handle);
  std::string temporary = file + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << Utf16ToUtf8(window.windowClass->name) << '\n' << Utf16ToUtf8(window.title);
  }
  std::rename(temporary.c_str(), file.c_str());
}

void NotifyRemoteWindowGone(HWND window) {
  if (RuntimeFolder().empty()) return;
  unlink(WindowFile(static_cast<DWORD>(getpid()), window).c_str());
}

bool IsRemoteWindow(HWND window) {
  DWORD pid = ProcessOfWindow(window);
  if (window == nullptr || pid == static_cast<DWORD>(getpid()) || RuntimeFolder().empty()) return false;
  return access(WindowFile(pid, window).c_str(), F_OK) == 0 && ProcessAlive(pid);
}

bool RemoteWindowText(HWND window, std::u16string* title) {
  Listed listed;
  if (!IsRemoteWindow(window) || !ReadListing(WindowFile(ProcessOfWindow(window), window), &listed)) return false;
  *title = listed.title;
  return true;
}

HWND FindRemoteWindow(LPCWSTR className, LPCWSTR windowName) {
  const std::string& folder = RuntimeFolder();
  if (folder.empty()) return nullptr;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return nullptr;
  HWND found = nullptr;
  while (dirent* entry = readdir(dir)) {
    unsigned pid = 0;
    unsigned long handle = 0;
    char tail = 0;
    if (std::sscanf(entry->d_name, "win-%u-%lx%c", &pid, &handle, &tail) != 2 || pid == static_cast<unsigned>(getpid()))
      continue;
    std::string file = folder + "/" + entry->d_name;
    // A process that ended without destroying its windows leaves its listing behind.
    if (!ProcessAlive(pid)) {
      unlink(file.c_str());
      continue;
    }
    Listed listed;
    if (!ReadListing(file, &listed)) continue;
    if (className != nullptr && !EqualsIgnoreCase(listed.className, className)) continue;
    if (windowName != nullptr && !EqualsIgnoreCase(listed.title, windowName)) continue;
    found = reinterpret_cast<HWND>(static_cast<uintptr_t>(handle));
    break;
  }
  closedir(dir);
  return found;
}

LRESULT SendRemoteMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Request request{static_cast<uint32_t>(Kind::Send), message, 0, wParam, lParam, 0, 0, 0};
  if (message == WM_COPYDATA) {
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (copy == nullptr || copy->cbData > kMaxCopyData || (copy->cbData > 0 && copy->lpData == nullptr))
      return FailWith(ERROR_INVALID_PARAMETER, LRESULT(0));
    request.lParam = 0;
    request.dwData = copy->dwData;
    request.cbData = copy->cbData;
    return static_cast<LRESULT>(Ask(window, request, copy->lpData));
  }
  if (!CarriesValuesOnly(message)) return FailWith(ERROR_ACCESS_DENIED, LRESULT(0));
  return static_cast<LRESULT>(Ask(window, request, nullptr));
}

BOOL PostRemoteMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!CarriesValuesOnly(message)) return FailWith(ERROR_ACCESS_DENIED, FALSE);
  Request request{static_cast<uint32_t>(Kind::Post), message, 0, wParam, lParam, 0, 0, 0};
  return Ask(window, request, nullptr) != 0 ? TRUE : FALSE;
}

LRESULT AskRemoteWindow(HWND window, RemoteRequest what, int argument) {
  Kind kind = what == RemoteRequest::Foreground ? Kind::Foreground
              : what == RemoteRequest::Show     ? Kind::Show
              : what == RemoteRequest::IsIconic ? Kind::IsIconic
                                                : Kind::IsVisible;
  Request request{static_cast<uint32_t>(kind), 0, 0, 0, 0, 0, 0, argument};
  return static_cast<LRESULT>(Ask(window, request, nullptr));
}

}  // namespace sim
