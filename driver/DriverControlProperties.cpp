// Property set A, driver control: what the device is and its driver-wide settings.
#include <cstring>

#include <ControlFilterRecords.h>

#include "AsioBufferExchange.h"
#include "ControlFilterContext.h"
#include "ControlFilterProperties.h"
#include "DeviceContext.h"
#include "HardwareModel.h"
#include "StreamHub.h"

namespace {

// Reported in the version record as major, minor, build and revision, in this order.
constexpr ULONG kDriverVersion[] = {5, 10, 0, 6029};
// The setting value when the request has no data.
constexpr USHORT kDefaultSettingValue = 2000;

// A plain u32 get of a flag that is 0 whenever the device is not ready.
NTSTATUS GetReadyFlag(PIRP irp, PVOID data, bool (HardwareModel::*flag)()) {
  // Resolved with no device need, so a missing device or one whose hardware is not ready answers 0
  // instead of failing; only a ready device has its model's flag member called.
  return OnResolved(irp, DeviceNeed::kNone, [&](ControlFilterContext&, DeviceContext* device) -> NTSTATUS {
    PutU32(data, device != nullptr && DeviceIsHardwareReady(device) && (device->model->*flag)() ? 1 : 0);
    return STATUS_SUCCESS;
  });
}

}  // namespace

NTSTATUS DriverControl_GetDeviceInfo(PIRP irp, PKSIDENTIFIER, PVOID data) {
  // kModel ensures a model before this runs. The product name is cut to fit and stays
  // NUL-terminated, because the field is zeroed first and at most its size less one byte is
  // copied.
  return OnResolved(irp, DeviceNeed::kModel, [&](ControlFilterContext&, DeviceContext* device) -> NTSTATUS {
    HardwareModel* model = device->model;
    AudioConfiguration configuration;
    model->ModelGetAudioConfig(&configuration);
    auto* info = RecordOf<DeviceInfoRecord>(data);
    info->inputChannels = configuration.inputChannels;
    info->outputChannels = configuration.outputChannels;
    info->productId = model->ModelGetProductId();
    info->one = 1;
    info->modelInfoHead = model->ModelGetDeviceInfoField16();
    memset(info->productName, 0, sizeof(info->productName));
    if (const char* name = model->ModelGetProductNameA()) {
      strncpy(info->productName, name, sizeof(info->productName) - 1);
    }
    // Kinds are copied only while the model gives a kinds array, and never past
    // DEVICE_INFO_MAX_CHANNELS. Entries beyond that, or all of them when the array is null, keep
    // whatever the output buffer already held.
    for (ULONG i = 0; i < configuration.inputChannels && i < DEVICE_INFO_MAX_CHANNELS && configuration.inputKinds;
         ++i) {
      info->inputKinds[i] = configuration.inputKinds[i];
    }
    for (ULONG i = 0; i < configuration.outputChannels && i < DEVICE_INFO_MAX_CHANNELS && configuration.outputKinds;
         ++i) {
      info->outputKinds[i] = configuration.outputKinds[i];
    }
    info->modelInfoTail = model->ModelGetDeviceInfoField340();
    return STATUS_SUCCESS;
  });
}

NTSTATUS DriverControl_GetVersion(PIRP irp, PKSIDENTIFIER, PVOID data) {
  // Answers the driver's fixed version with the model's firmware version. The model's fourth
  // firmware field is read into a local and dropped, and both reserved fields are written as 0.
  return OnResolved(irp, DeviceNeed::kReady, [&](ControlFilterContext&, DeviceContext* device) -> NTSTATUS {
    auto* version = RecordOf<DriverVersionRecord>(data);
    version->major = kDriverVersion[0];
    version->minor = kDriverVersion[1];
    version->build = kDriverVersion[2];
    version->revision = kDriverVersion[3];
    version->reserved = 0;
    ULONG reserved;
    device->model->ModelGetFirmwareVersion(&version->firmwareMajor, &version->firmwareMinor,
                                           &version->firmwareSubMinor, &reserved);
    version->firmwareReserved = 0;
    return STATUS_SUCCESS;
  });
}

