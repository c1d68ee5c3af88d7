// The configuration manager's device-interface lists (cfgmgr32): the user-mode paths of the enabled
// interfaces of a class, as one multi-string (each path ends with a NUL, the list with one more), ready
// for CreateFileW. Only the present interfaces of every device are listed: the device-instance filter must
// be null and the flags CM_GET_DEVICE_INTERFACE_LIST_PRESENT.
#pragma once

#include <guiddef.h>
#include <windef.h>

typedef DWORD CONFIGRET;
typedef WCHAR* DEVINSTID_W;
typedef WCHAR* PZZWSTR;

#define CR_SUCCESS 0x00000000
#define CR_INVALID_POINTER 0x00000003
#define CR_INVALID_FLAG 0x00000004
#define CR_BUFFER_SMALL 0x0000001A

#define CM_GET_DEVICE_INTERFACE_LIST_PRESENT 0x00000000

// The list's length in characters, both terminators counted (1 for an empty list).
CONFIGRET CM_Get_Device_Interface_List_SizeW(PULONG length, LPGUID interfaceClassGuid, DEVINSTID_W deviceId,
                                             ULONG flags);
// CR_BUFFER_SMALL, with nothing written, when the list does not fit in length characters (the list may
// have grown since its size was asked: ask again).
CONFIGRET CM_Get_Device_Interface_ListW(LPGUID interfaceClassGuid, DEVINSTID_W deviceId, PZZWSTR buffer, ULONG length,
                                        ULONG flags);
