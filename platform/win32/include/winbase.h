// kernel32 of this machine: the thread's last error, processes, libraries and modules, and the
// debugger's output. Files and folders are in <fileapi.h>, the console in <wincon.h>, critical sections
// in <synchapi.h>.
#pragma once

#include <windef.h>
#include <winerror.h>

// ---- the calling thread's last error ----
DWORD GetLastError(void);
void SetLastError(DWORD error);

// ---- processes ----
// The pseudo handle of the calling process ((HANDLE)-1); it needs no closing.
HANDLE GetCurrentProcess(void);
DWORD GetCurrentProcessId(void);
DWORD GetCurrentThreadId(void);
// TRUE with *wow64 set when the process runs as a 32-bit process on the 64-bit system (the layer's
// 32-bit-process switch, <sim/Win32Process.h>). Only the current process can be asked.
BOOL IsWow64Process(HANDLE process, PBOOL wow64);

// ---- libraries ----
// Name rule: a library is named by a Windows path or a bare file name; a name without an extension gets
// ".dll". The file at that Windows path on the machine is a host shared object (a library built with
// vl_module and copied there, sim::InstallModule), loaded as it stands.
//   A bare name is looked up, in order: among the loaded libraries by file name, among the system
//   libraries the layer provides itself (kernel32.dll, avrt.dll...; <sim/Modules.h>), then as a file in
//   the program's folder, C:\Windows\System32, C:\Windows and the working folder.
//   A path names exactly that file; when that file is loaded already, its library is counted again.
// A library loaded again is counted and unloaded by its last FreeLibrary. A library that exports
// "DllMain" has it called with DLL_PROCESS_ATTACH after loading (a FALSE answer fails the load) and with
// DLL_PROCESS_DETACH before unloading.
// Errors: ERROR_MOD_NOT_FOUND (no such file), ERROR_BAD_EXE_FORMAT (not a loadable shared object; the
// host loader's reason goes to the debugger's output), ERROR_DLL_INIT_FAILED (DllMain said FALSE).
HMODULE LoadLibraryW(LPCWSTR fileName);
HMODULE LoadLibraryA(LPCSTR fileName);
BOOL FreeLibrary(HMODULE module);
// Names exported by the library itself (not by the libraries it depends on). Ordinals are not served.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// A loaded library by file name or path, without counting a load; null gives the program's module.
HMODULE GetModuleHandleW(LPCWSTR moduleName);
// The Windows path of a loaded library; null gives the program's path. Returns the characters copied
// without the terminator; when the buffer is too small the path is cut, terminated, `size` is returned
// and the error is ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// ---- the debugger's output ----
// Text for an attached debugger. Here the debugger is a capture that tests install (<sim/DebugOutput.h>);
// with the environment variable SIM_DEBUG_OUTPUT set to anything but "" or "0" the text also goes to the
// host's standard error. Narrow text is UTF-8.
void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);

// ---- global memory ----
// Blocks the clipboard takes and hands out. A handle is valid until GlobalFree (or until the clipboard
// that took it frees it); locks are counted. GMEM_MOVEABLE blocks do not move here.
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
// Null with ERROR_NOT_ENOUGH_MEMORY when the block cannot be had.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Null (ERROR_INVALID_HANDLE) for a handle that is not a living block.
LPVOID GlobalLock(HGLOBAL block);
// FALSE once the block is no longer locked (the last unlock), with the last error ERROR_SUCCESS.
BOOL GlobalUnlock(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);
// Null when freed; the handle itself when it is not a living block.
HGLOBAL GlobalFree(HGLOBAL block);

// ---- local memory and system messages ----
typedef HANDLE HLOCAL;
// Frees what FormatMessageW allocated (or LocalAlloc); null when freed, else the handle.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalFree(HLOCAL block);

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_SYS_DEFAULT 0x02
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define LANG_USER_DEFAULT MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)
// Only FORMAT_MESSAGE_FROM_SYSTEM: the system's text of an error code, ending in "\r\n", English whatever the
// language asked; with FORMAT_MESSAGE_ALLOCATE_BUFFER `buffer` receives a LocalAlloc'd text (free with
// LocalFree), else the text is copied into `size` characters. Inserts are never expanded. The length
// without the terminator; 0 with ERROR_MR_MID_NOT_FOUND for a code without text, ERROR_INVALID_PARAMETER
// for other sources, ERROR_INSUFFICIENT_BUFFER when it does not fit.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     void* arguments);

// The entry of a windowed program, which the program defines: the run-time's start-up (platform_winmain)
// calls it with the program's module, no previous instance, the command line after the program's name and
// SW_SHOWDEFAULT, and ends the process with its answer.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);
