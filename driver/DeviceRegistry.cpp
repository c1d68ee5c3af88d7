// What the device keeps in the registry: the expected capture delay in the driver's key, the pin-name
// categories, (on the systems that store them) the wave formats of the device's audio endpoints, which
// follow the device's sample rate, and in the device's hardware key why its start was refused.
#include <DeviceValues.h>
#include <ntddk.h>
#include <ks.h>
#include <ntstrsafe.h>

#include <cstring>

#include "DeviceContext.h"
#include "HardwareModel.h"
#include "PinNames.h"
#include "PoolTags.h"
#include "UsbAudioEngine.h"

namespace {

constexpr ULONG kKeyPathChars = 256;
constexpr WCHAR kMachine[] = u"\\Registry\\Machine\\";
constexpr WCHAR kDriversKey[] = u"Software\\Wow6432Node\\Ostrand\\Audio\\Drivers";
constexpr WCHAR kProductGuid[] = u"{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}";
constexpr WCHAR kCaptureDelayValue[] = u"ExpectedCaptureCallbackDelay";

constexpr WCHAR kCaptureRoot[] = u"\\Registry\\Machine\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Capture";
constexpr WCHAR kRenderRoot[] = u"\\Registry\\Machine\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render";
constexpr WCHAR kDeviceNameValue[] = u"{b3f8fa53-0004-438e-9003-51a46e139bfc},2";
constexpr WCHAR kFormatValue[] = u"{e4870e26-3cc5-4cd2-ba46-ca0a9a70ed04},0";
constexpr WCHAR kMixFormatValue[] = u"{f19f064d-082c-4e27-bc73-6882a1bb8e4c},0";

constexpr ULONG kOsVersionProbes[] = {0x06020000, 0x06010000, 0x06000100, 0x06000000, 0x05020000, 0x05010000};
constexpr ULONG kOsVersionOldest = 0x05000000;

// The endpoint strings and key paths live in buffers of this size; the counted strings leave room for a NUL.
constexpr USHORT kStringBufferBytes = 351;
constexpr USHORT kStringMaxBytes = 348;
constexpr ULONG kKeyInformationBytes = 536;
// A stored format value: the query is given the buffer's size in its first LONG and answers the value's
// length, its type and then its data.
constexpr ULONG kFormatBufferBytes = 64;
constexpr ULONG kFormatHeaderBytes = 2 * sizeof(ULONG);
// In the value's data: an 8-byte property header, then the wave format.
constexpr ULONG kWaveFormatOffset = 8;
constexpr ULONG kWaveFormatBytesUsed = 20;  // up to and including the valid bits per sample

// Characters of the device-name value before the hardware id begins.
constexpr ULONG kDeviceNameSkip = 4;

VOID BuildDriverKeyPath(PWCHAR path) {
  RtlStringCchCopyW(path, kKeyPathChars, kMachine);
  RtlStringCchCatW(path, kKeyPathChars, kDriversKey);
  RtlStringCchCatW(path, kKeyPathChars, u"\\");
  RtlStringCchCatW(path, kKeyPathChars, kProductGuid);
}

NTSTATUS OpenDriverKey(ACCESS_MASK access, bool create, PHANDLE key) {
  WCHAR path[kKeyPathChars];
  BuildDriverKeyPath(path);
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, path);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  if (!create) return ZwOpenKey(key, access, &attributes);
  return ZwCreateKey(key, access, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, nullptr);
}

USHORT Load16(const UCHAR* p) { return static_cast<USHORT>(p[0] | p[1] << 8); }
ULONG Load32(const UCHAR* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<ULONG>(p[3]) << 24; }
VOID Store16(UCHAR* p, ULONG v) {
  p[0] = static_cast<UCHAR>(v);
  p[1] = static_cast<UCHAR>(v >> 8);
}
VOID Store32(UCHAR* p, ULONG v) {
  Store16(p, v);
  Store16(p + 2, v >> 16);
}

// Whether the endpoint's device-name value names this device: after its first characters it begins with
// the whole hardware-id prefix, in any letter case. A value that ends before the prefix does is another
// device's (or none).
bool NamesDevice(const UNICODE_STRING& deviceName, PCWSTR prefix) {
  const ULONG chars = deviceName.Length / sizeof(WCHAR);
  ULONG i = 0;
  for (; prefix[i] != 0; ++i) {
    if (kDeviceNameSkip + i >= chars) return false;
    const WCHAR stored = deviceName.Buffer[kDeviceNameSkip + i];
    if (((stored ^ prefix[i]) & 0xDF) != 0) return false;
  }
  return i != 0;
}

