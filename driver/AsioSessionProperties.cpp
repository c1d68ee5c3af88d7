// Property set B: the ASIO buffer exchange of the request's handle. Records from a 32-bit caller are
// widened here, before the exchange sees them: pointers with zeros (a 32-bit process's addresses reach up
// to 4 GB), handles with their sign.
#include <cstring>

#include <ControlFilterRecords.h>

#include "AsioBufferExchange.h"
#include "ControlFilterContext.h"
#include "ControlFilterProperties.h"
#include "DeviceContext.h"
#include "HardwareModel.h"
#include "QpcTime.h"
#include "StreamHub.h"

namespace {

// Handlers for the ASIO session's property items. Each one resolves the request's control filter
// context through OnResolved, or through AnswerU32/ApplyU32 for a single ULONG value. Each states
// a device need: none, a model, or a ready device. It then acts on the context's
// AsioBufferExchange or on the device's hardware model. Items that map buffers or set events first
// claim the exchange for the request's file object. Channel, clock, rate, latency and buffer-size
// items read the model's audio configuration.
constexpr ULONG kChannelNameChars = 32;

// The caller's buffer record in the 64-bit form, or STATUS_BUFFER_TOO_SMALL for a 64-bit caller's record
// shorter than its fields (the item's minimum is the 32-bit record's).
NTSTATUS ReadBufferRecord(PIRP irp, PVOID data, BufferSetRecord64* record) {
  *record = {};
  // Each narrow buffer entry is assigned to its wide counterpart, so the conversion between the
  // two entry types does the widening; the zeroed record leaves any other 64-bit fields at zero.
  if (IoIs32bitProcess(irp)) {
    const auto* narrow = RecordOf<BufferSetRecord32>(data);
    for (ULONG i = 0; i < SIZEOF_ARRAY(narrow->buffers); ++i) record->buffers[i] = narrow->buffers[i];
    record->bytesPerHalf = narrow->bytesPerHalf;
    return STATUS_SUCCESS;
  }
  if (PropertyDataLength(irp) < BUFFER_SET_RECORD64_BYTES) return STATUS_BUFFER_TOO_SMALL;
  // Only the record's defined bytes are copied; anything the caller sent beyond them is ignored.
  memcpy(record, data, BUFFER_SET_RECORD64_BYTES);
  return STATUS_SUCCESS;
}

// Shared body of the map-input and map-output items. The record is read before the claim, so a
// short 64-bit record fails without the exchange being claimed.
NTSTATUS MapBuffers(PIRP irp, PVOID data, bool inputs) {
  return OnResolved(irp, DeviceNeed::kReady, [&](ControlFilterContext& context, DeviceContext*) -> NTSTATUS {
    BufferSetRecord64 record;
    NTSTATUS status = ReadBufferRecord(irp, data, &record);
    if (!NT_SUCCESS(status)) return status;
    AsioBufferExchange& exchange = context.exchange;
    // The claim ties the exchange to this request's file object before any mapping. The mapping
    // call also receives the request's requestor mode.
    exchange.Claim(IoGetCurrentIrpStackLocation(irp)->FileObject);
    return inputs ? exchange.MapInputBuffers(record, irp->RequestorMode)
                  : exchange.MapOutputBuffers(record, irp->RequestorMode);
  });
}

// A set item that only acts on a ready device's exchange and succeeds.
template <typename Action>
NTSTATUS OnReadyExchange(PIRP irp, Action action) {
  return OnResolved(irp, DeviceNeed::kReady, [&](ControlFilterContext& context, DeviceContext*) -> NTSTATUS {
    return action(context.exchange);
  });
}

// Needs only a model, not a ready device. The channel comes from the request's index, and an index
// at or past the channel count fails.
NTSTATUS ChannelInfo(PIRP irp, PKSIDENTIFIER request, PVOID data, bool inputs) {
  return OnResolved(irp, DeviceNeed::kModel, [&](ControlFilterContext&, DeviceContext* device) -> NTSTATUS {
    AudioConfiguration configuration;
    device->model->ModelGetAudioConfig(&configuration);
    ULONG channels = inputs ? configuration.inputChannels : configuration.outputChannels;
    const ULONG* kinds = inputs ? configuration.inputKinds : configuration.outputKinds;
    const WCHAR* const* names = inputs ? configuration.inputNames : configuration.outputNames;
    ULONG index = RequestIndex(request);
    if (index >= channels) return STATUS_UNSUCCESSFUL;
    auto* info = RecordOf<ChannelInfoRecord>(data);
    // The name is zeroed first, so a shorter or missing name leaves zeros after it. At most
    // kChannelNameChars characters are copied, stopping at the source's terminator.
    memset(info->name, 0, sizeof(info->name));
    if (names != nullptr && names[index] != nullptr) {
      for (ULONG c = 0; c < kChannelNameChars && names[index][c] != 0; ++c) info->name[c] = names[index][c];
    }
    // Channels of one kind form a group; the group number counts the kind changes up to the channel.
    LONG group = 0;
    // With kinds {A, A, B, B, A} and index 4, changes are found at c = 2 and c = 4, so the group
    // is 2. Without a kinds table the group stays 0.
    for (ULONG c = 1; kinds != nullptr && c <= index; ++c) {
      if (kinds[c] != kinds[c - 1]) ++group;
    }
    info->group = group;
    return STATUS_SUCCESS;
  });
}

}  // namespace

