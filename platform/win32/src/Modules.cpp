// The library calls of <winbase.h> and the installation of our libraries on the machine.
#include <sim/Modules.h>
#include <sim/Unicode.h>
#include <sim/WindowsPath.h>
#include <unistd.h>
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "LastError.h"
#include "ModuleTable.h"

namespace sim {

void RegisterBuiltinLibrary(std::u16string_view fileName, const BuiltinExport* exports, size_t count) {
  ModuleTable::Instance().RegisterBuiltin(fileName, exports, count);
}

bool InstallModule(const std::string& hostFile, std::u16string_view windowsPath) {
  namespace fs = std::filesystem;
  MappedPath target;
  if (!MapWindowsPath(windowsPath, target)) return false;
  std::error_code error;
  fs::create_directories(fs::path(target.host).parent_path(), error);
  if (error) return false;
  // A new file under a temporary name, then renamed over the old one: a process that has the old library
  // mapped keeps its pages.
  std::string temporary = target.host + ".install-" + std::to_string(getpid());
  fs::copy_file(hostFile, temporary, fs::copy_options::overwrite_existing, error);
  if (!error) fs::rename(temporary, target.host, error);
  if (!error) return true;
  std::error_code ignored;
  fs::remove(temporary, ignored);
  return false;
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
