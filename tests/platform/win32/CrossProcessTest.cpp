// Two processes of one machine: the named mutex tells the second it is not the first, it finds the first's
// window by class, brings it forward and sends it WM_COPYDATA; a name goes with the process that held it.
// Messages of plain values reach another process's window sent or posted, the system menu's close among
// them; a message that may carry a pointer does not cross.
// The test program plays the second process itself, started with a marker in its environment.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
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

TEST(CrossProcessTest, ValueMessagesReachAnotherProcesssWindowSentOrPostedAndTheSystemMenusCloseClosesIt) {
  if (std::getenv(kChildMarker) != nullptr || std::getenv(kCommandsMarker) != nullptr) GTEST_SKIP();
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
  if (std::getenv(kChildMarker) != nullptr || std::getenv(kCommandsMarker) != nullptr) GTEST_SKIP();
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
