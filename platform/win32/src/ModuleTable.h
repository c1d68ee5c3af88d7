// The process's loaded libraries: one record per library, counted by LoadLibrary and FreeLibrary. An
// HMODULE is the address of its record. The table's lock is the loader lock: DllMain runs under it, and
// a DllMain that loads another library takes it again on the same thread.
#pragma once

#include <sim/Modules.h>
#include <windef.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sim {

class ModuleTable {
 public:
  static ModuleTable& Instance();

  void RegisterBuiltin(std::u16string_view fileName, const BuiltinExport* exports, size_t count);

  // The calls of <winbase.h>; failures set the last error.
  HMODULE Load(std::u16string_view name);
  bool Free(HMODULE module);
  FARPROC ProcAddress(HMODULE module, const char* procName);
  HMODULE Find(std::u16string_view name);
  HMODULE Program() { return reinterpret_cast<HMODULE>(&program_); }
  // Empty for a value that is not a loaded library (nor the program).
  bool FileName(HMODULE module, std::u16string& path);
  // The host's object (its link map) behind a library or the program, which tells the module that holds
  // an address; null for a built-in library or a value that is no module.
  const void* HostObject(HMODULE module);
  static const void* HostObjectOf(const void* address);

  ModuleTable(const ModuleTable&) = delete;
  ModuleTable& operator=(const ModuleTable&) = delete;

 private:
  struct Builtin {
    std::u16string fileName;
    std::vector<BuiltinExport> exports;
  };
  struct Module {
    std::u16string path;  // the Windows path it was loaded from
    void* library = nullptr;  // the host's handle; null for a built-in library
    const Builtin* builtin = nullptr;
    size_t loads = 0;
  };

  ModuleTable();

  Module* Live(HMODULE module);
  Module* LoadedByFileName(std::u16string_view fileName);
  Module* LoadedByPath(std::u16string_view path);
  Module* BuiltinModule(std::u16string_view fileName);
  HMODULE LoadFile(const std::u16string& windowsPath, const std::string& hostPath);
  void Unload(Module* module);

  std::recursive_mutex lock_;
  std::map<std::u16string, Builtin> builtins_;  // by upper-case file name
  std::vector<std::unique_ptr<Module>> modules_;
  Module program_;
};

}  // namespace sim
