// The Halvern stand-in's scripted mode, for tests: exports beside the eight HVRN_ ones (HalvernInterface.h)
// that describe the units and their values, refuse writes, report changes through the library's own
// thread, hold calls in flight and log every call. Tests find them with GetProcAddress on the loaded
// library, as programs find the HVRN_ exports.
//
// HalvernScriptReset switches the library to scripted mode for as long as it stays loaded: from then on it
// serves the scripted units only, never the machine's. Records are compared byte for byte. Every export
// answers 0 when done and -1 for a unit it does not know (or before HalvernScriptReset).
#pragma once

#include "HalvernInterface.h"

#define HALVERN_SCRIPT_API extern "C" __declspec(dllexport)

// Scripted mode with no units, no connections and an empty log; no call is held.
HALVERN_SCRIPT_API int HalvernScriptReset(void);
// A unit that is there, with no values yet (every read but the attached state answers -1). A unit removed
// before is plugged back in: the same unit with the values it held; -1 for a unit that is there already.
HALVERN_SCRIPT_API int HalvernScriptAddDevice(const DeviceRecord* record);
// The unit goes away: it is no longer listed or connected, reads answer -1 (the attached state false).
HALVERN_SCRIPT_API int HalvernScriptRemoveDevice(const DeviceRecord* record);
// The value later reads answer, without a callback; an empty value makes the parameter unavailable.
HALVERN_SCRIPT_API int HalvernScriptSetValue(const DeviceRecord* record, ParamID id, const VL::Variant* value);
// Writes of id answer result (negative) and store nothing; result 0 accepts them again.
HALVERN_SCRIPT_API int HalvernScriptRefuseWrites(const DeviceRecord* record, ParamID id, int result);
// The unit reports a change: the value is stored (except the attached state, which follows the unit's
// presence) and the library's thread calls every callback connected to the unit. With wait non-zero the
// call returns once they have all run.
HALVERN_SCRIPT_API int HalvernScriptReport(const DeviceRecord* record, ParamID id, const VL::Variant* value, int wait);
// Every later HVRN_ call (but HVRN_ReleaseAll) whose log line starts with calls ("SetParamValue",
// "IsDeviceConnected", "" for none) waits after it has been logged, until calls are released (null or "").
HALVERN_SCRIPT_API int HalvernScriptHoldCalls(const char* calls);
// 1 once a call has reached the hold (each call is counted once), 0 after the time-out.
HALVERN_SCRIPT_API int HalvernScriptWaitForHeldCall(DWORD milliseconds);
// The calls so far, one a line: "FindDevices", "ConnectDevice", "RequestParamValues <first> <count>",
// "GetParamValue <id>", "SetParamValue <id>", "DisconnectDevice", "IsDeviceConnected", "ReleaseAll".
// Copies at most size - 1 bytes and a NUL; answers the size needed with the NUL.
HALVERN_SCRIPT_API int HalvernScriptGetLog(char* buffer, int size);
HALVERN_SCRIPT_API int HalvernScriptClearLog(void);
// The Win32 thread id of the library's thread, on which every callback runs.
HALVERN_SCRIPT_API DWORD HalvernScriptThreadId(void);