// Rewrites one stored format value to `rate` with 32-bit containers; validBits for the valid bits per
// sample. Answers whether it changed. A value too short to hold the fields, or with no rate, stays.
bool RewriteFormat(UCHAR* buffer, ULONG rate, ULONG validBits) {
  const ULONG length = Load32(buffer);
  if (length < kWaveFormatOffset + kWaveFormatBytesUsed || length > kFormatBufferBytes - kFormatHeaderBytes) {
    return false;
  }
  UCHAR* format = buffer + kFormatHeaderBytes + kWaveFormatOffset;
  const ULONG samplesPerSecond = Load32(format + 4);
  const ULONG bitsPerSample = Load16(format + 14);
  if (samplesPerSecond == 0 || (samplesPerSecond == rate && bitsPerSample == 32)) return false;
  const ULONG blockAlign = Load16(format + 2) * 4;
  Store16(format + 12, blockAlign);
  Store16(format + 14, 32);
  Store16(format + 18, validBits);
  Store32(format + 4, rate);
  Store32(format + 8, blockAlign * rate);
  return true;
}

VOID ClearFormatBuffer(UCHAR* buffer) {
  memset(buffer, 0, kFormatBufferBytes);
  Store32(buffer, kFormatBufferBytes);
}

VOID WriteFormat(PCWSTR keyPath, PCWSTR valueName, UCHAR* buffer) {
  RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, keyPath, valueName, Load32(buffer + sizeof(ULONG)),
                        buffer + kFormatHeaderBytes, Load32(buffer));
}

struct EndpointFormatWork {
  PIO_WORKITEM workItem;
  DeviceContext* context;
  ULONG rate;
};

}  // namespace

ULONG GetOsVersion(DeviceContext* context) {
  if (context->osVersion == OS_VERSION_UNKNOWN) {
    ULONG version = kOsVersionOldest;
    for (ULONG probe : kOsVersionProbes) {
      if (RtlIsNtDdiVersionAvailable(probe)) {
        version = probe;
        break;
      }
    }
    context->osVersion = version;
  }
  return context->osVersion;
}

VOID DeviceContext::RecordStartFailure(NTSTATUS status) {
  HANDLE key;
  if (!NT_SUCCESS(IoOpenDeviceRegistryKey(device->PhysicalDeviceObject, PLUGPLAY_REGKEY_DEVICE, KEY_WRITE, &key))) {
    return;
  }
  UNICODE_STRING name = RTL_CONSTANT_STRING(kDeviceValueStartFailure);
  WCHAR reason[kStreamRefusalChars] = {};
  if (!NT_SUCCESS(status) && model != nullptr && model->ModelGetEngine() != nullptr) {
    model->ModelGetEngine()->GetRefusal(reason, kStreamRefusalChars);
  }
  // Only a refusal has words; any other failure is told by the node's problem status alone, and a start
  // that succeeds leaves no old reason behind.
  if (reason[0] != 0) {
    ULONG length = 0;
    while (reason[length] != 0) ++length;
    ZwSetValueKey(key, &name, 0, REG_SZ, reason, (length + 1) * sizeof(WCHAR));
  } else {
    ZwDeleteValueKey(key, &name);
  }
  ZwClose(key);
}

