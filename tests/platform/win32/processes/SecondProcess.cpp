/*
 * Starts this test program again as a child that runs one named test, waits for the child while
 * answering this thread's messages, and waits for a window the child shows. The child's
 * environment begins with the machine's root, then the caller's entries, then the parent's
 * inherited ones.
 */
#include "SecondProcess.h"

#include <sim/MachineRoot.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <chrono>
#include <cstring>

extern char** environ;

namespace vltest {

pid_t StartSecondProcess(const std::string& test, const std::vector<std::string>& environment) {
  std::string self(4096, '\0');
  ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
  if (length <= 0) return -1;
  self.resize(static_cast<size_t>(length));
  std::vector<std::string> arguments{self, "--gtest_filter=" + test, "--gtest_brief=1"};
  std::vector<std::string> entries{std::string(sim::kRootVariable) + "=" + sim::MachineRoot()};
  entries.insert(entries.end(), environment.begin(), environment.end());
  // An inherited entry whose text begins with the root variable's name is skipped, so the child
  // sees only the root set above.
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::strncmp(*entry, sim::kRootVariable, std::strlen(sim::kRootVariable)) != 0) entries.emplace_back(*entry);
  std::vector<char*> argv, envp;
  // argv and envp point into these strings' buffers, so the strings must stay unchanged until
  // posix_spawn returns.
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t child = -1;
  return posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0 ? child : -1;
}

int PumpUntilExit(pid_t process) {
  int status = 0;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    // Messages are dispatched before each check, so a child that is sending to this thread can go
    // on and exit.
    if (waitpid(process, &status, WNOHANG) == process) break;
    usleep(2000);
  }
  // The exit byte read as signed: an exit code of 255 gives -1.
  return WIFEXITED(status) ? static_cast<signed char>(WEXITSTATUS(status)) : -1000;
}

HWND AwaitWindow(const char16_t* className) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    HWND window = FindWindowW(className, nullptr);
    if (window != nullptr || std::chrono::steady_clock::now() > giveUp) return window;
    usleep(2000);
  }
}

}  // namespace vltest