NTSTATUS DriverControl_SetClientFlag(PIRP irp, PKSIDENTIFIER, PVOID) {
  // The flag belongs to this filter's buffer exchange, so the call succeeds even when there is no
  // device.
  return OnResolved(irp, DeviceNeed::kNone, [&](ControlFilterContext& context, DeviceContext*) -> NTSTATUS {
    context.exchange.SetClientFlag();
    return STATUS_SUCCESS;
  });
}

NTSTATUS DriverControl_GetSampleRate(PIRP irp, PKSIDENTIFIER, PVOID data) {
  return AnswerU32(irp, data, DeviceNeed::kModel,
                   [](ControlFilterContext&, DeviceContext* device) { return device->model->ModelGetSampleRate(); });
}

NTSTATUS DriverControl_SetSampleRate(PIRP irp, PKSIDENTIFIER, PVOID data) {
  // Only a rate in the hub's list is tried; an unlisted rate answers STATUS_UNSUCCESSFUL. A listed
  // rate is passed to the exchange even when the hub then reports another rate for its index, and
  // that answer also stays unsuccessful.
  return OnResolved(irp, DeviceNeed::kHub, [&](ControlFilterContext& context, DeviceContext* device) -> NTSTATUS {
    ULONG rate = GetU32(data);
    AudioConfiguration configuration;
    device->hub->GetConfiguration(&configuration);
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    for (ULONG index = 0; index < configuration.rateCount; ++index) {
      if (configuration.rates[index] != rate) continue;
      context.exchange.OnRateRequested(rate);
      // While a client is active the hub keeps the current rate; the device switches once the last one stops.
      ULONG sequence = configuration.sequence;
      // The sequence is passed by address, so the hub may update the local copy; only the returned
      // rate decides whether the device is asked to follow.
      if (device->hub->HubGetRateInfo(&sequence, index) == rate) {
        // The ring takes the rate at once and the device follows from a work item: the caller is answered
        // by the device, so that a unit that cannot take the rate is not reported as running at it.
        status = device->model != nullptr ? device->model->ModelApplySelectedRate() : STATUS_SUCCESS;
        // A device removed meanwhile has its engine closed, which takes any rate: no rate reached it. (A
        // powered-down or stopped device takes the rate at its next open.)
        if (NT_SUCCESS(status) && device->IsPulledOut()) status = STATUS_UNSUCCESSFUL;
        // Reached only when the model took the rate and the device is still present.
        if (NT_SUCCESS(status)) AsioBufferExchange::OnRateAccepted(rate);
      }
      break;
    }
    // Fired whether or not the rate was applied, including for an unlisted rate.
    FireControlEvent(device, KSPROPSETID_DriverControl);
    return status;
  });
}

NTSTATUS DriverControl_GetBufferSize(PIRP irp, PKSIDENTIFIER, PVOID data) {
  // The buffer size is kept by this filter's exchange, so it needs no device.
  return AnswerU32(irp, data, DeviceNeed::kNone, [](ControlFilterContext& context, DeviceContext*) {
    return context.exchange.EffectiveBufferSize();
  });
}

NTSTATUS DriverControl_SetBufferSize(PIRP irp, PKSIDENTIFIER, PVOID data) {
  // The exchange's own status is the answer; which frame counts it takes is its rule.
  return ApplyU32(irp, data, DeviceNeed::kNone, [](ControlFilterContext& context, DeviceContext*, ULONG frames) {
    return context.exchange.SetBufferSize(frames);
  });
}