NTSTATUS DeviceContext::ReadCaptureDelay(ULONG* delay) {
  *delay = 1;
  HANDLE key;
  NTSTATUS status = OpenDriverKey(KEY_READ, false, &key);
  if (!NT_SUCCESS(status)) return status;

  UNICODE_STRING name = RTL_CONSTANT_STRING(kCaptureDelayValue);
  ULONG length = 0;
  status = ZwQueryValueKey(key, &name, KeyValuePartialInformation, nullptr, 0, &length);
  if (status != STATUS_BUFFER_TOO_SMALL && status != STATUS_BUFFER_OVERFLOW) {
    ZwClose(key);
    return status;
  }
  auto* information = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(
      ExAllocatePoolWithTag(NonPagedPoolNx, length, POOL_TAG_DEVICE_WORK));
  if (!information) {
    ZwClose(key);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  memset(information, 0, length);
  ULONG returned = 0;
  status = ZwQueryValueKey(key, &name, KeyValuePartialInformation, information, length, &returned);
  if (NT_SUCCESS(status) && returned == length) {
    // Whatever its type, the first four bytes are the delay; a shorter value is none.
    if (information->DataLength >= sizeof(ULONG)) {
      memcpy(delay, information->Data, sizeof(ULONG));
    } else {
      status = STATUS_OBJECT_TYPE_MISMATCH;
    }
  }
  ExFreePoolWithTag(information, POOL_TAG_DEVICE_WORK);
  ZwClose(key);
  return status;
}

NTSTATUS DeviceContext::WriteCaptureDelay(ULONG delay) {
  HANDLE key;
  NTSTATUS status = OpenDriverKey(KEY_SET_VALUE, true, &key);
  if (!NT_SUCCESS(status)) return status;
  UNICODE_STRING name = RTL_CONSTANT_STRING(kCaptureDelayValue);
  status = ZwSetValueKey(key, &name, 0, REG_DWORD, &delay, sizeof(delay));
  ZwClose(key);
  return status;
}

NTSTATUS DeviceContext::RegisterPinNames() {
  WCHAR path[64];
  auto categoryPath = [&path](const GUID& g) {
    RtlStringCchPrintfW(path, sizeof(path) / sizeof(path[0]),
                        u"MediaCategories\\{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                        g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                        g.Data4[7]);
    return path;
  };
  if (NT_SUCCESS(RtlCheckRegistryKey(RTL_REGISTRY_CONTROL, categoryPath(PinNameCategories[PIN_NAME_LINE_IN].category)))) {
    return STATUS_SUCCESS;
  }
  for (const PinNameCategory& row : PinNameCategories) {
    PWCHAR key = categoryPath(row.category);
    ULONG bytes = 0;
    while (row.name[bytes / sizeof(WCHAR)] != 0) bytes += sizeof(WCHAR);
    RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, key, u"Name", REG_SZ, const_cast<PWCHAR>(row.name),
                          bytes + sizeof(WCHAR));
    ULONG display = 0;
    RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, key, u"Display", REG_BINARY, &display, sizeof(display));
  }
  return STATUS_SUCCESS;
}

NTSTATUS DeviceContext::SyncEndpointFormats(ULONG rate) {
  if (!hardwareIdPrefix) return STATUS_UNSUCCESSFUL;
  if (KeGetCurrentIrql() == PASSIVE_LEVEL) return SyncEndpointFormatsAtPassive(rate);

  if (!AcquireRemoveLock(this)) return STATUS_SUCCESS;
  auto* work = static_cast<EndpointFormatWork*>(
      ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(EndpointFormatWork), POOL_TAG_DEVICE_WORK));
  PIO_WORKITEM workItem = work ? IoAllocateWorkItem(functionalDevice) : nullptr;
  if (!workItem) {
    if (work) ExFreePoolWithTag(work, POOL_TAG_DEVICE_WORK);
    ReleaseRemoveLock(this);
    return STATUS_SUCCESS;
  }
  work->workItem = workItem;
  work->context = this;
  work->rate = rate;
  IoQueueWorkItem(workItem, EndpointFormatWorkItem, DelayedWorkQueue, work);
  return STATUS_SUCCESS;
}

VOID DeviceContext::EndpointFormatWorkItem(PDEVICE_OBJECT, PVOID context) {
  auto* work = static_cast<EndpointFormatWork*>(context);
  DeviceContext* device = work->context;
  if (device->IsStarted()) device->SyncEndpointFormatsAtPassive(work->rate);
  IoFreeWorkItem(work->workItem);
  ExFreePoolWithTag(work, POOL_TAG_DEVICE_WORK);
  ReleaseRemoveLock(device);
}

NTSTATUS DeviceContext::SyncEndpointFormatsAtPassive(ULONG rate) {
  auto* pathBuffer = static_cast<PWCHAR>(
      ExAllocatePoolWithTag(NonPagedPoolNx, kStringBufferBytes, POOL_TAG_REGISTRY_STRING));
  auto* nameBuffer = static_cast<PWCHAR>(
      ExAllocatePoolWithTag(NonPagedPoolNx, kStringBufferBytes, POOL_TAG_REGISTRY_STRING));
  NTSTATUS lastEnumeration = STATUS_SUCCESS;
  if (pathBuffer && nameBuffer) {
    UNICODE_STRING keyPath{0, kStringMaxBytes, pathBuffer};
    UNICODE_STRING deviceName{0, kStringMaxBytes, nameBuffer};
    UCHAR formats[2][kFormatBufferBytes];
    PVOID formatBuffers[2] = {formats[0], formats[1]};
    SyncEndpointRoot(kCaptureRoot, rate, &keyPath, &deviceName, formatBuffers, &lastEnumeration);
    SyncEndpointRoot(kRenderRoot, rate, &keyPath, &deviceName, formatBuffers, &lastEnumeration);
  }
  if (pathBuffer) ExFreePoolWithTag(pathBuffer, POOL_TAG_REGISTRY_STRING);
  if (nameBuffer) ExFreePoolWithTag(nameBuffer, POOL_TAG_REGISTRY_STRING);
  return lastEnumeration;
}

