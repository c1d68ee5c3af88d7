// A device-interface library that lacks HVRN_ReleaseAll, the export a proxy calls last.
#include "HalvernInterface.h"

// Gives a device-interface library whose exports all answer failure and that has no
// HVRN_ReleaseAll, so a proxy loading it must refuse the whole library.
HVRN_API int HVRN_FindDevices(VL::Variant*) { return -1; }
HVRN_API int HVRN_ConnectDevice(const DeviceRecord*, HVRN_ParamCallback, void*) { return -1; }
HVRN_API int HVRN_RequestParamValues(const DeviceRecord*, int, int) { return -1; }
HVRN_API int HVRN_GetParamValue(const DeviceRecord*, ParamID, VL::Variant*) { return -1; }
HVRN_API int HVRN_SetParamValue(const DeviceRecord*, ParamID, const VL::Variant*) { return -1; }
HVRN_API int HVRN_DisconnectDevice(const DeviceRecord*) { return -1; }
// Here the failure answer is 0, meaning not connected, where the other exports give -1.
HVRN_API int HVRN_IsDeviceConnected(const DeviceRecord*) { return 0; }