NTSTATUS DriverControl_SetNotifyEvent(PIRP irp, PKSIDENTIFIER, PVOID data) {
  return OnResolved(irp, DeviceNeed::kNone, [&](ControlFilterContext& context, DeviceContext*) -> NTSTATUS {
    // The record is read in the calling process's layout, so a 32-bit caller's 32-bit handle is
    // widened. The request's file object goes along with the handle.
    HANDLE handle = IoIs32bitProcess(irp) ? HandleFrom32(RecordOf<NotifyEventRecord32>(data)->event)
                                          : HandleFrom64(RecordOf<NotifyEventRecord64>(data)->event);
    return context.RegisterNotifyEvent(handle, IoGetCurrentIrpStackLocation(irp)->FileObject);
  });
}

NTSTATUS DriverControl_ReleaseNotifyEvent(PIRP irp, PKSIDENTIFIER, PVOID) {
  // Drops this filter's registered event; it needs no device and always answers success.
  return OnResolved(irp, DeviceNeed::kNone, [&](ControlFilterContext& context, DeviceContext*) -> NTSTATUS {
    context.ReleaseNotifyEvent();
    return STATUS_SUCCESS;
  });
}

NTSTATUS DriverControl_GetStreamingActive(PIRP irp, PKSIDENTIFIER, PVOID data) {
  // 1 while any hub client is active, else 0.
  return AnswerU32(irp, data, DeviceNeed::kHub, [](ControlFilterContext&, DeviceContext* device) -> ULONG {
    return device->hub->HubHasActiveClients() ? 1 : 0;
  });
}

NTSTATUS DriverControl_GetClockStatus(PIRP irp, PKSIDENTIFIER, PVOID data) {
  return AnswerU32(irp, data, DeviceNeed::kModel, [](ControlFilterContext&, DeviceContext* device) -> ULONG {
    // Only the two locked states pass through; any other status the model reports answers 0.
    LONG clock = device->model->ModelGetClockStatus();
    return clock == CLOCK_STATUS_LOCKED || clock == CLOCK_STATUS_LOCKED_OTHER_RATE ? clock : 0;
  });
}

NTSTATUS DriverControl_SetModelSetting(PIRP irp, PKSIDENTIFIER, PVOID data) {
  return OnResolved(irp, DeviceNeed::kReady, [&](ControlFilterContext&, DeviceContext* device) -> NTSTATUS {
    bool flag = false;
    // With no input data the flag stays off and the value takes its default.
    USHORT value = kDefaultSettingValue;
    if (data != nullptr) {
      const auto* setting = RecordOf<ModelSettingRecord>(data);
      flag = setting->flag != 0;
      value = setting->value;
    }
    // The model's refusal is the caller's answer.
    return SUCCEEDED(device->model->ModelApplySetting(flag, value)) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
  });
}

NTSTATUS DriverControl_GetClockSource(PIRP irp, PKSIDENTIFIER, PVOID data) {
  return OnResolved(irp, DeviceNeed::kReady, [&](ControlFilterContext&, DeviceContext* device) -> NTSTATUS {
    // The model fills the caller's ClockState directly, its sequence included, which
    // SetClockSource compares against later.
    return device->model->ModelGetClockState(RecordOf<ClockState>(data));
  });
}

NTSTATUS DriverControl_SetClockSource(PIRP irp, PKSIDENTIFIER, PVOID data) {
  return OnResolved(irp, DeviceNeed::kReady, [&](ControlFilterContext&, DeviceContext* device) -> NTSTATUS {
    ClockState current;
    NTSTATUS status = device->model->ModelGetClockState(&current);
    if (!NT_SUCCESS(status)) return status;
    const auto* requested = RecordOf<ClockState>(data);
    // A caller that read an older clock state selects nothing, and is told so.
    if (requested->sequence != current.sequence) return STATUS_UNSUCCESSFUL;
    // The selected source is narrowed to LONG, and the model's status is the answer.
    return device->model->ModelSelectClockSource(static_cast<LONG>(requested->selectedSource));
  });
}

NTSTATUS DriverControl_GetClockSourceId(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  return OnResolved(irp, DeviceNeed::kReady, [&](ControlFilterContext&, DeviceContext* device) -> NTSTATUS {
    // The request's index picks the clock source, and the model writes that source's id bytes
    // straight into the record.
    return device->model->ModelGetClockSourceId(RequestIndex(request), RecordOf<ClockSourceId>(data)->bytes);
  });
}

