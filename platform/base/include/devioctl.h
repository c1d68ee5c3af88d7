// Device types and control codes, shared by drivers and by the user-mode programs that talk to them.
#pragma once

#define FILE_DEVICE_UNKNOWN 0x00000022
#define FILE_DEVICE_BUS_EXTENDER 0x0000002a
#define FILE_DEVICE_KS 0x0000002f
#define FILE_DEVICE_USB FILE_DEVICE_UNKNOWN

// How the I/O manager hands a control request's buffers to the driver.
#define METHOD_BUFFERED 0     // both copied through one system buffer
#define METHOD_IN_DIRECT 1    // input buffered, output locked for reading by the device
#define METHOD_OUT_DIRECT 2   // input buffered, output locked for writing by the device
#define METHOD_NEITHER 3      // the caller's own addresses, passed as they are

// The access a handle must have been opened with to send the request.
#define FILE_ANY_ACCESS 0
#define FILE_SPECIAL_ACCESS FILE_ANY_ACCESS
#define FILE_READ_ACCESS 0x0001
#define FILE_WRITE_ACCESS 0x0002

#define CTL_CODE(DeviceType, Function, Method, Access) \
  (((DeviceType) << 16) | ((Access) << 14) | ((Function) << 2) | (Method))
#define DEVICE_TYPE_FROM_CTL_CODE(ctrlCode) (((ULONG)(ctrlCode & 0xffff0000)) >> 16)
#define METHOD_FROM_CTL_CODE(ctrlCode) ((ULONG)(ctrlCode & 3))
#define ACCESS_FROM_CTL_CODE(ctrlCode) (((ULONG)(ctrlCode) >> 14) & 3)