NTSTATUS AsioSession_GetClockSources(PIRP irp, PKSIDENTIFIER, PVOID data) {
  return OnResolved(irp, DeviceNeed::kModel, [&](ControlFilterContext&, DeviceContext* device) -> NTSTATUS {
    auto* list = RecordOf<ClockSourceList>(data);
    // The model fills the caller's list and returns the selected source's position, negative when
    // none is selected.
    LONG selected = device->model->ModelGetClockSource(list);
    // A list with no source, or none selected, is nothing a caller can present.
    return list->count != 0 && selected >= 0 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
  });
}

NTSTATUS AsioSession_SetClockSources(PIRP irp, PKSIDENTIFIER, PVOID data) {
  return OnResolved(irp, DeviceNeed::kModel, [&](ControlFilterContext&, DeviceContext* device) -> NTSTATUS {
    // Only the first entry of the caller's list is read; its index is the source selected, and the
    // model's status is the item's.
    return device->model->ModelSelectClockSource(RecordOf<ClockSourceList>(data)->entries[0].index);
  });
}

NTSTATUS AsioSession_GetRunning(PIRP irp, PKSIDENTIFIER, PVOID data) {
  // Needs no device: answers 1 while this context's exchange runs, 0 otherwise.
  return AnswerU32(irp, data, DeviceNeed::kNone, [](ControlFilterContext& context, DeviceContext*) -> ULONG {
    return context.exchange.IsRunning() ? 1 : 0;
  });
}

NTSTATUS AsioSession_Unsupported(PIRP irp, PKSIDENTIFIER, PVOID) {
  // The request is still resolved with no device need before it fails, so resolution failures are
  // reported as they are for other items.
  return OnResolved(irp, DeviceNeed::kNone, [](ControlFilterContext&, DeviceContext*) { return STATUS_UNSUCCESSFUL; });
}

NTSTATUS AsioSession_MapInputBuffers(PIRP irp, PKSIDENTIFIER, PVOID data) { return MapBuffers(irp, data, true); }

NTSTATUS AsioSession_MapOutputBuffers(PIRP irp, PKSIDENTIFIER, PVOID data) { return MapBuffers(irp, data, false); }

NTSTATUS AsioSession_SetBufferEvents(PIRP irp, PKSIDENTIFIER, PVOID data) {
  return OnReadyExchange(irp, [&](AsioBufferExchange& exchange) {
    exchange.Claim(IoGetCurrentIrpStackLocation(irp)->FileObject);
    // The record form follows the caller's bitness; both handles are widened before the exchange
    // stores them.
    if (IoIs32bitProcess(irp)) {
      const auto* pair = RecordOf<EventPairRecord32>(data);
      exchange.SetEvents(HandleFrom32(pair->events[0]), HandleFrom32(pair->events[1]));
    } else {
      const auto* pair = RecordOf<EventPairRecord64>(data);
      exchange.SetEvents(HandleFrom64(pair->events[0]), HandleFrom64(pair->events[1]));
    }
    return STATUS_SUCCESS;
  });
}

