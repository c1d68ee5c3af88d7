// Two processes of one machine: the named mutex tells the second it is not the first, it finds the first's
// window by class, brings it forward and sends it WM_COPYDATA; a name goes with the process that held it.
// Messages of plain values reach another process's window sent or posted, the system menu's close among
// them; a message that may carry a pointer does not cross. Peers that stall in the middle of requests hold
// up no other, and a sender gives up on a hung window after a few seconds, saying why.
// The test program plays the second process itself, started with a marker in its environment.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "SecondProcess.h"

namespace {

constexpr char kChildMarker[] = "VL_CROSS_PROCESS_CHILD";
constexpr char16_t kClass[] = u"{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}_CrossProcessTest";
constexpr char16_t kMutex[] = u"{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}_CrossProcessTestPrevent";
constexpr char16_t kChildMutex[] = u"CrossProcessTestChildName";

struct Received {
  ULONG_PTR dwData = 0;
  WPARAM wParam = 0;
  std::string text;
  bool came = false;
} g_received;

LRESULT CALLBACK Receiver(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    g_received = {copy->dwData, wParam, std::string(static_cast<const char*>(copy->lpData), copy->cbData), true};
    return TRUE;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The second process's part; its exit code tells the first what it saw.
int RunChild() {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kMutex);
  if (mutex == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) return 10;
  HANDLE own = CreateMutexW(nullptr, TRUE, kChildMutex);
  if (own == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return 11;
  HWND window = FindWindowW(kClass, nullptr);
  if (window == nullptr) return 12;
  if (GetWindowThreadProcessId(window, nullptr) != 0) return 13;  // not a window of this process
  WCHAR title[32];
  if (GetWindowTextW(window, title, 32) != 5 || std::u16string(title) != u"First") return 14;
  if (!BringWindowToTop(window)) return 15;
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  // Five bytes of text and no terminator: the receiver is bounded by the count.
  char text[] = "hello, and what follows";
  COPYDATASTRUCT copy{1125, 5, text};
  if (SendMessageW(window, WM_COPYDATA, 1125, reinterpret_cast<LPARAM>(&copy)) != TRUE) return 16;
  return 0;
}

TEST(CrossProcessChild, Run) {
  if (std::getenv(kChildMarker) == nullptr) GTEST_SKIP() << "the second process's part";
  std::exit(RunChild());
}

constexpr char kCommandsMarker[] = "VL_CROSS_PROCESS_COMMANDS";
constexpr char16_t kCommandsClass[] = u"CrossProcessCommands";
constexpr UINT kOwnMessage = WM_USER + 5;

using Logged = std::tuple<UINT, WPARAM, LPARAM>;
std::vector<Logged> g_commands;

LRESULT CALLBACK CommandReceiver(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SYSCOMMAND || message == WM_CLOSE || message == WM_SETTEXT || message == kOwnMessage)
    g_commands.emplace_back(message, wParam, message == WM_SETTEXT ? 0 : lParam);
  if (message == kOwnMessage) return 42;
  return DefWindowProcW(window, message, wParam, lParam);
}

int RunCommandsChild() {
  HWND window = FindWindowW(kCommandsClass, nullptr);
  if (window == nullptr) return 10;
  // Sent: the answer is the window procedure's, and the minimize has happened when it returns.
  if (SendMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0) != 0 || !IsIconic(window)) return 11;
  if (SendMessageW(window, kOwnMessage, 1, 2) != 42) return 12;
  // A text lives in this process's memory: neither sent nor posted.
  const char16_t text[] = u"from afar";
  SetLastError(0);
  if (SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 || GetLastError() != ERROR_ACCESS_DENIED)
    return 13;
  SetLastError(0);
  if (PostMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) || GetLastError() != ERROR_ACCESS_DENIED)
    return 14;
  // Posted: queued in the order posted, for the other process's loop.
  if (!PostMessageW(window, kOwnMessage, 7, -3)) return 15;
  if (!PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0)) return 16;
  return 0;
}

TEST(CrossProcessCommandsChild, Run) {
  if (std::getenv(kCommandsMarker) == nullptr) GTEST_SKIP() << "the second process's part";
  std::exit(RunCommandsChild());
}

constexpr char kHungMarker[] = "VL_CROSS_PROCESS_HUNG";
constexpr char16_t kHungClass[] = u"CrossProcessHung";

