/*
 * Builds a kernel-streaming test driver whose callbacks mostly count themselves into a Log held in
 * the device context. The device has one static control filter; its start callback also creates a
 * streaming filter factory. Filter and pin contexts hold a pointer to that log. Each context is
 * allocated from tagged pool and added to its object's bag, so kernel streaming frees it with the
 * object and bagFrees counts it. The functions after the anonymous namespace let the test act as
 * hardware: finish or count pin clones, find a pin, and peek at pended control requests.
 */
#include "TestDriver.h"

#include <cstring>
#include <new>

namespace kstest {
namespace {

constexpr ULONG kTag = 0x74734B54;  // "TKst"

// ---- per-object contexts, each in its object's bag ----

struct DeviceContext {
  // The log is embedded here, so it lives exactly as long as the device context. Filter and pin
  // contexts only point into it.
  Log log;
};

struct ControlContext {
  Log* log;
  ULONG value = 0;
  LIST_ENTRY pending;
  KSPIN_LOCK pendingLock;
};

struct PinContext {
  Log* log;
};

template <typename T>
T* NewContext() {
  // Uses nonpaged pool with this driver's tag and placement new. FreeContext must pair the
  // destructor with ExFreePoolWithTag under the same tag. Answers null when the allocation fails.
  void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(T), kTag);
  return memory ? new (memory) T() : nullptr;
}

template <typename T>
void FreeContext(PVOID context, Log* log) {
  static_cast<T*>(context)->~T();
  ExFreePoolWithTag(context, kTag);
  // A null log means the free is not counted. That happens for a context that never reached a bag,
  // and for the device context, whose own log is being destroyed.
  if (log) ++log->bagFrees;
}

// KsGetDevice accepts any kernel-streaming object, filter or pin, so both share this lookup.
Log* LogOfObject(PVOID object) { return &LogOf(KsGetDevice(object)); }

// ---- the control filter ----

ControlContext* ControlOf(PIRP irp) {
  PKSFILTER filter = KsGetFilterFromIrp(irp);
  // The context is the one ControlCreate stored after a successful bag add.
  return filter ? static_cast<ControlContext*>(filter->Context) : nullptr;
}

NTSTATUS GetValue(PIRP irp, PKSIDENTIFIER, PVOID data) {
  ControlContext* control = ControlOf(irp);
  ++control->log->propertyCalls;
  *static_cast<PULONG>(data) = control->value;
  return STATUS_SUCCESS;
}

NTSTATUS SetValue(PIRP irp, PKSIDENTIFIER, PVOID data) {
  ControlContext* control = ControlOf(irp);
  ++control->log->propertyCalls;
  control->value = *static_cast<PULONG>(data);
  return STATUS_SUCCESS;
}

NTSTATUS GetIndexed(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  ++ControlOf(irp)->log->propertyCalls;
  ULONG index;
  // The index sits directly after the KSPROPERTY header, which matches the item's minimum size of
  // sizeof(KSPROPERTY) + 8. memcpy avoids assuming alignment. For example, index 5 answers {5,
  // 10}.
  std::memcpy(&index, reinterpret_cast<PUCHAR>(request) + sizeof(KSPROPERTY), sizeof(index));
  auto* answer = static_cast<PULONG>(data);
  answer[0] = index;
  answer[1] = index * 2;
  return STATUS_SUCCESS;
}

NTSTATUS SetFire(PIRP irp, PKSIDENTIFIER, PVOID) {
  ++ControlOf(irp)->log->propertyCalls;
  // Signals event id 0 of TESTSETID_Control, which is the only item in kControlEvents.
  KsGenerateEvents(KsGetFilterFromIrp(irp), &TESTSETID_Control, 0, 0, nullptr, nullptr, nullptr);
  return STATUS_SUCCESS;
}

NTSTATUS GetPended(PIRP irp, PKSIDENTIFIER, PVOID) {
  ControlContext* control = ControlOf(irp);
  ++control->log->propertyCalls;
  // The request is marked pending before it is queued. Once it is in the queue, SetComplete or a
  // cancel on another thread may complete it.
  IoMarkIrpPending(irp);
  // Added at the tail; SetComplete and ControlClose take from the head, so pended requests finish
  // oldest first.
  KsAddIrpToCancelableQueue(&control->pending, &control->pendingLock, irp, KsListEntryTail, nullptr);
  return STATUS_PENDING;
}

NTSTATUS SetComplete(PIRP irp, PKSIDENTIFIER, PVOID) {
  ControlContext* control = ControlOf(irp);
  ++control->log->propertyCalls;
  PIRP pended = KsRemoveIrpFromCancelableQueue(&control->pending, &control->pendingLock, KsListEntryHead,
                                               KsAcquireAndRemove);
  // With nothing pended, the set request itself fails and no other request changes.
  if (!pended) return STATUS_UNSUCCESSFUL;
  ULONG answer = 0xC0FFEE;
  std::memcpy(pended->AssociatedIrp.SystemBuffer, &answer, sizeof(answer));
  // Four bytes, matching the kPended item's data size of one ULONG.
  pended->IoStatus.Information = sizeof(answer);
  pended->IoStatus.Status = STATUS_SUCCESS;
  KsCompletePendingRequest(pended);
  return STATUS_SUCCESS;
}

NTSTATUS GetCaller(PIRP irp, PKSIDENTIFIER, PVOID data) {
  ++ControlOf(irp)->log->propertyCalls;
  auto* answer = static_cast<PULONG>(data);
  // The first word is nonzero for a 32-bit caller process. The second is the requestor mode: 0 for
  // KernelMode, 1 for UserMode.
  answer[0] = IoIs32bitProcess(irp);
  answer[1] = static_cast<ULONG>(irp->RequestorMode);
  return STATUS_SUCCESS;
}

DEFINE_KSPROPERTY_TABLE(kControlItems){
    // Each item gives the get handler, the minimum property size, the minimum data size, and the
    // set handler. kFire and kComplete are set-only, kIndexed, kPended and kCaller are get-only,
    // and kValue is both.
    DEFINE_KSPROPERTY_ITEM(kValue, GetValue, sizeof(KSPROPERTY), sizeof(ULONG), SetValue, nullptr, 0, nullptr,
                           nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(kIndexed, GetIndexed, sizeof(KSPROPERTY) + 8, 2 * sizeof(ULONG), nullptr, nullptr, 0,
                           nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(kFire, nullptr, sizeof(KSPROPERTY), sizeof(ULONG), SetFire, nullptr, 0, nullptr, nullptr,
                           0),
    DEFINE_KSPROPERTY_ITEM(kPended, GetPended, sizeof(KSPROPERTY), sizeof(ULONG), nullptr, nullptr, 0, nullptr,
                           nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(kComplete, nullptr, sizeof(KSPROPERTY), sizeof(ULONG), SetComplete, nullptr, 0, nullptr,
                           nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(kCaller, GetCaller, sizeof(KSPROPERTY), 2 * sizeof(ULONG), nullptr, nullptr, 0, nullptr,
                           nullptr, 0),
};
DEFINE_KSPROPERTY_SET_TABLE(kControlSets){
    DEFINE_KSPROPERTY_SET(&TESTSETID_Control, SIZEOF_ARRAY(kControlItems), kControlItems, 0, nullptr),
};
DEFINE_KSEVENT_TABLE(kControlEvents){
    DEFINE_KSEVENT_ITEM(0, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr),
};
DEFINE_KSEVENT_SET_TABLE(kControlEventSets){
    DEFINE_KSEVENT_SET(&TESTSETID_Control, SIZEOF_ARRAY(kControlEvents), kControlEvents),
};
DEFINE_KSAUTOMATION_TABLE(kControlAutomation){
    DEFINE_KSAUTOMATION_PROPERTIES(kControlSets),
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS(kControlEventSets),
};

// Counts the create before allocating, so a failed create still shows in filterCreates.
NTSTATUS ControlCreate(PKSFILTER filter, PIRP) {
  Log* log = LogOfObject(filter);
  ++log->filterCreates;
  auto* control = NewContext<ControlContext>();
  if (!control) return STATUS_INSUFFICIENT_RESOURCES;
  control->log = log;
  InitializeListHead(&control->pending);
  KeInitializeSpinLock(&control->pendingLock);
  // The bag is changed while holding the filter's control mutex.
  KsFilterAcquireControl(filter);
  NTSTATUS status = KsAddItemToObjectBag(filter->Bag, control, [](PVOID context) {
    // A bag free passes the context's own log, so it counts in bagFrees.
    FreeContext<ControlContext>(context, static_cast<ControlContext*>(context)->log);
  });
  KsFilterReleaseControl(filter);
  if (!NT_SUCCESS(status)) {
    // The context never reached the bag, so it is freed here, uncounted. filter->Context stays
    // unset, and handlers never see this context.
    FreeContext<ControlContext>(control, nullptr);
    return status;
  }
  filter->Context = control;
  return STATUS_SUCCESS;
}

NTSTATUS CountFilterClose(PKSFILTER filter, PIRP) {
  ++LogOfObject(filter)->filterCloses;
  return STATUS_SUCCESS;
}

// Requests still queued when the handle goes are finished with it.
NTSTATUS ControlClose(PKSFILTER filter, PIRP irp) {
  auto* control = static_cast<ControlContext*>(filter->Context);
  // Every still-queued request completes with success and no data before the close is counted.
  while (PIRP pended = KsRemoveIrpFromCancelableQueue(&control->pending, &control->pendingLock, KsListEntryHead,
                                                      KsAcquireAndRemove)) {
    pended->IoStatus.Status = STATUS_SUCCESS;
    pended->IoStatus.Information = 0;
    KsCompletePendingRequest(pended);
  }
  return CountFilterClose(filter, irp);
}

const KSFILTER_DISPATCH kControlDispatch = {ControlCreate, ControlClose, nullptr, nullptr};
const GUID kControlCategories[] = {KSCATEGORY_TOPOLOGY};
const KSFILTER_DESCRIPTOR kControlFilter = {
    &kControlDispatch, &kControlAutomation, KSFILTER_DESCRIPTOR_VERSION, 0, &TESTFILTER_Control,
    0, sizeof(KSPIN_DESCRIPTOR_EX), nullptr, SIZEOF_ARRAY(kControlCategories), kControlCategories,
    0, sizeof(KSNODE_DESCRIPTOR), nullptr, 0, nullptr, nullptr};

// ---- the streaming filter ----

KSDATARANGE_AUDIO kPcmRange = {
    {{sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
      KSDATAFORMAT_SPECIFIER_WAVEFORMATEX}},
    2, 16, 32, 44100, 96000};
const PKSDATARANGE kPcmRanges[] = {&kPcmRange.DataRange};
KSDATARANGE kBridgeRange = {{sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_ANALOG,
                             KSDATAFORMAT_SPECIFIER_NONE}};
const PKSDATARANGE kBridgeRanges[] = {&kBridgeRange};

// The client's range meets ours at 2 channels, 32-bit containers, the client's highest rate we offer.
NTSTATUS Intersect(PVOID context, PIRP irp, PKSP_PIN, PKSDATARANGE clientRange, PKSDATARANGE ourRange,
                   ULONG bufferSize, PVOID data, PULONG dataSize) {
  ++LogOfObject(context)->intersections;
  // A client range smaller than an audio range cannot carry channel or rate limits, so it never
  // matches.
  if (clientRange->FormatSize < sizeof(KSDATARANGE_AUDIO)) return STATUS_NO_MATCH;
  auto* client = reinterpret_cast<PKSDATARANGE_AUDIO>(clientRange);
  auto* ours = reinterpret_cast<PKSDATARANGE_AUDIO>(ourRange);
  // The rate is the lower of the two maximums. With a client maximum of 48000 and ours of 96000,
  // rate is 48000, which passes the 44100 floor. A client maximum of 22050 fails with no match.
  ULONG rate = client->MaximumSampleFrequency < ours->MaximumSampleFrequency ? client->MaximumSampleFrequency
                                                                             : ours->MaximumSampleFrequency;
  if (rate < ours->MinimumSampleFrequency) return STATUS_NO_MATCH;
  *dataSize = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE);
  // A zero-sized buffer is a size query. dataSize is already set, and STATUS_BUFFER_OVERFLOW
  // reports it. A nonzero buffer shorter than that fails.
  if (bufferSize == 0) return STATUS_BUFFER_OVERFLOW;
  if (bufferSize < *dataSize) return STATUS_BUFFER_TOO_SMALL;
  auto* format = static_cast<PKSDATAFORMAT>(data);
  *format = *ourRange;
  format->FormatSize = *dataSize;
  auto* wave = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(format + 1);
  *wave = {};
  // Fixed at 2 channels with 4-byte samples: block align is 8 and bytes per second is rate * 8.
  // For example, 48000 gives 384000.
  wave->Format = {WAVE_FORMAT_EXTENSIBLE, 2, rate, rate * 8, 8, 32, WAVEFORMATEXTENSIBLE_EXTRA};
  wave->Samples.wValidBitsPerSample = 24;
  wave->dwChannelMask = KSAUDIO_SPEAKER_STEREO;
  wave->SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  return STATUS_SUCCESS;
}

NTSTATUS PinCreate(PKSPIN pin, PIRP) {
  Log* log = LogOfObject(pin);
  ++log->pinCreates;
  // Creating a pin restarts the transition record, so the log describes the newest pin only.
  log->transitionCount = 0;
  auto* context = NewContext<PinContext>();
  if (!context) return STATUS_INSUFFICIENT_RESOURCES;
  context->log = log;
  NTSTATUS status = KsAddItemToObjectBag(pin->Bag, context, [](PVOID object) {
    FreeContext<PinContext>(object, static_cast<PinContext*>(object)->log);
  });
  if (!NT_SUCCESS(status)) {
    FreeContext<PinContext>(context, nullptr);
    return status;
  }
  // Set only after the bag add succeeds; PinProcess and CloneCancelled read the log through it.
  pin->Context = context;
  return STATUS_SUCCESS;
}

NTSTATUS PinClose(PKSPIN pin, PIRP) {
  ++LogOfObject(pin)->pinCloses;
  return STATUS_SUCCESS;
}

NTSTATUS PinSetDataFormat(PKSPIN pin, PKSDATAFORMAT, PKSMULTIPLE_ITEM, const KSDATARANGE*, const KSATTRIBUTE_LIST*) {
  ++LogOfObject(pin)->setFormats;
  // Accepts any connection format at least as large as a KSDATAFORMAT followed by a WAVEFORMATEX.
  return pin->ConnectionFormat->FormatSize >= sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX) ? STATUS_SUCCESS : STATUS_NO_MATCH;
}

NTSTATUS PinSetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from) {
  Log* log = LogOfObject(pin);
  // Encodes the change as from*10+to, using KSSTATE_STOP 0 through KSSTATE_RUN 3. For example,
  // PAUSE to RUN is 23. A code equal to refuseTransition fails the change and is not recorded.
  int transition = from * 10 + to;
  if (transition == log->refuseTransition) return STATUS_UNSUCCESSFUL;
  // The count keeps rising past 16, but only the first 16 codes are stored.
  int index = log->transitionCount++;
  if (index < 16) log->transitions[index] = transition;
  return STATUS_SUCCESS;
}

void PinReset(PKSPIN pin) { ++LogOfObject(pin)->resets; }

void CloneCancelled(PKSSTREAM_POINTER clone) {
  // Counted, then deleted, which releases the clone's reference on its frame.
  ++static_cast<PinContext*>(clone->Pin->Context)->log->cancelledClones;
  KsStreamPointerDelete(clone);
}

// Takes every waiting frame into a clone; the test finishes the clones.
NTSTATUS PinProcess(PKSPIN pin) {
  Log* log = static_cast<PinContext*>(pin->Context)->log;
  ++log->processCalls;
  // Recorded so a test can tell whether the dispatch-level processing flag took effect.
  log->processIrql = KeGetCurrentIrql();
  // Null when no frame is waiting, so the loop body then never runs.
  PKSSTREAM_POINTER edge = KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
  while (edge) {
    PKSSTREAM_POINTER clone;
    // The clone carries no extra context (size 0). CloneCancelled runs if the frame's request is
    // cancelled while the clone holds it.
    NTSTATUS status = KsStreamPointerClone(edge, CloneCancelled, 0, &clone);
    if (!NT_SUCCESS(status)) return status;
    // The frame is the clone's now (the test may finish it at once, on its own thread): the edge moves on
    // without counting any of it as used, which on a capture pin would add to the clone's DataUsed.
    if (!NT_SUCCESS(KsStreamPointerAdvance(edge))) break;
  }
  // The test chooses the return status through the log.
  return log->processAnswer;
}

const KSPIN_DISPATCH kStreamPinDispatch = {PinCreate, PinClose,   PinProcess, PinReset, PinSetDataFormat,
                                           PinSetDeviceState, nullptr, nullptr, nullptr, nullptr};

const KSPIN_INTERFACE kStreamInterfaces[] = {{{{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0}}}};
const KSPIN_MEDIUM kStandardMediums[] = {{{{KSMEDIUMSETID_Standard, KSMEDIUM_STANDARD_DEVIO, 0}}}};

constexpr KSPIN_DESCRIPTOR_EX StreamPin(KSPIN_DATAFLOW flow, ULONG flags) {
  // Field order: dispatch, automation, pin descriptor, flags, up to 1 instance, 0 required,
  // default framing, and the Intersect handler. Each streaming pin shares the PCM range and is a
  // sink in the audio category.
  return {&kStreamPinDispatch,
          nullptr,
          {SIZEOF_ARRAY(kStreamInterfaces), kStreamInterfaces, SIZEOF_ARRAY(kStandardMediums), kStandardMediums,
           SIZEOF_ARRAY(kPcmRanges), kPcmRanges, flow, KSPIN_COMMUNICATION_SINK, &KSCATEGORY_AUDIO, nullptr, {0}},
          flags,
          1,
          0,
          nullptr,
          Intersect};
}

// Pin ids are positions in this array. The third entry has no dispatch, no instances and no
// communication, and its only range is analog, so it is never opened. The last pin never starts
// processing by itself, and the two dispatch-level pins process at DISPATCH_LEVEL.
const KSPIN_DESCRIPTOR_EX kStreamPins[] = {
    StreamPin(KSPIN_DATAFLOW_OUT, KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY),
    StreamPin(KSPIN_DATAFLOW_IN, KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING | KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY),
    {nullptr,
     nullptr,
     {SIZEOF_ARRAY(kStreamInterfaces), kStreamInterfaces, SIZEOF_ARRAY(kStandardMediums), kStandardMediums,
      SIZEOF_ARRAY(kBridgeRanges), kBridgeRanges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_NONE, &KSNODETYPE_SPEAKER,
      nullptr, {0}},
     0,
     0,
     0,
     nullptr,
     nullptr},
    StreamPin(KSPIN_DATAFLOW_OUT, KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING | KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING |
                                      KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY),
};

NTSTATUS StreamFilterCreate(PKSFILTER filter, PIRP) {
  ++LogOfObject(filter)->filterCreates;
  return STATUS_SUCCESS;
}

const KSFILTER_DISPATCH kStreamDispatch = {StreamFilterCreate, CountFilterClose, nullptr, nullptr};
const GUID kStreamCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE};
NTSTATUS GetNodeId(PIRP irp, PKSIDENTIFIER, PVOID data) {
  *static_cast<PULONG>(data) = KsGetNodeIdFromIrp(irp);
  return STATUS_SUCCESS;
}

DEFINE_KSPROPERTY_TABLE(kNodeItems){
    DEFINE_KSPROPERTY_ITEM(kNodeId, GetNodeId, sizeof(KSP_NODE), sizeof(ULONG), nullptr, nullptr, 0, nullptr, nullptr,
                           0),
};
DEFINE_KSPROPERTY_SET_TABLE(kNodeSets){
    DEFINE_KSPROPERTY_SET(&TESTSETID_Control, SIZEOF_ARRAY(kNodeItems), kNodeItems, 0, nullptr),
};
DEFINE_KSAUTOMATION_TABLE(kNodeAutomation){
    DEFINE_KSAUTOMATION_PROPERTIES(kNodeSets),
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS_NULL,
};
const KSNODE_DESCRIPTOR kStreamNodes[] = {{&kNodeAutomation, &KSNODETYPE_ADC, nullptr}};
// Read as from node and pin, to node and pin. Filter pin kBridgePin feeds input pin 1 of node 0,
// the ADC node. Node 0's pin 0 feeds filter pin kCapturePin.
const KSTOPOLOGY_CONNECTION kStreamConnections[] = {{KSFILTER_NODE, kBridgePin, 0, 1}, {0, 0, KSFILTER_NODE, kCapturePin}};
const KSFILTER_DESCRIPTOR kStreamFilter = {
    &kStreamDispatch,  nullptr, KSFILTER_DESCRIPTOR_VERSION, 0, nullptr, SIZEOF_ARRAY(kStreamPins),
    sizeof(KSPIN_DESCRIPTOR_EX), kStreamPins, SIZEOF_ARRAY(kStreamCategories), kStreamCategories,
    SIZEOF_ARRAY(kStreamNodes), sizeof(KSNODE_DESCRIPTOR), kStreamNodes, SIZEOF_ARRAY(kStreamConnections),
    kStreamConnections, nullptr};

// ---- the device ----

NTSTATUS DeviceAdd(PKSDEVICE device) {
  auto* context = NewContext<DeviceContext>();
  if (!context) return STATUS_INSUFFICIENT_RESOURCES;
  // The bag is changed while holding the device mutex. On failure, the context is freed directly
  // and device->Context stays unset.
  KsAcquireDevice(device);
  NTSTATUS status = KsAddItemToObjectBag(device->Bag, context, [](PVOID object) {
    FreeContext<DeviceContext>(object, nullptr);
  });
  KsReleaseDevice(device);
  if (!NT_SUCCESS(status)) {
    FreeContext<DeviceContext>(context, nullptr);
    return status;
  }
  device->Context = context;
  // Counted only after the context is reachable, since the log lives inside it.
  ++context->log.add;
  return STATUS_SUCCESS;
}

NTSTATUS DeviceStart(PKSDEVICE device, PIRP, PCM_RESOURCE_LIST, PCM_RESOURCE_LIST) {
  Log& log = LogOf(device);
  ++log.start;
  WCHAR name[] = u"Stream";
  KsAcquireDevice(device);
  // KSCREATE_ITEM_FREEONSTOP lets kernel streaming free the factory on stop. DeviceStop therefore
  // clears streamFactory, and FirstStreamPin treats null as no streaming filter.
  NTSTATUS status = KsCreateFilterFactory(device->FunctionalDeviceObject, &kStreamFilter, name, nullptr,
                                          KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, &log.streamFactory);
  // Enabling the device classes registers the factory's interfaces, which StreamPath then finds.
  if (NT_SUCCESS(status)) status = KsFilterFactorySetDeviceClassesState(log.streamFactory, TRUE);
  KsReleaseDevice(device);
  return status;
}

NTSTATUS DevicePostStart(PKSDEVICE device) {
  ++LogOf(device).postStart;
  return STATUS_SUCCESS;
}

NTSTATUS DeviceQueryStop(PKSDEVICE device, PIRP) {
  ++LogOf(device).queryStop;
  return STATUS_SUCCESS;
}
void DeviceCancelStop(PKSDEVICE device, PIRP) { ++LogOf(device).cancelStop; }
void DeviceStop(PKSDEVICE device, PIRP) {
  ++LogOf(device).stop;
  // The factory is freed on stop, so the stale handle is dropped.
  LogOf(device).streamFactory = nullptr;
}
NTSTATUS DeviceQueryRemove(PKSDEVICE device, PIRP) {
  ++LogOf(device).queryRemove;
  return STATUS_SUCCESS;
}
void DeviceCancelRemove(PKSDEVICE device, PIRP) { ++LogOf(device).cancelRemove; }
void DeviceRemove(PKSDEVICE device, PIRP) {
  ++LogOf(device).remove;
  // Removal is also counted in the static lifetime record, which outlives this device's log.
  ++DriverLifetime().removes;
}
NTSTATUS DeviceCapabilities(PKSDEVICE device, PIRP, PDEVICE_CAPABILITIES capabilities) {
  ++LogOf(device).capabilities;
  // Lets surprise removal proceed without a prompt.
  capabilities->SurpriseRemovalOK = TRUE;
  return STATUS_SUCCESS;
}
void DeviceSurpriseRemoval(PKSDEVICE device, PIRP) {
  ++LogOf(device).surpriseRemoval;
  ++DriverLifetime().surpriseRemovals;
}
NTSTATUS DeviceQueryPower(PKSDEVICE device, PIRP, DEVICE_POWER_STATE, DEVICE_POWER_STATE, SYSTEM_POWER_STATE,
                          SYSTEM_POWER_STATE, POWER_ACTION) {
  ++LogOf(device).queryPower;
  return STATUS_SUCCESS;
}
void DeviceSetPower(PKSDEVICE device, PIRP, DEVICE_POWER_STATE to, DEVICE_POWER_STATE) {
  ++LogOf(device).setPower;
  LogOf(device).lastPowerTo = to;
}

const KSDEVICE_DISPATCH kDeviceDispatch = {
    DeviceAdd,         DeviceStart,         DevicePostStart, DeviceQueryStop,       DeviceCancelStop,
    DeviceStop,        DeviceQueryRemove,   DeviceCancelRemove, DeviceRemove,       DeviceCapabilities,
    DeviceSurpriseRemoval, DeviceQueryPower, DeviceSetPower,  nullptr /* QueryInterface */};
const KSFILTER_DESCRIPTOR* const kStaticFilters[] = {&kControlFilter};
const KSDEVICE_DESCRIPTOR kDeviceDescriptor = {&kDeviceDispatch, SIZEOF_ARRAY(kStaticFilters), kStaticFilters,
                                               KSDEVICE_DESCRIPTOR_VERSION};

}  // namespace

