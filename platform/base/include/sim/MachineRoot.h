// The root folder of the simulated machine: its drives, its known folders and its registry live here, so
// one folder is one machine. Processes that name the same root share the machine (files and registry).
#pragma once

#include <string>
#include <string_view>

namespace sim {

// Names the root folder; it is made when missing and never removed by the layer.
inline constexpr const char* kRootVariable = "SIM_ROOT";
// When SIM_ROOT is unset each process gets a fresh temporary root, removed at normal exit unless this
// variable is set to anything but "" or "0" (the kept path is then printed on stderr).
inline constexpr const char* kKeepRootVariable = "SIM_KEEP_ROOT";

// The root's host path without a trailing '/'. The first call lays out the machine: drive C: and every
// known folder, with the installed fonts linked into the fonts folder and the faces programs ask for by
// name offered there (see MachineRoot.cpp). A root that cannot be made is fatal.
const std::string& MachineRoot();

// Host folder of a drive letter (either case): <root>/drives/<lower-case letter>.
std::string DriveFolder(char16_t letter);
// Host folder of the registry's files: <root>/registry.
std::string RegistryFolder();

enum class KnownFolder {
  Windows,         // C:\Windows
  System,          // C:\Windows\System32
  Fonts,           // C:\Windows\Fonts
  ProgramFiles,    // C:\Program Files
  ProgramFilesX86, // C:\Program Files (x86)
  CommonAppData,   // C:\ProgramData
  LocalAppData,    // C:\Users\User\AppData\Local
  RoamingAppData,  // C:\Users\User\AppData\Roaming
  Personal,        // C:\Users\User\Documents
  Temp,            // C:\Users\User\AppData\Local\Temp
};

// The folder's Windows path (drive letter upper case, no trailing '\').
std::u16string_view KnownFolderPath(KnownFolder folder);

}  // namespace sim
