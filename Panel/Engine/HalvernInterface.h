// The device-interface library "Halvern" as its callers and the library itself see it: the device record,
// the parameter identifiers, the change callback and the eight exports. The library is outside the system
// and loaded at run time (HVRN_Halvern); these declarations are the one place both sides take the types
// from, so a mismatch fails to compile rather than to call.
//
// Conventions of every export: C linkage; a device is named by a pointer to its 32-byte record, as
// HVRN_FindDevices listed it; values travel as VL::Variant by pointer. The caller owns every Variant:
// it passes an output empty and the library fills it in place, taking any owned data from the variant's
// own Alloc; the library never keeps a pointer to a caller's variant past the call.
//
// The callback runs on a thread of the library's own, also while another call into the library is in
// progress on another thread. The library holds none of its locks while it calls back, so a callback may
// take a lock that a thread inside a library call holds; DisconnectDevice returns only once no callback of
// that device runs any more (unless the callback itself calls it).
#pragma once

#include <windef.h>

#include <cstdint>

#include "Utilities/Variant.h"

// A unit, opaque to the system. The two 16-byte halves name the unit's registry keys (as hexadecimal text).
struct DeviceRecord {
  uint8_t bytes[32];
};
static_assert(sizeof(DeviceRecord) == 32);
constexpr uint32_t kDeviceRecordSize = sizeof(DeviceRecord);

// Signed parameter identifier: 0 to 10 are the device's parameters, negative ones special requests.
using ParamID = int32_t;

enum : ParamID {
  PARAM_VERSIONS_0 = 0,
  PARAM_VERSIONS_1 = 1,
  PARAM_BUFFER_SIZE_RANGE = 2,  // packed list {minimum, maximum, step}; step -1: doubling from the minimum
  PARAM_BUFFER_SIZE = 3,        // 32-bit integer, samples
  // packed list {current index, locked index (outside the list: not locked), the rates as doubles...}
  PARAM_SAMPLE_RATE_LIST = 4,
  PARAM_SAMPLE_RATE = 5,        // double, Hz
  PARAM_CLOCK_SOURCE = 6,       // 32-bit integer index into the clock-source list (0 the internal clock)
  PARAM_CLOCK_STATUS = 7,       // 32-bit integer 0, 1 or 2
  PARAM_CLOCK_SOURCE_LIST = 8,  // packed list of packed lists {type code, second value}
  PARAM_STREAMING_STATUS = 9,   // bool
  PARAM_AUDIO_STATUS_1 = 10,
  PARAM_ATTACHED_STATE = -2,         // bool, read live
  PARAM_LATENCIES = -248,            // packed list {input latency, output latency}, read live
  PARAM_INPUT_MONITOR_GAINS = -249,  // MonitorGainsRecord as a type-6 value of 24 bytes
  PARAM_MONITOR_MODE = -250,         // bool
  PARAM_MONITOR_ENABLE = -251,       // bool
};
// The device's own parameters are 0 to kDeviceParamCount - 1.
constexpr int kDeviceParamCount = 11;

// Little-endian, 24 bytes.
struct MonitorGainsRecord {
  double leftGainDb;
  double rightGainDb;
  int32_t channel;  // within the device
  uint8_t padding[4];
};
static_assert(sizeof(MonitorGainsRecord) == 24);

// Where the installation says where the library is: under HKEY_LOCAL_MACHINE, the driver's key holds the
// library's folder and file name; the library keeps each unit's device path there too ("LastPath" under
// <key>\<first record half>\Instances\<second record half>, the halves as 32 upper-case hexadecimal digits).
inline constexpr char16_t kDriverRegistryKey[] =
    u"Software\\Ostrand\\Audio\\Drivers\\{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}";
inline constexpr char16_t kSoftwarePathValue[] = u"SoftwarePath";
inline constexpr char16_t kHalvernLibValue[] = u"HalvernLib";
inline constexpr char16_t kLastPathValue[] = u"LastPath";

// context as given to HVRN_ConnectDevice; the second argument carries nothing the system uses.
typedef void (*HVRN_ParamCallback)(void* context, int unused, ParamID id, const VL::Variant* value);

#define HVRN_API extern "C" __declspec(dllexport)

// >= 0 with devices holding a byte block (type 6, 8 or 9) of whole 32-byte records.
HVRN_API int HVRN_FindDevices(VL::Variant* devices);
// Starts calling callback(context, ...) for the unit's changes; a null callback connects without calls.
HVRN_API int HVRN_ConnectDevice(const DeviceRecord* record, HVRN_ParamCallback callback, void* context);
HVRN_API int HVRN_RequestParamValues(const DeviceRecord* record, int first, int count);
// Leaves value empty when the parameter is not available.
HVRN_API int HVRN_GetParamValue(const DeviceRecord* record, ParamID id, VL::Variant* value);
// >= 0 when applied; negative when refused.
HVRN_API int HVRN_SetParamValue(const DeviceRecord* record, ParamID id, const VL::Variant* value);
HVRN_API int HVRN_DisconnectDevice(const DeviceRecord* record);
// 0 when connected.
HVRN_API int HVRN_IsDeviceConnected(const DeviceRecord* record);
// Called once by each user before it unloads the library.
HVRN_API void HVRN_ReleaseAll(void);
