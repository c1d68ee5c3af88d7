/*
 * Emulates a Win32 process's module loader on a host with dlopen. Libraries are host shared
 * objects found through mapped Windows paths, and each HMODULE is the address of a Module record
 * the table owns. Load resolves a name to an existing record, a built-in table of exports or a
 * newly opened file, and counts loads that Free undoes; DllMain, where a library defines one, runs
 * on attach and detach. One recursive mutex guards the records and built-ins, and it stays held
 * while DllMain runs, so a DllMain that loads or frees a library on the same thread can re-enter.
 */
#include "ModuleTable.h"

#include <dlfcn.h>
#include <link.h>
#include <sim/MachineRoot.h>
#include <sim/Unicode.h>
#include <sim/Win32Process.h>
#include <sim/WindowsPath.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>

#include "LastError.h"

namespace sim {
namespace {

typedef BOOL (*DllMainProc)(HINSTANCE, DWORD, LPVOID);

// Any slash, backslash or colon makes the name a path rather than a bare file name.
bool IsBareName(std::u16string_view name) { return name.find_first_of(u"\\/:") == std::u16string_view::npos; }

std::u16string_view FileNameOf(std::u16string_view path) {
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// A library name without an extension means a ".dll"; a final dot says "no extension".
std::u16string WithExtension(std::u16string_view name) {
  // Only the file part counts: "foo" gives "foo.dll", "foo." gives "foo", "a.b\foo" gives
  // "a.b\foo.dll", and "foo.ocx" stays as it is.
  std::u16string_view file = FileNameOf(name);
  if (!file.empty() && file.back() == u'.') return std::u16string(name.substr(0, name.size() - 1));
  if (file.find(u'.') == std::u16string_view::npos) return std::u16string(name) + u".dll";
  return std::u16string(name);
}

// stat follows links; directories, missing files and anything stat cannot read give false.
bool IsRegularFile(const std::string& hostPath) {
  struct stat status;
  return stat(hostPath.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The host's object that holds `address`, for telling a library's own exports from its dependencies'.
const link_map* ObjectOf(const void* address) {
  // dladdr1 with RTLD_DL_LINKMAP gives the link_map of the object that contains the address, or
  // null when the address lies in no loaded object.
  Dl_info info;
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return nullptr;
  return map;
}

const link_map* ObjectOfLibrary(void* library) {
  link_map* map = nullptr;
  return dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 ? map : nullptr;
}

// Only names the object itself defines count as its exports.
void* OwnSymbol(void* library, const char* name) {
  // dlsym on a library handle also searches the objects it depends on, so a match is kept only
  // when it lies in the library's own link_map; a DllMain defined by a dependency is not taken as
  // this library's.
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) return nullptr;
  const link_map* own = ObjectOfLibrary(library);
  return own != nullptr && ObjectOf(symbol) == own ? symbol : nullptr;
}

// The host handle for the main program, opened on first use and never closed.
void* ProgramLibrary() {
  static void* program = dlopen(nullptr, RTLD_NOW);
  return program;
}

}  // namespace

ModuleTable& ModuleTable::Instance() {
  // Never destroyed: libraries still loaded at exit run their destructors after this library's statics.
  static ModuleTable* table = new ModuleTable();
  return *table;
}

ModuleTable::ModuleTable() {
  // Local, so it is complete whichever library registers the first built-in during static start-up.
  static const BuiltinExport kernel32[] = {
      {"IsWow64Process", reinterpret_cast<FARPROC>(&IsWow64Process)},
  };
  RegisterBuiltin(u"kernel32.dll", kernel32, std::size(kernel32));
}

// Keyed by the upper-cased name, so lookups ignore case; registering a name again replaces its
// export list.
void ModuleTable::RegisterBuiltin(std::u16string_view fileName, const BuiltinExport* exports, size_t count) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Builtin& builtin = builtins_[Upcase(fileName)];
  builtin.fileName = fileName;
  builtin.exports.assign(exports, exports + count);
}

// A handle counts only when it equals the address of the program record or of a listed module, so
// a stale or foreign handle gives null without being dereferenced.
ModuleTable::Module* ModuleTable::Live(HMODULE module) {
  if (module == reinterpret_cast<HMODULE>(&program_)) return &program_;
  for (const std::unique_ptr<Module>& m : modules_)
    if (reinterpret_cast<HMODULE>(m.get()) == module) return m.get();
  return nullptr;
}

// Compares only the file part of each loaded path, ignoring case; the first match in load order
// wins.
ModuleTable::Module* ModuleTable::LoadedByFileName(std::u16string_view fileName) {
  for (const std::unique_ptr<Module>& m : modules_)
    if (EqualsIgnoreCase(FileNameOf(m->path), fileName)) return m.get();
  return nullptr;
}

ModuleTable::Module* ModuleTable::LoadedByPath(std::u16string_view path) {
  for (const std::unique_ptr<Module>& m : modules_)
    if (EqualsIgnoreCase(m->path, path)) return m.get();
  return nullptr;
}

// Gives a built-in its own record, with a path in the System folder, the first time it is asked
// for, and reuses that record afterwards; names that were never registered give null.
ModuleTable::Module* ModuleTable::BuiltinModule(std::u16string_view fileName) {
  auto it = builtins_.find(Upcase(fileName));
  if (it == builtins_.end()) return nullptr;
  std::u16string path = std::u16string(KnownFolderPath(KnownFolder::System)) + u"\\" + it->second.fileName;
  if (Module* loaded = LoadedByPath(path)) return loaded;
  auto module = std::make_unique<Module>();
  module->path = path;
  module->builtin = &it->second;
  modules_.push_back(std::move(module));
  return modules_.back().get();
}

// The record is listed before DllMain runs, so its handle is live during the call. If DllMain
// returns FALSE it gets a detach call, the library is closed and the record destroyed. A failed
// dlopen goes to the debug output and sets ERROR_BAD_EXE_FORMAT.
HMODULE ModuleTable::LoadFile(const std::u16string& windowsPath, const std::string& hostPath) {
  void* library = dlopen(hostPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::string reason = "LoadLibrary: " + Utf16ToUtf8(windowsPath) + ": " + dlerror() + "\n";
    OutputDebugStringA(reason.c_str());
    return FailWith(ERROR_BAD_EXE_FORMAT, HMODULE(nullptr));
  }
  auto owned = std::make_unique<Module>();
  Module* module = owned.get();
  module->path = windowsPath;
  module->library = library;
  module->loads = 1;
  modules_.push_back(std::move(owned));
  HMODULE handle = reinterpret_cast<HMODULE>(module);
  if (auto dllMain = reinterpret_cast<DllMainProc>(OwnSymbol(library, "DllMain"))) {
    if (!dllMain(reinterpret_cast<HINSTANCE>(handle), DLL_PROCESS_ATTACH, nullptr)) {
      Unload(module);
      return FailWith(ERROR_DLL_INIT_FAILED, HMODULE(nullptr));
    }
  }
  return handle;
}

// Detaches before dlclose so that DllMain still has its code; erasing the record frees the Module,
// so the pointer is dead afterwards.
void ModuleTable::Unload(Module* module) {
  if (auto dllMain = reinterpret_cast<DllMainProc>(OwnSymbol(module->library, "DllMain")))
    dllMain(reinterpret_cast<HINSTANCE>(module), DLL_PROCESS_DETACH, nullptr);
  dlclose(module->library);
  modules_.erase(std::find_if(modules_.begin(), modules_.end(),
                              [module](const std::unique_ptr<Module>& m) { return m.get() == module; }));
}

// Bare names are matched against loaded files, then built-ins, then searched for in the program,
// System, Windows and working folders in that order; paths are mapped and matched by their full
// path. Reusing a record only increments loads.
HMODULE ModuleTable::Load(std::u16string_view name) {
  std::u16string fileName = WithExtension(name);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (IsBareName(fileName)) {
    Module* module = LoadedByFileName(fileName);
    if (module == nullptr) module = BuiltinModule(fileName);
    if (module != nullptr) {
      ++module->loads;
      return reinterpret_cast<HMODULE>(module);
    }
    const std::u16string folders[] = {ProgramFolder(), std::u16string(KnownFolderPath(KnownFolder::System)),
                                      std::u16string(KnownFolderPath(KnownFolder::Windows)), WorkingFolder()};
    for (const std::u16string& folder : folders) {
      MappedPath path;
      // Avoids a doubled backslash when a folder already ends in one, as a drive root does.
      std::u16string separator = folder.back() == u'\\' ? u"" : u"\\";
      if (MapWindowsPath(folder + separator + fileName, path) && IsRegularFile(path.host))
        return LoadFile(path.windows, path.host);
    }
    return FailWith(ERROR_MOD_NOT_FOUND, HMODULE(nullptr));
  }
  MappedPath path;
  if (!MapWindowsPath(fileName, path)) return FailWith(ERROR_MOD_NOT_FOUND, HMODULE(nullptr));
  Module* module = LoadedByPath(path.windows);
  // A System-folder path with no file on the host still resolves to a built-in of that file name,
  // such as the kernel32.dll the constructor registers.
  if (module == nullptr && !IsRegularFile(path.host)) {
    std::u16string_view folder(path.windows);
    folder = folder.substr(0, folder.rfind(u'\\'));
    if (EqualsIgnoreCase(folder, KnownFolderPath(KnownFolder::System))) module = BuiltinModule(FileNameOf(path.windows));
  }
  if (module != nullptr) {
    ++module->loads;
    return reinterpret_cast<HMODULE>(module);
  }
  if (!IsRegularFile(path.host)) return FailWith(ERROR_MOD_NOT_FOUND, HMODULE(nullptr));
  return LoadFile(path.windows, path.host);
}

// Each Free undoes one load, and the library is unloaded when the count reaches zero.
bool ModuleTable::Free(HMODULE handle) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Module* module = Live(handle);
  if (module == nullptr) return FailWith(ERROR_MOD_NOT_FOUND, false);
  // The program and the built-in libraries stay for the process's life.
  if (module == &program_ || module->builtin != nullptr) return true;
  if (--module->loads == 0) Unload(module);
  return true;
}

FARPROC ModuleTable::ProcAddress(HMODULE handle, const char* procName) {
  // Ordinals (a "name" below 64 Ki) are not served.
  if (reinterpret_cast<ULONG_PTR>(procName) < 0x10000) return FailWith(ERROR_PROC_NOT_FOUND, FARPROC(nullptr));
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // A null handle means the program, whose host handle comes from ProgramLibrary rather than from
  // a stored field.
  Module* module = Live(handle == nullptr ? reinterpret_cast<HMODULE>(&program_) : handle);
  if (module == nullptr) return FailWith(ERROR_MOD_NOT_FOUND, FARPROC(nullptr));
  // Built-ins answer only from their registered table, matching names exactly.
  if (module->builtin != nullptr) {
    for (const BuiltinExport& e : module->builtin->exports)
      if (std::string_view(e.name) == procName) return e.address;
    return FailWith(ERROR_PROC_NOT_FOUND, FARPROC(nullptr));
  }
  void* library = module == &program_ ? ProgramLibrary() : module->library;
  void* symbol = library != nullptr ? OwnSymbol(library, procName) : nullptr;
  if (symbol == nullptr) return FailWith(ERROR_PROC_NOT_FOUND, FARPROC(nullptr));
  return reinterpret_cast<FARPROC>(symbol);
}

// Looks up without loading or counting: unlike Load it never opens a file, and a path that was
// never loaded gives ERROR_MOD_NOT_FOUND.
HMODULE ModuleTable::Find(std::u16string_view name) {
  std::u16string fileName = WithExtension(name);
  // The program is a module of the process too, found by its file name or path.
  std::u16string program = ProgramPath();
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Module* module = nullptr;
  if (IsBareName(fileName)) {
    if (EqualsIgnoreCase(FileNameOf(program), fileName)) return Program();
    module = LoadedByFileName(fileName);
    if (module == nullptr) module = BuiltinModule(fileName);
  } else if (MappedPath path; MapWindowsPath(fileName, path)) {
    if (EqualsIgnoreCase(program, path.windows)) return Program();
    module = LoadedByPath(path.windows);
  }
  return module != nullptr ? reinterpret_cast<HMODULE>(module) : FailWith(ERROR_MOD_NOT_FOUND, HMODULE(nullptr));
}

// Built-ins, which have no host object, and unknown handles give null without setting an error
// code.
const void* ModuleTable::HostObject(HMODULE handle) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Module* module = Live(handle == nullptr ? Program() : handle);
  if (module == nullptr || module->builtin != nullptr) return nullptr;
  return ObjectOfLibrary(module == &program_ ? ProgramLibrary() : module->library);
}

// Works for any address, including ones outside the modules the table tracks.
const void* ModuleTable::HostObjectOf(const void* address) { return ObjectOf(address); }

// A null handle gives the program path without taking the lock or looking at any record.
bool ModuleTable::FileName(HMODULE handle, std::u16string& path) {
  if (handle == nullptr) {
    path = ProgramPath();
    return true;
  }
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Module* module = Live(handle);
  if (module == nullptr) return FailWith(ERROR_MOD_NOT_FOUND, false);
  path = module == &program_ ? ProgramPath() : module->path;
  return true;
}

}  // namespace sim
