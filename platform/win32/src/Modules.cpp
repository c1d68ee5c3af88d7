// The library calls of <winbase.h> and the installation of our libraries on the machine.
#include <sim/Modules.h>
#include <sim/Unicode.h>
#include <sim/WindowsPath.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "LastError.h"
#include "ModuleTable.h"

namespace sim {
namespace {

// A new file `to` with the bytes and permissions of `from`: "" when it is whole, else the system's reason
// (the library's own copy names a write past the file-size limit as an input/output error).
std::string CopyHostFile(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat source {};
  if (in < 0 || fstat(in, &source) != 0) {
    const std::string reason = std::strerror(errno);
    if (in >= 0) close(in);
    return reason;
  }
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, source.st_mode & 07777);
  int failure = out < 0 ? errno : 0;
  char piece[64 * 1024];
  while (failure == 0) {
    const ssize_t got = read(in, piece, sizeof piece);
    if (got <= 0) {
      if (got < 0) failure = errno;
      break;
    }
    for (ssize_t at = 0; at < got && failure == 0;) {
      const ssize_t put = write(out, piece + at, static_cast<size_t>(got - at));
      if (put < 0) failure = errno;
      else at += put;
    }
  }
  close(in);
  if (out >= 0 && close(out) != 0 && failure == 0) failure = errno;
  return failure == 0 ? std::string() : std::strerror(failure);
}

}  // namespace

void RegisterBuiltinLibrary(std::u16string_view fileName, const BuiltinExport* exports, size_t count) {
  ModuleTable::Instance().RegisterBuiltin(fileName, exports, count);
}

bool InstallModule(const std::string& hostFile, std::u16string_view windowsPath, std::string* reason) {
  namespace fs = std::filesystem;
  const auto fail = [reason](std::string why) {
    if (reason) *reason = std::move(why);
    return false;
  };
  MappedPath target;
  if (!MapWindowsPath(windowsPath, target)) return fail("not a path of the machine");
  std::error_code error;
  fs::create_directories(fs::path(target.host).parent_path(), error);
  if (error) return fail(error.message());
  // A new file under a temporary name, then renamed over the old one: a process that has the old library
  // mapped keeps its pages.
  std::string temporary = target.host + ".install-" + std::to_string(getpid());
  std::string copyFailure = CopyHostFile(hostFile, temporary);
  if (copyFailure.empty()) {
    fs::rename(temporary, target.host, error);
    if (!error) return true;
    copyFailure = error.message();
  }
  std::error_code ignored;
  fs::remove(temporary, ignored);
  return fail(copyFailure);
}

}  // namespace sim

namespace {

// Copies a path out as the platform does: cut and terminated when the buffer is too small.
template <typename Char>
DWORD CopyModulePath(const std::basic_string<Char>& path, Char* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return sim::FailWith(ERROR_INSUFFICIENT_BUFFER, 0u);
  if (path.size() < size) {
    path.copy(buffer, path.size());
    buffer[path.size()] = 0;
    return static_cast<DWORD>(path.size());
  }
  path.copy(buffer, size - 1);
  buffer[size - 1] = 0;
  return sim::FailWith(ERROR_INSUFFICIENT_BUFFER, size);
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR fileName) {
  if (fileName == nullptr || fileName[0] == 0) return sim::FailWith(ERROR_INVALID_PARAMETER, HMODULE(nullptr));
  return sim::ModuleTable::Instance().Load(fileName);
}

HMODULE LoadLibraryA(LPCSTR fileName) {
  if (fileName == nullptr || fileName[0] == 0) return sim::FailWith(ERROR_INVALID_PARAMETER, HMODULE(nullptr));
  return sim::ModuleTable::Instance().Load(sim::Utf8ToUtf16(fileName));
}

BOOL FreeLibrary(HMODULE module) { return sim::ModuleTable::Instance().Free(module) ? TRUE : FALSE; }

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  return sim::ModuleTable::Instance().ProcAddress(module, procName);
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  if (moduleName == nullptr) return sim::ModuleTable::Instance().Program();
  return sim::ModuleTable::Instance().Find(moduleName);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  std::u16string path;
  if (!sim::ModuleTable::Instance().FileName(module, path)) return 0;
  return CopyModulePath(path, fileName, size);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  std::u16string path;
  if (!sim::ModuleTable::Instance().FileName(module, path)) return 0;
  return CopyModulePath(sim::Utf16ToUtf8(path), fileName, size);
}
