// The version API (version.dll): a module's version block, the VS_VERSIONINFO resource (RT_VERSION, name
// 1), read from a module loaded in this process and queried by path ("\", "\VarFileInfo\Translation",
// "\StringFileInfo\040904b0\ProductVersion"). Blocks are written at build time by vl_version_info
// (cmake/VL.cmake, <sim/VersionBlock.h>).
#pragma once

#include <windef.h>

typedef UINT* PUINT;

#define VS_FFI_SIGNATURE 0xFEEF04BDL
#define VS_FFI_STRUCVERSION 0x00010000L
#define VS_FFI_FILEFLAGSMASK 0x0000003FL
#define VOS_NT_WINDOWS32 0x00040004L
#define VFT_UNKNOWN 0x00000000L
#define VFT_APP 0x00000001L
#define VFT_DLL 0x00000002L

typedef struct tagVS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;
static_assert(sizeof(VS_FIXEDFILEINFO) == 52, "VS_FIXEDFILEINFO is 52 bytes");

// `fileName` names a module of this process: its full Windows path or its file name (the program's own
// included); nothing is searched for on disk. 0 with the last error when there is no such module
// (ERROR_MOD_NOT_FOUND), it has no version block (ERROR_RESOURCE_TYPE_NOT_FOUND) or its block is malformed
// (ERROR_INVALID_DATA). `handle` (may be null) is set to 0.
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
// Copies the whole block into `data`; ERROR_INSUFFICIENT_BUFFER when `length` is smaller than its size.
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);
// A value of a block that GetFileVersionInfoW filled: the fixed info for "\" (length in bytes), a text
// value (length in characters, the terminating NUL included) or a binary value (length in bytes).
// Keys are compared without case. FALSE for a missing value or a block that is not well formed; nothing
// outside the block's own length is read.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length);
