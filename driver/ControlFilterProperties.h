// The property handlers of the control filter's sets A, B and C and what they share: resolving the
// request's filter context and checking the device. Every handler runs at passive level in the caller's
// thread and answers STATUS_INVALID_PARAMETER_1 when the request's filter or its context is missing, then
// STATUS_UNSUCCESSFUL when the device it needs is not there.
#pragma once

#include <ntddk.h>

#include <ks.h>

#include <cstring>

class ControlFilterContext;
class DeviceContext;

// What an item needs of the device.
enum class DeviceNeed {
  kNone,   // nothing
  kModel,  // the device context and its hardware model
  kHub,    // the device context and its stream hub
  kReady,  // the device context and a model that reports itself started
};

// The context of the request's control filter and the check of `need`: STATUS_SUCCESS with both set
// (the device may be null for kNone), or the item's failure.
NTSTATUS ResolveControlRequest(PIRP irp, DeviceNeed need, ControlFilterContext** context, DeviceContext** device);
// The bytes of the property data.
ULONG PropertyDataLength(PIRP irp);
// The u32 at byte 24 of an indexed item's request.
ULONG RequestIndex(PKSIDENTIFIER request);

// Property data as its record, and u32 fields read and written where the data may not be aligned.
template <typename Record>
inline Record* RecordOf(PVOID data) {
  return static_cast<Record*>(data);
}
inline VOID PutU32(PVOID data, ULONG value) { memcpy(data, &value, sizeof(value)); }
inline ULONG GetU32(PVOID data) {
  ULONG value;
  memcpy(&value, data, sizeof(value));
  return value;
}

// A caller's handle field as a handle: a 32-bit caller's 4 bytes widen with their sign, as the platform
// widens handles; a 64-bit caller's 8 bytes are the handle.
inline HANDLE HandleFrom32(ULONG handle) {
  return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(static_cast<LONG>(handle)));
}
inline HANDLE HandleFrom64(ULONGLONG handle) { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(handle)); }

// The skeletons of the items whose data is one u32: the request is resolved for `need` (its failure is the
// answer) before the data is touched. The context is the request's; the device may be null for kNone.
// The u32 that `read` gives goes to the caller, and the item succeeds.
inline NTSTATUS AnswerU32(PIRP irp, PVOID data, DeviceNeed need,
                          ULONG (*read)(ControlFilterContext& context, DeviceContext* device)) {
  ControlFilterContext* context;
  DeviceContext* device;
  NTSTATUS status = ResolveControlRequest(irp, need, &context, &device);
  if (!NT_SUCCESS(status)) return status;
  PutU32(data, read(*context, device));
  return STATUS_SUCCESS;
}
// The caller's u32 goes to `apply`, whose status is the answer.
inline NTSTATUS ApplyU32(PIRP irp, PVOID data, DeviceNeed need,
                         NTSTATUS (*apply)(ControlFilterContext& context, DeviceContext* device, ULONG value)) {
  ControlFilterContext* context;
  DeviceContext* device;
  NTSTATUS status = ResolveControlRequest(irp, need, &context, &device);
  if (!NT_SUCCESS(status)) return status;
  return apply(*context, device, GetU32(data));
}

// ---- set A ----
NTSTATUS CtlA_GetDeviceInfo(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlA_GetVersion(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlA_SetClientFlag(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlA_GetSampleRate(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlA_SetSampleRate(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlA_GetBufferSize(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlA_SetBufferSize(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlA_SetNotifyEvent(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlA_ReleaseNotifyEvent(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlA_GetStreamingActive(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlA_GetClockStatus(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlA_SetModelSetting(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlA_GetClockSource(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlA_SetClockSource(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlA_GetClockSourceId(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlA_GetSampleRateState(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlA_GetSampleRateByIndex(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlA_SetModelCommand(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlA_GetStreamingUnavailable(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlA_GetEngineFlag(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlA_GetModelData(PIRP irp, PKSIDENTIFIER request, PVOID data);

// ---- set B ----
NTSTATUS CtlB_GetClockSources(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlB_SetClockSources(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlB_GetRunning(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlB_Unsupported(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlB_MapInputBuffers(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlB_MapOutputBuffers(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlB_SetBufferEvents(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlB_ReleaseBufferEvents(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlB_UnmapInputBuffers(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlB_UnmapOutputBuffers(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlB_SetBufferIndex(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlB_Start(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlB_Stop(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlB_GetStatus(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlB_WaitNotification(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlB_CompleteWait(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlB_GetSamplePosition(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlB_GetInputChannelInfo(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlB_GetOutputChannelInfo(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlB_SetSampleRate(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlB_GetLatencies(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlB_GetBufferSizeInfo(PIRP irp, PKSIDENTIFIER request, PVOID data);

// ---- set D: every item goes to the handle's MIDI port bridge ----
NTSTATUS CtlD_MidiPorts(PIRP irp, PKSIDENTIFIER request, PVOID data);

// ---- set C ----
NTSTATUS CtlC_GetControl(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CtlC_SetControl(PIRP irp, PKSIDENTIFIER request, PVOID data);
