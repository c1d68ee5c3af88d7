#include <sim/Unicode.h>
#include <sim/Win32Process.h>
#include <sim/WindowsPath.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <climits>
#include <mutex>

#include "LastError.h"

namespace sim {
namespace {

std::mutex g_programLock;
std::u16string g_programPath;
std::atomic<bool> g_thirtyTwoBit{false};
std::u16string* g_commandLine = nullptr;  // guarded by g_programLock; never freed, callers keep the text
std::string* g_narrowCommandLine = nullptr;
// Every text ever set stays alive and reachable: a caller may still hold an earlier one. The lists are
// never destroyed, so no static destructor pulls a text from under a late caller either.
template <typename Text>
std::deque<Text>& KeptTexts() {
  static auto* texts = new std::deque<Text>;
  return *texts;
}

std::u16string HostCommandLine() {
  std::u16string line = u"\"" + ProgramPath() + u"\"";
  FILE* file = std::fopen("/proc/self/cmdline", "rb");
  if (file == nullptr) return line;
  std::string arguments;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) arguments.append(buffer, n);
  std::fclose(file);
  // The host's own program name comes first; the rest are the arguments.
  size_t start = arguments.find('\0');
  for (size_t at = start; at != std::string::npos && at + 1 < arguments.size();) {
    size_t end = arguments.find('\0', at + 1);
    line += u" " + Utf8ToUtf16(arguments.substr(at + 1, end - at - 1));
    at = end;
  }
  return line;
}

std::u16string DefaultProgramPath() {
  char host[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", host, sizeof host - 1);
  std::string name = length > 0 ? std::string(host, static_cast<size_t>(length)) : std::string("program");
  name = name.substr(name.rfind('/') + 1);
  return u"C:\\Program Files\\" + Utf8ToUtf16(name) + u".exe";
}

}  // namespace

bool SetProgramPath(std::u16string_view windowsPath) {
  std::u16string full;
  bool absolute = windowsPath.size() >= 3 && windowsPath[1] == u':' && (windowsPath[2] == u'\\' || windowsPath[2] == u'/');
  if (!absolute || !NormalizeWindowsPath(windowsPath, full) || full.size() <= 3) return false;
  std::lock_guard<std::mutex> guard(g_programLock);
  g_programPath = full;
  return true;
}

std::u16string ProgramPath() {
  std::lock_guard<std::mutex> guard(g_programLock);
  if (g_programPath.empty()) g_programPath = DefaultProgramPath();
  return g_programPath;
}

std::u16string ProgramFolder() {
  std::u16string path = ProgramPath();
  size_t slash = path.rfind(u'\\');
  return path.substr(0, slash == 2 ? 3 : slash);  // "C:\x.exe" lives in "C:\"
}

void SetCommandLine(std::u16string_view commandLine) {
  std::lock_guard<std::mutex> guard(g_programLock);
  g_commandLine = &KeptTexts<std::u16string>().emplace_back(commandLine);
  g_narrowCommandLine = &KeptTexts<std::string>().emplace_back(Utf16ToUtf8(commandLine));
}

void SetThirtyTwoBitProcess(bool thirtyTwoBit) { g_thirtyTwoBit = thirtyTwoBit; }

bool IsThirtyTwoBitProcess() { return g_thirtyTwoBit; }

}  // namespace sim

HANDLE GetCurrentProcess(void) { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

DWORD GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }

DWORD GetCurrentThreadId(void) {
  // Asked on every critical-section entry: the host call is made once per thread.
  thread_local const DWORD id = static_cast<DWORD>(gettid());
  return id;
}

BOOL IsWow64Process(HANDLE process, PBOOL wow64) {
  if (process != GetCurrentProcess() || wow64 == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  *wow64 = sim::IsThirtyTwoBitProcess() ? TRUE : FALSE;
  return TRUE;
}

LPWSTR GetCommandLineW(void) {
  std::u16string line;
  {
    std::lock_guard<std::mutex> guard(sim::g_programLock);
    if (sim::g_commandLine != nullptr) return sim::g_commandLine->data();
  }
  sim::SetCommandLine(sim::HostCommandLine());
  std::lock_guard<std::mutex> guard(sim::g_programLock);
  return sim::g_commandLine->data();
}

LPSTR GetCommandLineA(void) {
  GetCommandLineW();
  std::lock_guard<std::mutex> guard(sim::g_programLock);
  return sim::g_narrowCommandLine->data();
}
