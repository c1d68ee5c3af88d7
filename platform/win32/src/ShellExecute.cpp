/*
 * Carries out ShellExecute on the host. Either an installed ShellExecuteCapture records the call,
 * or the Windows path is mapped to a host file and started with posix_spawn. At most one capture
 * is installed at a time, and g_lock guards both g_capture and the capture's list of calls.
 * Answers follow the shellapi convention: a value above 32 (42 here) means success, and smaller
 * values are SE_ERR_ codes.
 */
#include <shellapi.h>
#include <windows.h>
#include <sim/Fatal.h>
#include <sim/ShellExecutes.h>
#include <sim/MachineRoot.h>
#include <sim/Unicode.h>
#include <sim/WindowsPath.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

HINSTANCE Answer(uintptr_t code) { return reinterpret_cast<HINSTANCE>(code); }

std::mutex g_lock;
// The installed capture, or null; the capture's constructor sets it and its destructor clears it,
// both under g_lock.
sim::ShellExecuteCapture* g_capture = nullptr;

// A link ("https://...", "mailto:...") rather than a file: this machine has no program that opens one.
bool IsLink(std::u16string_view file) {
  // "://" may appear anywhere in the text, but "mailto:" counts only at the start.
  return file.find(u"://") != std::u16string_view::npos || file.substr(0, 7) == u"mailto:";
}

}  // namespace

namespace sim {

struct ShellExecuteSink {
  // True when a capture took the call.
  static bool Record(ShellExecuteRecord call) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_capture == nullptr) return false;
    g_capture->calls_.push_back(std::move(call));
    return true;
  }
};

ShellExecuteCapture::ShellExecuteCapture() {
  std::lock_guard<std::mutex> guard(g_lock);
  // Installing a second capture is fatal, not queued.
  if (g_capture != nullptr) Fatal("ShellExecuteCapture: a capture is already installed");
  g_capture = this;
}

ShellExecuteCapture::~ShellExecuteCapture() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_capture = nullptr;
}

std::vector<ShellExecuteRecord> ShellExecuteCapture::Calls() const {
  std::lock_guard<std::mutex> guard(g_lock);
  return calls_;
}

}  // namespace sim

HINSTANCE ShellExecuteW(HWND owner, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT showCommand) {
  auto text = [](LPCWSTR s) { return s != nullptr ? std::u16string(s) : std::u16string(); };
  if (sim::ShellExecuteSink::Record({owner, text(operation), text(file), text(parameters), text(directory), showCommand}))
    return Answer(42);
  if (file != nullptr && IsLink(file)) {
    OutputDebugStringW((u"ShellExecute: no program opens " + text(file) + u"\n").c_str());
    return Answer(SE_ERR_NOASSOC);
  }
  // A null operation counts as "open"; any other verb is refused.
  if (operation != nullptr && std::u16string_view(operation) != u"open") return Answer(SE_ERR_NOASSOC);
  sim::MappedPath program;
  if (file == nullptr || !sim::MapWindowsPath(std::u16string_view(file), program)) return Answer(SE_ERR_FNF);
  struct stat status;
  if (stat(program.host.c_str(), &status) != 0) return Answer(SE_ERR_FNF);
  // An existing path that is not a regular file, or not executable by this user, is reported as
  // access denied rather than not found.
  if (!S_ISREG(status.st_mode) || access(program.host.c_str(), X_OK) != 0) return Answer(SE_ERR_ACCESSDENIED);
  sim::MappedPath folder;
  // A null or empty directory keeps this process's current folder.
  if (directory != nullptr && *directory != 0 && !sim::MapWindowsPath(std::u16string_view(directory), folder))
    return Answer(SE_ERR_PNF);

  std::vector<std::string> arguments{program.host};
  if (parameters != nullptr) {
    std::istringstream words(sim::Utf16ToUtf8(parameters));
    // Stream extraction splits at runs of whitespace: "a  b" gives the two arguments "a" and "b".
    for (std::string word; words >> word;) arguments.push_back(word);
  }
  // The program shares this machine, whatever root this process got.
  std::vector<std::string> environment{std::string(sim::kRootVariable) + "=" + sim::MachineRoot()};
  // The inherited root entry is skipped, so the only one the child sees is the first entry, set to
  // the machine root.
  const std::string rootPrefix = std::string(sim::kRootVariable) + "=";
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::strncmp(*entry, rootPrefix.c_str(), rootPrefix.size()) != 0) environment.emplace_back(*entry);
  std::vector<char*> argv, envp;
  // argv and envp point into the strings' buffers, so those vectors must not change until
  // posix_spawn returns.
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The folder change applies to the child only.
  if (!folder.host.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.host.c_str());
  pid_t child = 0;
  int failed = posix_spawn(&child, program.host.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Every spawn failure is reported as SE_ERR_ACCESSDENIED.
  if (failed != 0) return Answer(SE_ERR_ACCESSDENIED);
  // Nobody waits for a started program; its exit status is collected so it leaves no zombie behind.
  std::thread([child] { waitpid(child, nullptr, 0); }).detach();
  return Answer(42);
}

HINSTANCE ShellExecuteA(HWND owner, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT showCommand) {
  // Null pointers stay null rather than becoming empty strings, because ShellExecuteW treats a
  // null operation as "open" but an empty one as an unknown verb.
  auto wide = [](LPCSTR text) { return text != nullptr ? sim::Utf8ToUtf16(text) : std::u16string(); };
  std::u16string op = wide(operation), f = wide(file), p = wide(parameters), d = wide(directory);
  return ShellExecuteW(owner, operation != nullptr ? op.c_str() : nullptr, file != nullptr ? f.c_str() : nullptr,
                       parameters != nullptr ? p.c_str() : nullptr, directory != nullptr ? d.c_str() : nullptr,
                       showCommand);
}