Lifetime& DriverLifetime() {
  // A function-local static, so its counts survive device removal and carry across devices.
  static Lifetime lifetime;
  return lifetime;
}

Log& LogOf(PKSDEVICE device) { return static_cast<DeviceContext*>(device->Context)->log; }

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  return KsInitializeDriver(driver, registryPath, &kDeviceDescriptor);
}

bool FinishOldestClone(PKSPIN pin, NTSTATUS status, ULONG fill, UCHAR pattern) {
  KIRQL irql;
  // Clone handling runs at DISPATCH_LEVEL, and the prior IRQL is restored before returning.
  KeRaiseIrql(DISPATCH_LEVEL, &irql);
  PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin);
  if (clone) {
    if (pin->DataFlow == KSPIN_DATAFLOW_OUT) {
      // Only data-out pins get filled: fill bytes of pattern, recorded as DataUsed. Other pins
      // leave the frame as it is.
      std::memset(clone->OffsetOut.Data, pattern, fill);
      clone->StreamHeader->DataUsed = fill;
    }
    // Success is left as is; any other status is stamped on the clone before it is deleted.
    if (status != STATUS_SUCCESS) KsStreamPointerSetStatusCode(clone, status);
    // Deleting the oldest clone releases its frame. Answers false when the pin holds no clones.
    KsStreamPointerDelete(clone);
  }
  KeLowerIrql(irql);
  return clone != nullptr;
}