// A process whose window thread stops answering: it makes its window and sleeps until it is ended.
TEST(CrossProcessHungChild, Run) {
  if (std::getenv(kHungMarker) == nullptr) GTEST_SKIP() << "the second process's part";
  WNDCLASSW windowClass{0, DefWindowProcW, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, kHungClass};
  RegisterClassW(&windowClass);
  if (CreateWindowExW(0, kHungClass, u"Hung", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                      nullptr) == nullptr)
    std::exit(10);
  sleep(60);
  std::exit(11);
}

bool IsMainProcess() {
  return std::getenv(kChildMarker) == nullptr && std::getenv(kCommandsMarker) == nullptr &&
         std::getenv(kHungMarker) == nullptr;
}

// A connection to a socket; -1 when there is none at that path.
int ConnectTo(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    fd = -1;
  }
  return fd;
}

// This process's own listener socket, found in the machine's runtime folder; empty when none answers.
std::string OwnListenerPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string base = runtime != nullptr && *runtime != 0 ? runtime : "/tmp/vl-runtime-" + std::to_string(getuid());
  const std::string socketName = "proc-" + std::to_string(getpid()) + ".sock";
  DIR* folder = opendir(base.c_str());
  if (folder == nullptr) return {};
  std::string found;
  while (dirent* entry = readdir(folder)) {
    if (std::strncmp(entry->d_name, "vl-", 3) != 0) continue;
    const std::string path = base + "/" + entry->d_name + "/" + socketName;
    const int fd = ConnectTo(path);
    if (fd < 0) continue;
    close(fd);
    found = path;
    break;
  }
  closedir(folder);
  return found;
}

// A connection that sends 8 bytes of a request and stops; -1 when it cannot connect.
int ConnectStalled(const std::string& path) {
  const int fd = ConnectTo(path);
  if (fd >= 0) send(fd, "8 bytes.", 8, MSG_NOSIGNAL);
  return fd;
}

// Peers that each send 8 bytes of a request and stop, and connect again whenever they are dropped or turned
// away, more of them than the listener has readers.
class StalledPeers {
 public:
  StalledPeers(const std::string& path, int count) {
    for (int i = 0; i < count; ++i) peers_.push_back({ConnectStalled(path), POLLIN, 0});
    thread_ = std::thread([this, path] {
      while (!stop_) {
        poll(peers_.data(), peers_.size(), 5);
        for (pollfd& peer : peers_) {
          if (peer.fd >= 0 && peer.revents == 0) continue;
          if (peer.fd >= 0) close(peer.fd);
          peer = {ConnectStalled(path), POLLIN, 0};
        }
        usleep(2000);  // paced, so the peers turned away do not spin
      }
    });
  }
  ~StalledPeers() {
    stop_ = true;
    thread_.join();
    for (const pollfd& peer : peers_)
      if (peer.fd >= 0) close(peer.fd);
  }

 private:
  std::vector<pollfd> peers_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A window whose thread does not answer: the senders get no answer, and say so, after a few seconds. Those
// whose request the hung process took see the timeout; those it had no room for, busy.
TEST(CrossProcessTest, SendersGiveUpOnAHungWindowAfterAFewSecondsWithTheTimeoutOrBusy) {
  if (!IsMainProcess()) GTEST_SKIP();
  pid_t child = vltest::StartSecondProcess("CrossProcessHungChild.Run", {std::string(kHungMarker) + "=1"});
  ASSERT_GT(child, 0);
  HWND hung = vltest::AwaitWindow(kHungClass);
  ASSERT_NE(hung, nullptr);
  // More senders at once than the other process has readers.
  constexpr int kSenders = 40;
  std::vector<DWORD> errors(kSenders, 0);
  std::vector<std::thread> senders;
  for (int i = 0; i < kSenders; ++i) {
    senders.emplace_back([&errors, hung, i] {
      SetLastError(0);
      errors[static_cast<size_t>(i)] = SendMessageW(hung, kOwnMessage, 1, 2) == 0 ? GetLastError() : ERROR_SUCCESS;
    });
  }
  for (std::thread& sender : senders) sender.join();
  int timeouts = 0, busy = 0;
  for (DWORD error : errors) {
    timeouts += error == ERROR_TIMEOUT;
    busy += error == ERROR_BUSY;
  }
  EXPECT_EQ(timeouts + busy, kSenders) << "every sender gave up with the timeout or busy";
  EXPECT_GT(timeouts, 0);
  EXPECT_GT(busy, 0);
  kill(child, SIGKILL);
  vltest::PumpUntilExit(child);
}

TEST(CrossProcessTest, ValueMessagesReachAnotherProcesssWindowSentOrPostedAndTheSystemMenusCloseClosesIt) {
  if (!IsMainProcess()) GTEST_SKIP();
  WNDCLASSW windowClass{0, CommandReceiver, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, kCommandsClass};
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, kCommandsClass, u"Commands", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);

