// Libraries on the machine (LoadLibraryW and friends, <winbase.h>).
//
// Our own libraries (vl_module in the build: Tollard, Halvern, Sarnel, test libraries) are host shared
// objects; installed at a Windows path of the machine they are that Windows library: LoadLibraryW of
// "C:\Program Files\Ostrand\Tollard.dll" loads the shared object copied to that path.
//
// System libraries that the layer provides itself are registered under their file names and need no
// file: kernel32.dll (IsWow64Process) by this layer, others by the layers that implement them. They count
// as always loaded, so GetModuleHandleW finds them without a LoadLibraryW.
#pragma once

#include <windef.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace sim {

struct BuiltinExport {
  const char* name;
  FARPROC address;
};

// `fileName` is the library's file name with its extension ("avrt.dll"); the table must outlive the
// process. A second registration of a name replaces the first.
void RegisterBuiltinLibrary(std::u16string_view fileName, const BuiltinExport* exports, size_t count);

// Copies a host file (a built shared object) to a Windows path of the machine, making the missing folders.
// The copy replaces an existing file atomically, so a process that has the old library loaded keeps it
// intact. False when the host file cannot be read or the path cannot be written, with the system's reason
// in `reason` when one is given (nothing is left at the path then).
bool InstallModule(const std::string& hostFile, std::u16string_view windowsPath, std::string* reason = nullptr);

}  // namespace sim