ULONG CloneCount(PKSPIN pin) {
  ULONG count = 0;
  // Walks the clone list from oldest to newest; an empty list counts 0.
  for (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin); clone;
       clone = KsStreamPointerGetNextClone(clone)) {
    ++count;
  }
  return count;
}

PKSPIN FirstStreamPin(PKSDEVICE device, ULONG pinId) {
  KsAcquireDevice(device);
  // The factory and its first filter are read while holding the device mutex. A null factory or no
  // open filter answers null.
  PKSFILTERFACTORY factory = LogOf(device).streamFactory;
  auto* filter = factory ? static_cast<PKSFILTER>(KsGetFirstChild(factory)) : nullptr;
  KsReleaseDevice(device);
  return filter ? KsFilterGetFirstChildPin(filter, pinId) : nullptr;
}

PIRP OldestPendedRequest(PKSFILTER control) {
  auto* context = static_cast<ControlContext*>(control->Context);
  KIRQL irql;
  KeAcquireSpinLock(&context->pendingLock, &irql);
  PIRP irp = IsListEmpty(&context->pending) ? nullptr
                                            : CONTAINING_RECORD(context->pending.Flink, IRP, Tail.Overlay.ListEntry);
  KeReleaseSpinLock(&context->pendingLock, irql);
  return irp;
}

}  // namespace kstest
