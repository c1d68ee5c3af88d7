// shell32's ShellExecute for what programs here ask of it: starting a program by its Windows path. The
// program is a host executable installed at that path (sim::InstallModule copies one there); it runs as a
// process of its own on this machine (its SIM_ROOT names this process's machine root), with the
// parameters split at spaces as its arguments and the given folder, if any, as its working folder. The
// call does not wait for it. A link ("https://...", "mailto:...") opens nothing here (SE_ERR_NOASSOC); tests
// record calls with <sim/ShellExecutes.h>.
#pragma once

#include <windef.h>

// Answers greater than 32 when the program started; otherwise one of these.
#define SE_ERR_FNF 2           // no such file
#define SE_ERR_PNF 3           // no such folder
#define SE_ERR_ACCESSDENIED 5  // not a program, or it cannot be started
#define SE_ERR_NOASSOC 31      // an operation other than "open" (or null), or a link

HINSTANCE ShellExecuteA(HWND owner, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT showCommand);
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT showCommand);
