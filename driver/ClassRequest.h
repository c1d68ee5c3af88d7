// A class-specific request to an interface of the device, as user mode passes it through (device-request
// pass-through) and as the transport sends it.
#pragma once

#include <winnt.h>

struct ClassRequest {
  UCHAR bRequest;
  UCHAR reserved0;
  USHORT wValue;
  USHORT wIndex;
  USHORT reserved1;
  ULONG length;  // bytes of the data stage
};
static_assert(sizeof(ClassRequest) == 12);