VOID DeviceContext::SyncEndpointRoot(PCWSTR root, ULONG rate, _UNICODE_STRING* keyPath, _UNICODE_STRING* deviceName,
                                     PVOID formats[2], NTSTATUS* lastEnumeration) {
  UNICODE_STRING rootName;
  RtlInitUnicodeString(&rootName, root);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &rootName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE rootKey;
  if (!NT_SUCCESS(ZwOpenKey(&rootKey, KEY_READ | KEY_WRITE, &attributes))) return;
  auto* information =
      static_cast<PKEY_BASIC_INFORMATION>(ExAllocatePoolWithTag(PagedPool, kKeyInformationBytes, POOL_TAG_DEVICE_WORK));
  if (!information) {
    ZwClose(rootKey);
    return;
  }

  // Each context has the shape of its value's type: a value of another type (a name stored as binary, a
  // format as text) would be written as something else, so the query refuses it and the endpoint is skipped.
  RTL_QUERY_REGISTRY_TABLE table[4];
  memset(table, 0, sizeof(table));
  const struct {
    PCWSTR name;
    PVOID context;
    ULONG type;
  } entries[] = {{kDeviceNameValue, deviceName, REG_SZ}, {kFormatValue, formats[0], REG_BINARY},
                 {kMixFormatValue, formats[1], REG_BINARY}};
  for (ULONG i = 0; i < ARRAYSIZE(entries); ++i) {
    table[i].Flags = RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_TYPECHECK;
    table[i].Name = const_cast<PWSTR>(entries[i].name);
    table[i].EntryContext = entries[i].context;
    table[i].DefaultType = entries[i].type << RTL_QUERY_REGISTRY_TYPECHECK_SHIFT;
  }

  for (ULONG index = 0;; ++index) {
    ULONG returned;
    NTSTATUS status = ZwEnumerateKey(rootKey, index, KeyBasicInformation, information, kKeyInformationBytes, &returned);
    *lastEnumeration = status;
    if (!NT_SUCCESS(status)) break;

    // root\<endpoint>\Properties; a path that does not fit names no endpoint of ours.
    UNICODE_STRING subKey{static_cast<USHORT>(information->NameLength), static_cast<USHORT>(information->NameLength),
                          information->Name};
    keyPath->Length = 0;
    if (!NT_SUCCESS(RtlAppendUnicodeToString(keyPath, root)) || !NT_SUCCESS(RtlAppendUnicodeToString(keyPath, u"\\")) ||
        !NT_SUCCESS(RtlAppendUnicodeStringToString(keyPath, &subKey)) ||
        !NT_SUCCESS(RtlAppendUnicodeToString(keyPath, u"\\Properties"))) {
      continue;
    }
    keyPath->Buffer[keyPath->Length / sizeof(WCHAR)] = 0;

    deviceName->Length = 0;
    ClearFormatBuffer(static_cast<UCHAR*>(formats[0]));
    ClearFormatBuffer(static_cast<UCHAR*>(formats[1]));
    if (!NT_SUCCESS(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, keyPath->Buffer, table, nullptr, nullptr))) continue;
    if (!NamesDevice(*deviceName, hardwareIdPrefix)) continue;

    if (RewriteFormat(static_cast<UCHAR*>(formats[0]), rate, 32)) {
      WriteFormat(keyPath->Buffer, kFormatValue, static_cast<UCHAR*>(formats[0]));
    }
    if (RewriteFormat(static_cast<UCHAR*>(formats[1]), rate, 24)) {
      WriteFormat(keyPath->Buffer, kMixFormatValue, static_cast<UCHAR*>(formats[1]));
    }
  }
  ExFreePoolWithTag(information, POOL_TAG_DEVICE_WORK);
  ZwClose(rootKey);
}
