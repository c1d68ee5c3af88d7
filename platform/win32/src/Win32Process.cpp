#include <sim/Unicode.h>
#include <sim/Win32Process.h>
#include <sim/WindowsPath.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <climits>
#include <mutex>

#include "LastError.h"

namespace sim {
namespace {

std::mutex g_programLock;
std::u16string g_programPath;
std::atomic<bool> g_thirtyTwoBit{false};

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
