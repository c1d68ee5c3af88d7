// shell32's folder lookup: SHGetFolderPathW answers the machine's known folders by their CSIDL. Only the
// folders that callers here ask for are mapped; the others are refused.
#pragma once

#include <windef.h>
#include <winerror.h>

#define CSIDL_PERSONAL 0x0005
#define CSIDL_FONTS 0x0014
#define CSIDL_APPDATA 0x001A
#define CSIDL_LOCAL_APPDATA 0x001C
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
// Or-ed into a CSIDL to ask for the folder to be made; the known folders always exist here.
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_MASK 0xFF00

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// Writes the folder's Windows path (no trailing '\') into path, which holds MAX_PATH characters. S_OK;
// E_INVALIDARG, with path emptied, for a null path or a folder that is not mapped.
HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