  pid_t child = vltest::StartSecondProcess("CrossProcessCommandsChild.Run", {std::string(kCommandsMarker) + "=1"});
  EXPECT_EQ(vltest::PumpUntilExit(child), 0);
  // What the child posted last may still wait in the queue.
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);

  const std::vector<Logged> expected{{WM_SYSCOMMAND, SC_MINIMIZE, 0},
                                     {kOwnMessage, 1, 2},
                                     {kOwnMessage, 7, -3},
                                     {WM_SYSCOMMAND, SC_CLOSE, 0},
                                     {WM_CLOSE, 0, 0}};
  EXPECT_EQ(g_commands, expected);
  EXPECT_FALSE(IsWindow(window)) << "closed by the default handling of SC_CLOSE";
  EXPECT_EQ(FindWindowW(kCommandsClass, nullptr), nullptr);
}

TEST(CrossProcessTest, TheSecondProcessFindsTheFirstBringsItForwardAndSendsItsCommandLine) {
  if (!IsMainProcess()) GTEST_SKIP();
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kMutex);
  ASSERT_NE(mutex, nullptr);
  ASSERT_NE(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  ReleaseMutex(mutex);
  WNDCLASSW windowClass{0, Receiver, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, kClass};
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, kClass, u"First", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  ShowWindow(window, SW_MINIMIZE);
  WNDCLASSW otherClass{0, DefWindowProcW, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, u"CrossProcessOther"};
  RegisterClassW(&otherClass);
  HWND other = CreateWindowExW(0, u"CrossProcessOther", u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(GetForegroundWindow(), other);

  // Peers that send 8 bytes of a request and stop, reconnecting when dropped, hold every reader for
  // requests still arriving: one more is turned away at once. The second process's requests arrive whole
  // and are read all the same.
  const std::string listener = OwnListenerPath();
  ASSERT_FALSE(listener.empty()) << "this process listens once it has a window";
  StalledPeers peers(listener, 24);
  const int turnedAway = ConnectStalled(listener);
  ASSERT_GE(turnedAway, 0);
  // Turned away with an answer, however late the listener's thread runs: a reader would have held the
  // connection until its deadline and closed it unanswered.
  pollfd answer{turnedAway, POLLIN, 0};
  EXPECT_EQ(poll(&answer, 1, 60000), 1);
  char busy[64];
  EXPECT_GT(recv(turnedAway, busy, sizeof busy, MSG_DONTWAIT), 0) << "the peers hold every reader";
  close(turnedAway);

  pid_t child = vltest::StartSecondProcess("CrossProcessChild.Run", {std::string(kChildMarker) + "=1"});
  EXPECT_EQ(vltest::PumpUntilExit(child), 0);
  ASSERT_TRUE(g_received.came);
  EXPECT_EQ(g_received.dwData, 1125u);
  EXPECT_EQ(g_received.wParam, 1125u);
  EXPECT_EQ(g_received.text, "hello") << "exactly the bytes counted";
  EXPECT_EQ(GetForegroundWindow(), window);
  EXPECT_FALSE(IsIconic(window)) << "restored by the second process";

  // The child's own name went with it.
  HANDLE childName = CreateMutexW(nullptr, FALSE, kChildMutex);
  EXPECT_NE(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  CloseHandle(childName);

  // In one process a second create gets the same name.
  HANDLE again = CreateMutexW(nullptr, FALSE, kMutex);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  CloseHandle(again);
  CloseHandle(mutex);
  HANDLE fresh = CreateMutexW(nullptr, FALSE, kMutex);
  EXPECT_NE(GetLastError(), DWORD(ERROR_ALREADY_EXISTS)) << "the last handle took the name along";
  CloseHandle(fresh);
  DestroyWindow(window);
  DestroyWindow(other);
  EXPECT_EQ(FindWindowW(kClass, nullptr), nullptr);
}

}  // namespace
