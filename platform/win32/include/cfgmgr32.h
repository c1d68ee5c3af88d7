// The configuration manager (cfgmgr32).
// - Device-interface lists: the user-mode paths of the enabled interfaces of a class, as one multi-string
//   (each path ends with a NUL, the list with one more), ready for CreateFileW. Only the present interfaces
//   of every device are listed: the device-instance filter must be null and the flags
//   CM_GET_DEVICE_INTERFACE_LIST_PRESENT.
// - Device nodes: the instance ids of the nodes that exist (all, or one enumerator's), a node located by
//   its id, its status and problem code, and the status the driver failed its start with (the node's
//   DEVPKEY_Device_ProblemStatus property, the one property served). A node that failed to start stays,
//   with CM_PROB_FAILED_START, for as long as its device is there.
#pragma once

#include <guiddef.h>
#include <windef.h>

typedef DWORD CONFIGRET;
typedef WCHAR* DEVINSTID_W;
typedef WCHAR* PZZWSTR;

#define CR_SUCCESS 0x00000000
#define CR_INVALID_POINTER 0x00000003
#define CR_INVALID_FLAG 0x00000004
#define CR_INVALID_DEVNODE 0x00000005
#define CR_NO_SUCH_DEVNODE 0x0000000D
#define CR_BUFFER_SMALL 0x0000001A
#define CR_NO_SUCH_VALUE 0x00000025

#define CM_GET_DEVICE_INTERFACE_LIST_PRESENT 0x00000000

// The list's length in characters, both terminators counted (1 for an empty list).
CONFIGRET CM_Get_Device_Interface_List_SizeW(PULONG length, LPGUID interfaceClassGuid, DEVINSTID_W deviceId,
                                             ULONG flags);
// CR_BUFFER_SMALL, with nothing written, when the list does not fit in length characters (the list may
// have grown since its size was asked: ask again).
CONFIGRET CM_Get_Device_Interface_ListW(LPGUID interfaceClassGuid, DEVINSTID_W deviceId, PZZWSTR buffer, ULONG length,
                                        ULONG flags);

typedef DWORD DEVINST;
typedef DEVINST* PDEVINST;
typedef ULONG DEVPROPTYPE;
typedef GUID DEVPROPGUID;
typedef ULONG DEVPROPID;
struct DEVPROPKEY {
  DEVPROPGUID fmtid;
  DEVPROPID pid;
};

#define CM_GETIDLIST_FILTER_NONE 0x00000000
#define CM_GETIDLIST_FILTER_ENUMERATOR 0x00000001
#define CM_LOCATE_DEVNODE_NORMAL 0x00000000

// CM_Get_DevNode_Status's status bits and problem codes.
#define DN_DRIVER_LOADED 0x00000002
#define DN_STARTED 0x00000008
#define DN_HAS_PROBLEM 0x00000400
#define CM_PROB_FAILED_START 0x0000000A

#define DEVPROP_TYPE_NTSTATUS 0x0000000C
inline constexpr DEVPROPKEY DEVPKEY_Device_ProblemStatus = {
    {0x4340a6c5, 0x93fa, 0x4706, {0x97, 0x2c, 0x7b, 0x64, 0x80, 0x08, 0xa5, 0xa7}}, 12};

// The ids as one multi-string, both terminators counted in the size (1 for an empty list); with
// CM_GETIDLIST_FILTER_ENUMERATOR only the ids that begin with the filter and a backslash.
CONFIGRET CM_Get_Device_ID_List_SizeW(PULONG length, const WCHAR* filter, ULONG flags);
CONFIGRET CM_Get_Device_ID_ListW(const WCHAR* filter, PZZWSTR buffer, ULONG length, ULONG flags);
// CR_NO_SUCH_DEVNODE for an id no node has (case is ignored).
CONFIGRET CM_Locate_DevNodeW(PDEVINST devInst, DEVINSTID_W deviceId, ULONG flags);
// CR_NO_SUCH_DEVNODE once the node is gone; CR_INVALID_DEVNODE for a handle never handed out.
CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problemNumber, DEVINST devInst, ULONG flags);
// DEVPKEY_Device_ProblemStatus only (an NTSTATUS, 4 bytes); CR_NO_SUCH_VALUE for a node without a problem
// and for other keys; CR_BUFFER_SMALL with the size needed.
CONFIGRET CM_Get_DevNode_PropertyW(DEVINST devInst, const DEVPROPKEY* propertyKey, DEVPROPTYPE* propertyType,
                                   PBYTE buffer, PULONG bufferSize, ULONG flags);