NTSTATUS DriverControl_GetSampleRateState(PIRP irp, PKSIDENTIFIER, PVOID data) {
  return OnResolved(irp, DeviceNeed::kReady, [&](ControlFilterContext&, DeviceContext* device) -> NTSTATUS {
    // The hub is read below, so its absence fails the request here.
    if (device->hub == nullptr) return STATUS_UNSUCCESSFUL;
    AudioConfiguration configuration;
    ULONG rateIndex;
    if (!AsioBufferExchange::ReadRateConfiguration(device->model, &configuration, &rateIndex)) {
      return STATUS_UNSUCCESSFUL;
    }
    auto* state = RecordOf<SampleRateStateRecord>(data);
    state->sequence = configuration.sequence;
    state->rateCount = configuration.rateCount;
    state->selectedIndex = rateIndex;
    // activeIndex is the configured index only while a client streams; otherwise it is
    // SAMPLE_RATE_NOT_ACTIVE.
    state->activeIndex = device->hub->HubHasActiveClients() ? rateIndex : SAMPLE_RATE_NOT_ACTIVE;
    // The rate last requested is the one the device goes to once nothing streams.
    ULONG requested = AsioBufferExchange::RequestedSampleRate();
    // E.g. rates {44100, 48000}, configured index 0 and last request 48000: selectedIndex becomes
    // 1. A requested rate not in the list leaves the configured index.
    for (ULONG index = 0; index < configuration.rateCount; ++index) {
      if (configuration.rates[index] == requested) state->selectedIndex = index;
    }
    return STATUS_SUCCESS;
  });
}

NTSTATUS DriverControl_GetSampleRateByIndex(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  return OnResolved(irp, DeviceNeed::kReady, [&](ControlFilterContext&, DeviceContext* device) -> NTSTATUS {
    AudioConfiguration configuration;
    device->model->ModelGetAudioConfig(&configuration);
    ULONG index = RequestIndex(request);
    // E.g. with 3 rates, indexes 0 to 2 are answered and index 3 fails.
    if (index >= configuration.rateCount) return STATUS_UNSUCCESSFUL;
    auto* record = RecordOf<SampleRateByIndexRecord>(data);
    record->sequence = configuration.sequence;
    record->index = index;
    record->rate = configuration.rates[index];
    return STATUS_SUCCESS;
  });
}

NTSTATUS DriverControl_SetModelCommand(PIRP irp, PKSIDENTIFIER, PVOID data) {
  // The command goes to the model as given, and its status is the answer.
  return ApplyU32(irp, data, DeviceNeed::kReady, [](ControlFilterContext&, DeviceContext* device, ULONG command) {
    return device->model->ModelCommand(command);
  });
}

NTSTATUS DriverControl_GetStreamingUnavailable(PIRP irp, PKSIDENTIFIER, PVOID data) {
  // Also 0 whenever the device is not hardware-ready, so a 0 does not prove the model's flag is
  // clear.
  return GetReadyFlag(irp, data, &HardwareModel::ModelIsUnavailable);
}

NTSTATUS DriverControl_GetEngineFlag(PIRP irp, PKSIDENTIFIER, PVOID data) {
  // Answers the same way as the streaming-unavailable flag: 0 unless the device is ready and the
  // model's flag is set.
  return GetReadyFlag(irp, data, &HardwareModel::ModelGetEngineFlag);
}

NTSTATUS DriverControl_GetModelData(PIRP irp, PKSIDENTIFIER, PVOID data) {
  return OnResolved(irp, DeviceNeed::kReady, [&](ControlFilterContext&, DeviceContext* device) -> NTSTATUS {
    // The model writes its data block straight into the output buffer, and the answer is always
    // success.
    device->model->ModelGetDataBlock(static_cast<UCHAR*>(data));
    return STATUS_SUCCESS;
  });
}