NTSTATUS AsioSession_ReleaseBufferEvents(PIRP irp, PKSIDENTIFIER, PVOID) {
  return OnReadyExchange(irp, [](AsioBufferExchange& exchange) {
    exchange.ReleaseEvents();
    return STATUS_SUCCESS;
  });
}

NTSTATUS AsioSession_UnmapInputBuffers(PIRP irp, PKSIDENTIFIER, PVOID) {
  return OnReadyExchange(irp, [](AsioBufferExchange& exchange) {
    exchange.UnmapInputBuffers();
    return STATUS_SUCCESS;
  });
}

NTSTATUS AsioSession_UnmapOutputBuffers(PIRP irp, PKSIDENTIFIER, PVOID) {
  return OnReadyExchange(irp, [](AsioBufferExchange& exchange) {
    exchange.UnmapOutputBuffers();
    return STATUS_SUCCESS;
  });
}

NTSTATUS AsioSession_SetBufferIndex(PIRP irp, PKSIDENTIFIER, PVOID data) {
  // The ULONG the caller sets is the buffer half it has finished; HalfDone's status becomes the
  // item's status.
  return ApplyU32(irp, data, DeviceNeed::kReady, [](ControlFilterContext& context, DeviceContext*, ULONG half) {
    return context.exchange.HalfDone(half);
  });
}

NTSTATUS AsioSession_Start(PIRP irp, PKSIDENTIFIER, PVOID) {
  return OnReadyExchange(irp, [](AsioBufferExchange& exchange) { return exchange.Start(); });
}

NTSTATUS AsioSession_Stop(PIRP irp, PKSIDENTIFIER, PVOID) {
  return OnReadyExchange(irp, [](AsioBufferExchange& exchange) { return exchange.Stop(); });
}

NTSTATUS AsioSession_GetStatus(PIRP irp, PKSIDENTIFIER, PVOID data) {
  // Answers whatever TakeStatus returns for this context's exchange; a device that is not ready
  // gets no answer.
  return AnswerU32(irp, data, DeviceNeed::kReady,
                   [](ControlFilterContext& context, DeviceContext*) { return context.exchange.TakeStatus(); });
}

NTSTATUS AsioSession_WaitNotification(PIRP irp, PKSIDENTIFIER, PVOID) {
  return OnResolved(irp, DeviceNeed::kReady, [&](ControlFilterContext& context, DeviceContext* device) -> NTSTATUS {
    // A wait is queued only on a started device; otherwise it fails at once instead of holding the
    // request.
    if (!device->IsStarted()) return STATUS_UNSUCCESSFUL;
    return context.exchange.QueueWait(irp);
  });
}

NTSTATUS AsioSession_CompleteWait(PIRP irp, PKSIDENTIFIER, PVOID) {
  return OnReadyExchange(irp, [](AsioBufferExchange& exchange) {
    // Succeeds whether or not a wait was queued.
    exchange.CompleteOldestWait();
    return STATUS_SUCCESS;
  });
}

NTSTATUS AsioSession_GetSamplePosition(PIRP irp, PKSIDENTIFIER, PVOID data) {
  return OnReadyExchange(irp, [&](AsioBufferExchange& exchange) {
    LARGE_INTEGER frequency;
    // The performance counter is read before the sample position. The counter is turned into
    // nanoseconds by QpcToNs with the frequency read alongside it.
    LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
    auto* record = RecordOf<SamplePositionRecord>(data);
    record->position = exchange.ReadSamplePosition();
    record->systemTimeNs =
        QpcToNs(static_cast<ULONGLONG>(frequency.QuadPart), static_cast<ULONGLONG>(counter.QuadPart));
    return STATUS_SUCCESS;
  });
}

NTSTATUS AsioSession_GetInputChannelInfo(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  return ChannelInfo(irp, request, data, true);
}

NTSTATUS AsioSession_GetOutputChannelInfo(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  return ChannelInfo(irp, request, data, false);
}

