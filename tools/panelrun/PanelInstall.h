// What the installer adds for the panel on the simulated machine: the program's folder with its ini-file
// library, the driver key's program value, the product code and the uninstall entry's version, and the
// running process named as the installed program. Shared by the main job and the panel's display test.
#pragma once

#include <string>

namespace panelrun {

// False, with the reason in error, when a file or a registry value could not be written.
bool InstallPanel(const std::string& iniLibraryFile, std::string* error);

}  // namespace panelrun
