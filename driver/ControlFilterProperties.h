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

// The skeleton of every handler: the request is resolved for `need` (its failure is the answer) before the
// data is touched; `body` gets the request's context and the device (null for kNone) and gives the answer.
template <typename Body>
inline NTSTATUS OnResolved(PIRP irp, DeviceNeed need, Body body) {
  ControlFilterContext* context;
  DeviceContext* device;
  NTSTATUS status = ResolveControlRequest(irp, need, &context, &device);
  return NT_SUCCESS(status) ? body(*context, device) : status;
}

// The skeletons of the items whose data is one u32. The u32 that `read` gives goes to the caller, and the
// item succeeds.
inline NTSTATUS AnswerU32(PIRP irp, PVOID data, DeviceNeed need,
                          ULONG (*read)(ControlFilterContext& context, DeviceContext* device)) {
  return OnResolved(irp, need, [&](ControlFilterContext& context, DeviceContext* device) -> NTSTATUS {
    PutU32(data, read(context, device));
    return STATUS_SUCCESS;
  });
}
// The caller's u32 goes to `apply`, whose status is the answer.
inline NTSTATUS ApplyU32(PIRP irp, PVOID data, DeviceNeed need,
                         NTSTATUS (*apply)(ControlFilterContext& context, DeviceContext* device, ULONG value)) {
  return OnResolved(irp, need, [&](ControlFilterContext& context, DeviceContext* device) {
    return apply(context, device, GetU32(data));
  });
}

// ---- set A ----
NTSTATUS DriverControl_GetDeviceInfo(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS DriverControl_GetVersion(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS DriverControl_SetClientFlag(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS DriverControl_GetSampleRate(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS DriverControl_SetSampleRate(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS DriverControl_GetBufferSize(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS DriverControl_SetBufferSize(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS DriverControl_SetNotifyEvent(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS DriverControl_ReleaseNotifyEvent(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS DriverControl_GetStreamingActive(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS DriverControl_GetClockStatus(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS DriverControl_SetModelSetting(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS DriverControl_GetClockSource(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS DriverControl_SetClockSource(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS DriverControl_GetClockSourceId(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS DriverControl_GetSampleRateState(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS DriverControl_GetSampleRateByIndex(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS DriverControl_SetModelCommand(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS DriverControl_GetStreamingUnavailable(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS DriverControl_GetEngineFlag(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS DriverControl_GetModelData(PIRP irp, PKSIDENTIFIER request, PVOID data);

// ---- set B ----
NTSTATUS AsioSession_GetClockSources(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS AsioSession_SetClockSources(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS AsioSession_GetRunning(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS AsioSession_Unsupported(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS AsioSession_MapInputBuffers(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS AsioSession_MapOutputBuffers(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS AsioSession_SetBufferEvents(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS AsioSession_ReleaseBufferEvents(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS AsioSession_UnmapInputBuffers(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS AsioSession_UnmapOutputBuffers(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS AsioSession_SetBufferIndex(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS AsioSession_Start(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS AsioSession_Stop(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS AsioSession_GetStatus(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS AsioSession_WaitNotification(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS AsioSession_CompleteWait(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS AsioSession_GetSamplePosition(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS AsioSession_GetInputChannelInfo(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS AsioSession_GetOutputChannelInfo(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS AsioSession_SetSampleRate(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS AsioSession_GetLatencies(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS AsioSession_GetBufferSizeInfo(PIRP irp, PKSIDENTIFIER request, PVOID data);

// ---- set D: every item goes to the handle's MIDI port bridge ----
NTSTATUS MidiPorts_Forward(PIRP irp, PKSIDENTIFIER request, PVOID data);

// ---- set C ----
NTSTATUS DeviceRequest_GetControl(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS DeviceRequest_SetControl(PIRP irp, PKSIDENTIFIER request, PVOID data);
