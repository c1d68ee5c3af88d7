// kernel32's resource calls: the resources a module carries, embedded when it was built (vl_resources in
// cmake/VL.cmake; <sim/Resources.h>). Resources stay in place in the module's memory for as long as the
// module is loaded: nothing is copied, loaded or freed.
#pragma once

#include <windef.h>

typedef struct HRSRC__* HRSRC;
typedef HANDLE HGLOBAL;

// A resource name or type given as a number, and the test for one.
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)

// The resource of that name and type in the module (null: the program's own module). Names and types are
// numbers (MAKEINTRESOURCEW, or the text "#" and the decimal number) or texts compared without case.
// Null with ERROR_RESOURCE_DATA_NOT_FOUND (the module has no resources), ERROR_RESOURCE_TYPE_NOT_FOUND
// or ERROR_RESOURCE_NAME_NOT_FOUND.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// The resource's size in bytes (0 for an empty one, and with ERROR_INVALID_HANDLE for a null resource).
DWORD SizeofResource(HMODULE module, HRSRC resource);
// The handle of the resource's bytes; LockResource gives their address (also for an empty resource).
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
