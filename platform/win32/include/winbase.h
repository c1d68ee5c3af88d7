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
