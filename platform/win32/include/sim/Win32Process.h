// What the user-mode layer knows of the process it runs in: where its program lives on the machine and
// whether it runs as a 32-bit process. Tests and programs set both before the code under test runs.
#pragma once

#include <string>
#include <string_view>

namespace sim {

// The program's own file, GetModuleFileNameW(NULL): a full Windows path on the machine. Its folder is the
// first place LoadLibrary looks for a bare name. By default "C:\Program Files\<host program name>.exe".
// False for a path that is not a full path with a file name (the setting is then unchanged); the file
// itself need not exist.
bool SetProgramPath(std::u16string_view windowsPath);
std::u16string ProgramPath();
// The program's folder, without a trailing separator unless it is a drive's root.
std::u16string ProgramFolder();

// What GetCommandLineW answers from now on (tests start "another instance" this way).
void SetCommandLine(std::u16string_view commandLine);

// A 32-bit process sees the 32-bit registry view by default and is told so by IsWow64Process; the
// device I/O layer marks its requests as coming from a 32-bit caller. Off by default.
void SetThirtyTwoBitProcess(bool thirtyTwoBit);
bool IsThirtyTwoBitProcess();

}  // namespace sim