NTSTATUS AsioSession_SetSampleRate(PIRP irp, PKSIDENTIFIER, PVOID data) {
  return OnResolved(irp, DeviceNeed::kModel, [&](ControlFilterContext& context, DeviceContext* device) -> NTSTATUS {
    ULONG rate = GetU32(data);
    HardwareModel* model = device->model;
    // Without a hub no clients are counted. own is 1 while this session's exchange runs, so active
    // > own means another client streams: active 2 and own 1 restricts the rate, while active 1
    // and own 1 does not.
    LONG active = device->hub != nullptr ? device->hub->HubActiveClientCount() : 0;
    LONG own = context.exchange.IsRunning() ? 1 : 0;
    bool accepted = false;
    if (model->ModelIsExternalSync() || active > own) {
      // Someone else streams (or the clock is external): only the rate in effect will do.
      accepted = model->ModelIsRateSupported(rate);
    } else {
      AudioConfiguration configuration;
      model->ModelGetAudioConfig(&configuration);
      // With no other stream and an internal clock, any rate in the configuration's list is
      // accepted; the loop stops at the first match.
      for (ULONG index = 0; index < configuration.rateCount && !accepted; ++index) {
        accepted = configuration.rates[index] == rate;
      }
    }
    if (!accepted) return STATUS_UNSUCCESSFUL;
    // A device pulled out runs at no rate. It is asked (or its streams' transfers are, which the bus fails at
    // its next frame), since the bus knows of a removal before the removal reaches the driver: a caller that
    // has just changed the rate learns here that the unit did not stay to run at it.
    const NTSTATUS present = model->ModelCheckPresent();
    // The model's own failure status is passed on unchanged; only a model that answers present but
    // a device marked pulled out yields STATUS_DEVICE_NOT_CONNECTED.
    if (!NT_SUCCESS(present)) return present;
    return device->IsPulledOut() ? STATUS_DEVICE_NOT_CONNECTED : STATUS_SUCCESS;
  });
}

NTSTATUS AsioSession_GetLatencies(PIRP irp, PKSIDENTIFIER, PVOID data) {
  // Without a model there are no latencies to report.
  return OnResolved(irp, DeviceNeed::kModel, [&](ControlFilterContext& context, DeviceContext* device) -> NTSTATUS {
    auto* latencies = RecordOf<LatenciesRecord>(data);
    ULONG input = 0;
    ULONG output = 0;
    // Latencies are asked for the exchange's requested rate and effective buffer size. Both values
    // are written even when the model's status is a failure, and that status is returned.
    NTSTATUS status = device->model->ModelGetLatencies(AsioBufferExchange::RequestedSampleRate(),
                                                       context.exchange.EffectiveBufferSize(), &input, &output);
    latencies->input = static_cast<LONG>(input);
    latencies->output = static_cast<LONG>(output);
    return status;
  });
}

NTSTATUS AsioSession_GetBufferSizeInfo(PIRP irp, PKSIDENTIFIER, PVOID data) {
  return OnResolved(irp, DeviceNeed::kReady, [&](ControlFilterContext& context, DeviceContext* device) -> NTSTATUS {
    AudioConfiguration configuration;
    ULONG rateIndex;
    // Fails when the rate configuration cannot be read, when its rate index is outside the rate
    // list, or when the per-rate minimum table is absent. Otherwise the preferred size is the
    // exchange's effective buffer size, not a model value.
    if (!AsioBufferExchange::ReadRateConfiguration(device->model, &configuration, &rateIndex) ||
        rateIndex >= configuration.rateCount || configuration.rateMinBufferFrames == nullptr) {
      return STATUS_UNSUCCESSFUL;
    }
    auto* info = RecordOf<BufferSizeInfoRecord>(data);
    info->minimum = static_cast<LONG>(configuration.rateMinBufferFrames[rateIndex]);
    info->maximum = static_cast<LONG>(configuration.maxBufferFrames);
    info->preferred = static_cast<LONG>(context.exchange.EffectiveBufferSize());
    info->granularity = static_cast<LONG>(device->model->ModelGetRateGranularity(rateIndex));
    return STATUS_SUCCESS;
  });
}
