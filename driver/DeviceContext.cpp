#include "DeviceContext.h"

#include <ntddk.h>

#include <ks.h>

#include <cstring>
#include <new>

#include "AsioBufferExchange.h"
#include "ControlFilter.h"
#include "FilterContext.h"
#include "HardwareModel.h"
#include "MidiHub.h"
#include "PoolTags.h"
#include "StreamHub.h"

namespace {

// Remove-lock parameters: no time limit, at most this many holders at once.
constexpr ULONG kRemoveLockHighWatermark = 1000;
constexpr ULONG kRemoveLockSize = 32;

template <typename T>
VOID DestroyAndFree(T* object) {
  object->~T();
  ExFreePoolWithTag(object, POOL_TAG_OBJECT);
}

VOID FreeString(PWCHAR& text) {
  if (text) ExFreePoolWithTag(text, POOL_TAG_DEVICE_WORK);
  text = nullptr;
}

// Under `lock` (taken first), then each filter's pin-list lock: whether some pin's hub client is active.
bool AnyPinActive(FilterListNode* const* list, PKSPIN_LOCK lock) {
  KLOCK_QUEUE_HANDLE listLock;
  KeAcquireInStackQueuedSpinLock(lock, &listLock);
  bool busy = false;
  for (FilterListNode* node = *list; node && !busy; node = node->next) {
    auto* filter = static_cast<FilterContext*>(node->filter->Context);
    if (!filter) continue;
    KLOCK_QUEUE_HANDLE pinLock;
    KeAcquireInStackQueuedSpinLockAtDpcLevel(&filter->pinListLock, &pinLock);
    for (PinListNode* pins : {filter->capturePins, filter->renderPins}) {
      for (PinListNode* pin = pins; pin && !busy; pin = pin->next) {
        auto* context = static_cast<StreamingPin*>(pin->pin->Context);
        busy = context && context->IsClientActive();
      }
    }
    KeReleaseInStackQueuedSpinLockFromDpcLevel(&pinLock);
  }
  KeReleaseInStackQueuedSpinLock(&listLock);
  return busy;
}

}  // namespace

// ---- construction ----

NTSTATUS DeviceContext::Create(_KSDEVICE* device, DeviceFilters* filters) {
  void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(DeviceContext), POOL_TAG_OBJECT);
  if (!memory) return STATUS_INSUFFICIENT_RESOURCES;
  memset(memory, 0, sizeof(DeviceContext));
  auto* context = new (memory) DeviceContext(device, device->FunctionalDeviceObject);
  context->filters = filters;

  KsAcquireDevice(device);
  NTSTATUS status = KsAddItemToObjectBag(device->Bag, context, Free);
  KsReleaseDevice(device);
  if (!NT_SUCCESS(status)) {
    Free(context);
    return status;
  }
  device->Context = context;
  context->Initialize();
  return STATUS_SUCCESS;
}

VOID DeviceContext::Free(PVOID context) {
  static_cast<DeviceContext*>(context)->~DeviceContext();
  ExFreePoolWithTag(context, POOL_TAG_OBJECT);
}

DeviceContext* DeviceContext::FromDevice(_KSDEVICE* device) { return static_cast<DeviceContext*>(device->Context); }

VOID DeviceContext::Initialize() {
  previousState = DeviceStateAdded;
  state = DeviceStateAdded;
  IoInitializeRemoveLockEx(&removeLock, POOL_TAG_REMOVE_LOCK, 0, kRemoveLockHighWatermark, kRemoveLockSize);

  ULONG delay;
  if (!NT_SUCCESS(ReadCaptureDelay(&delay))) delay = DEFAULT_CAPTURE_DELAY;
  model = CreateHardwareModel(this, delay);
  if (model) {
    model->ModelSetNotify(&deviceNotify);
    UsbAudioEngine* engine = model->ModelGetEngine();
    if (void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(StreamHub), POOL_TAG_OBJECT)) {
      hub = new (memory) StreamHub(&engine->ring);
      hub->SetNotify(&hubNotify);
    }
    if (void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(MidiHub), POOL_TAG_OBJECT)) {
      midiHub = new (memory) MidiHub(&engine->midiEndpoint);
    }
  }
  waveFilterLock = 0;
  midiFilterLock = 0;
  controlFilterLock = 0;
  ReadHardwareId();
  if (GetOsVersion(this) >= 0x06000000) RegisterPinNames();
}

VOID DeviceContext::ReadHardwareId() {
  PDEVICE_OBJECT physical = device->PhysicalDeviceObject;
  ULONG length = 0;
  if (IoGetDeviceProperty(physical, DevicePropertyHardwareID, 0, nullptr, &length) != STATUS_BUFFER_TOO_SMALL) {
    return;
  }
  const ULONG bytes = length + sizeof(WCHAR);
  hardwareId = static_cast<PWCHAR>(ExAllocatePoolWithTag(NonPagedPoolNx, bytes, POOL_TAG_DEVICE_WORK));
  if (!hardwareId) return;
  memset(hardwareId, 0, bytes);
  if (!NT_SUCCESS(IoGetDeviceProperty(physical, DevicePropertyHardwareID, length, hardwareId, &length))) {
    FreeString(hardwareId);
    return;
  }
  constexpr ULONG prefixChars = HARDWARE_ID_PREFIX_CHARS + 1;
  hardwareIdPrefix =
      static_cast<PWCHAR>(ExAllocatePoolWithTag(NonPagedPoolNx, prefixChars * sizeof(WCHAR), POOL_TAG_DEVICE_WORK));
  if (!hardwareIdPrefix) return;
  ULONG i = 0;
  for (; i < prefixChars && hardwareId[i] != 0; ++i) hardwareIdPrefix[i] = hardwareId[i];
  hardwareIdPrefix[i < prefixChars ? i : prefixChars - 1] = 0;
}

DeviceContext::~DeviceContext() {
  FreeString(hardwareId);
  FreeString(hardwareIdPrefix);
  if (hub) DestroyAndFree(hub);
  if (midiHub) DestroyAndFree(midiHub);
  if (model) TarvixModel::Destroy(model);
  hub = nullptr;
  midiHub = nullptr;
  model = nullptr;
}

// ---- PnP ----

VOID DeviceContext::SetState(LONG newState) {
  WriteRelease(&previousState, State());
  WriteRelease(&state, newState);
}

NTSTATUS DeviceContext::Start() {
  SetState(DeviceStateStarted);
  if (device->Started) return STATUS_SUCCESS;
  if (!model) return STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS status = OpenModel();
  ULONG delay;
  if (!NT_SUCCESS(ReadCaptureDelay(&delay))) delay = DEFAULT_CAPTURE_DELAY;
  model->ModelSetCaptureDelay(delay);
  // A device that did not open streams nothing: no filter is published for it, not even for a moment.
  if (NT_SUCCESS(status) && filters != nullptr) filters->RebuildAll(this);
  RestoreControlFilter();
  // Where a user looks when the device does not work: the words go before the close forgets them.
  RecordStartFailure(status);
  if (!NT_SUCCESS(status)) model->ModelClose(ModelCloseStartFailed);
  return status;
}

NTSTATUS DeviceContext::OpenModel() {
  model->ModelPrepare();
  const NTSTATUS status = model->ModelOpen();
  // The requested rate is driver-wide and outlives the device that took it: a device opened (plugged in,
  // plugged back in, powered up) goes to it as one whose last client stopped does, and is asked before its
  // filters are published, so that the rate set A reports is the rate the device runs at.
  if (NT_SUCCESS(status) && model->ModelGetSampleRate() != AsioBufferExchange::RequestedSampleRate() &&
      SelectRequestedRate()) {
    model->ModelApplySelectedRate();
  }
  return status;
}

VOID DeviceContext::RestoreControlFilter() {
  // Stop turned the control filter's interface off and, with no filter open, removed its create item and
  // with it the factory. Without this the device would stay unreachable for user mode after a restart.
  KsAcquireDevice(device);
  bool reachable = false;
  for (auto* factory = static_cast<PKSFILTERFACTORY>(KsGetFirstChild(device)); factory && !reachable;
       factory = static_cast<PKSFILTERFACTORY>(KsGetNextSibling(factory))) {
    // A factory whose create item went refuses to be turned on: it is on its way out.
    reachable = factory->FilterDescriptor == &ControlFilterDescriptor &&
                NT_SUCCESS(KsFilterFactorySetDeviceClassesState(factory, TRUE));
  }
  // Made as AVStream makes the static factory: reference string from the descriptor's reference GUID.
  if (!reachable) {
    KsCreateFilterFactory(device->FunctionalDeviceObject, &ControlFilterDescriptor, nullptr, nullptr, 0, nullptr,
                          nullptr, nullptr);
  }
  KsReleaseDevice(device);
}

VOID DeviceContext::QueryStop() { SetState(DeviceStateStopPending); }

VOID DeviceContext::CancelStop() {
  if (State() == DeviceStateStopPending) WriteRelease(&state, PreviousState());
}

VOID DeviceContext::Stop() {
  if (State() == DeviceStateSurpriseRemoved) {
    CloseModelForSurpriseRemoval();
  } else if (model) {
    model->ModelClose(ModelCloseStop);
  }

  KsAcquireDevice(device);
  const bool noFilterOpen = ReadAcquire(&openFilterCount) == 0;
  auto* factory = static_cast<PKSFILTERFACTORY>(KsGetFirstChild(device));
  while (factory) {
    // Freeing a factory's create items may free the factory: step on first.
    auto* next = static_cast<PKSFILTERFACTORY>(KsGetNextSibling(factory));
    KsFilterFactorySetDeviceClassesState(factory, FALSE);
    if (noFilterOpen) KsFreeObjectCreateItemsByContext(*static_cast<KSDEVICE_HEADER*>(
                                                           device->FunctionalDeviceObject->DeviceExtension),
                                                       factory);
    factory = next;
  }
  KsReleaseDevice(device);

  if (model) WriteCaptureDelay(model->ModelGetCaptureDelay());
  SignalNotifyEvents(this);
  SetState(DeviceStateStopped);
}

VOID DeviceContext::QueryRemove() { SetState(DeviceStateRemovePending); }

VOID DeviceContext::CancelRemove() {
  if (State() != DeviceStateRemovePending) return;
  WriteRelease(&previousState, DeviceStateRemovePending);
  WriteRelease(&state, DeviceStateStarted);
}

NTSTATUS DeviceContext::Remove() {
  SetState(DeviceStateRemoved);
  NTSTATUS status = IoAcquireRemoveLockEx(&removeLock, nullptr, "", 1, sizeof(IO_REMOVE_LOCK));
  // Delete pending: an earlier removal released the lock's own count and waits for the holders; this call
  // holds nothing it could release.
  if (status == STATUS_DELETE_PENDING) return STATUS_SUCCESS;
  if (!NT_SUCCESS(status)) return status;
  IoReleaseRemoveLockAndWaitEx(&removeLock, nullptr, sizeof(IO_REMOVE_LOCK));
  return STATUS_SUCCESS;
}

VOID DeviceContext::SurpriseRemoval() {
  SetState(DeviceStateSurpriseRemoved);
  if (KeGetCurrentIrql() != PASSIVE_LEVEL) return;
  CloseModelForSurpriseRemoval();
}

VOID DeviceContext::CloseModelForSurpriseRemoval() {
  if (model) model->ModelClose(ModelCloseSurpriseRemoval);
  WriteRelease(&previousState, DeviceStateSurpriseRemoved);
  WriteRelease(&state, DeviceStateSurpriseStopped);
  SignalNotifyEvents(this);
}

// ---- power ----

// A queued transition; each holds a remove-lock reference until it is applied.
struct QueuedPowerTransition {
  QueuedPowerTransition* next;
  ULONG transition;
};

// Power requests for one device come one at a time, so a transition applied inline never races one
// being queued.
VOID DeviceContext::SetPower(ULONG transition) {
  if (KeGetCurrentIrql() == PASSIVE_LEVEL && InterlockedCompareExchange(&pendingPowerWork, 0, 0) == 0) {
    ApplyPowerState(transition);
    return;
  }
  if (!AcquireRemoveLock(this)) return;
  auto* entry = static_cast<QueuedPowerTransition*>(
      ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(QueuedPowerTransition), POOL_TAG_DEVICE_WORK));
  // Allocated before the lock is taken, and freed again when a work item is already running.
  PIO_WORKITEM workItem = entry ? IoAllocateWorkItem(functionalDevice) : nullptr;
  if (!workItem) {
    if (entry) ExFreePoolWithTag(entry, POOL_TAG_DEVICE_WORK);
    ReleaseRemoveLock(this);
    return;
  }
  entry->next = nullptr;
  entry->transition = transition;
  InterlockedIncrement(&pendingPowerWork);

  KLOCK_QUEUE_HANDLE lock;
  KeAcquireInStackQueuedSpinLock(&powerQueueLock, &lock);
  if (powerQueueTail) {
    powerQueueTail->next = entry;
  } else {
    powerQueueHead = entry;
  }
  powerQueueTail = entry;
  const bool start = powerWorkItem == nullptr;
  if (start) powerWorkItem = workItem;
  KeReleaseInStackQueuedSpinLock(&lock);

  if (start) {
    IoQueueWorkItem(workItem, PowerWorkItem, DelayedWorkQueue, this);
  } else {
    IoFreeWorkItem(workItem);
  }
}

// Takes the oldest queued transition, or null when none is left: the running work item then ends, and a
// transition queued after that starts a new one. The work item ends only once it has applied all it took,
// so a transition queued while the last one is being applied waits for it instead of overtaking it on
// another worker thread.
QueuedPowerTransition* DeviceContext::NextPowerTransition() {
  KLOCK_QUEUE_HANDLE lock;
  KeAcquireInStackQueuedSpinLock(&powerQueueLock, &lock);
  QueuedPowerTransition* entry = powerQueueHead;
  if (entry) {
    powerQueueHead = entry->next;
    if (!powerQueueHead) powerQueueTail = nullptr;
  } else {
    powerWorkItem = nullptr;
  }
  KeReleaseInStackQueuedSpinLock(&lock);
  return entry;
}

VOID DeviceContext::PowerWorkItem(PDEVICE_OBJECT, PVOID context) {
  auto* device = static_cast<DeviceContext*>(context);
  // The work item is freed before the last remove-lock reference goes: removal may free the device as soon
  // as that reference is released. Each entry holds its own reference, so the device stays while one is
  // taken.
  PIO_WORKITEM self = device->powerWorkItem;
  QueuedPowerTransition* entry = device->NextPowerTransition();
  while (entry) {
    device->ApplyPowerState(entry->transition);
    ExFreePoolWithTag(entry, POOL_TAG_DEVICE_WORK);
    InterlockedDecrement(&device->pendingPowerWork);
    QueuedPowerTransition* next = device->NextPowerTransition();
    if (!next) IoFreeWorkItem(self);
    ReleaseRemoveLock(device);
    entry = next;
  }
}

VOID DeviceContext::ApplyPowerState(ULONG transition) {
  KeWaitForSingleObject(&powerMutex, Executive, KernelMode, FALSE, nullptr);
  // Power follows a running device only: a power-up must not reopen the model of a device that was stopped
  // or removed while the transition waited in its work item, and a device that is not running has nothing
  // to power down.
  const LONG current = State();
  if (transition == PowerTransitionLeaveD0) {
    if (current == DeviceStateStarted || current == DeviceStateStopPending || current == DeviceStateRemovePending) {
      if (model) model->ModelClose(ModelClosePowerDown);
      SetState(DeviceStatePoweredDown);
    }
  } else if (current == DeviceStatePoweredDown) {
    SetState(DeviceStateStarted);
    if (model) OpenModel();
  }
  KeReleaseMutex(&powerMutex, FALSE);
}

// ---- control filters and their events ----

bool DeviceContext::AddControlFilter(_KSFILTER* filter) {
  auto* node = static_cast<FilterListNode*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(FilterListNode), POOL_TAG_OBJECT));
  if (!node) return false;
  node->filter = filter;
  KLOCK_QUEUE_HANDLE lock;
  KeAcquireInStackQueuedSpinLock(&controlFilterLock, &lock);
  node->next = controlFilters;
  controlFilters = node;
  KeReleaseInStackQueuedSpinLock(&lock);
  return true;
}

VOID DeviceContext::RemoveControlFilter(_KSFILTER* filter) {
  FilterListNode* found = nullptr;
  KLOCK_QUEUE_HANDLE lock;
  KeAcquireInStackQueuedSpinLock(&controlFilterLock, &lock);
  for (FilterListNode** link = &controlFilters; *link; link = &(*link)->next) {
    if ((*link)->filter == filter) {
      found = *link;
      *link = found->next;
      break;
    }
  }
  KeReleaseInStackQueuedSpinLock(&lock);
  if (found) ExFreePoolWithTag(found, POOL_TAG_OBJECT);
}

VOID SignalNotifyEvents(DeviceContext* context) {
  KLOCK_QUEUE_HANDLE lock;
  KeAcquireInStackQueuedSpinLock(&context->controlFilterLock, &lock);
  for (FilterListNode* node = context->controlFilters; node; node = node->next) {
    ControlFilterSignalNotifyEvent(node->filter);
  }
  KeReleaseInStackQueuedSpinLock(&lock);
}

VOID FireControlEvent(DeviceContext* context, const GUID& eventSet) {
  KLOCK_QUEUE_HANDLE lock;
  KeAcquireInStackQueuedSpinLock(&context->controlFilterLock, &lock);
  for (FilterListNode* node = context->controlFilters; node; node = node->next) {
    KsGenerateEvents(node->filter, &eventSet, 0, 0, nullptr, nullptr, nullptr);
  }
  KeReleaseInStackQueuedSpinLock(&lock);
}

// ---- notifications from the model and the hub ----

void DeviceNotifyBridge::NotifyControlChanged(const ClockState*, LONG, ULONG) { context->NotifyControlChanged(); }
void DeviceNotifyBridge::OnAudioConfigurationChanged() { context->OnAudioConfigurationChanged(); }
void DeviceNotifyBridge::NotifyDeviceOpened() { context->NotifyDeviceOpened(); }
void HubNotifyBridge::OnClientsActiveChanged(bool anyActive) { context->OnClientsActiveChanged(anyActive); }
void HubNotifyBridge::OnRateChanged(ULONG, ULONG rate) { context->OnRateChanged(rate); }

VOID DeviceContext::NotifyControlChanged() { FireControlEvent(this, KSPROPSETID_DriverControl); }

VOID DeviceContext::OnAudioConfigurationChanged() {
  if (filters != nullptr) filters->RebuildWave(this);
}

VOID DeviceContext::NotifyDeviceOpened() { FireControlEvent(this, KSPROPSETID_DeviceRequest); }

VOID DeviceContext::OnClientsActiveChanged(bool anyActive) {
  FireControlEvent(this, KSPROPSETID_DriverControl);
  // The device follows the rate last requested as soon as the last client stops.
  if (!anyActive) SelectRequestedRate();
}

bool DeviceContext::SelectRequestedRate() {
  const ULONG requested = AsioBufferExchange::RequestedSampleRate();
  if (requested == 0 || !hub) return false;
  AudioConfiguration configuration;
  hub->GetConfiguration(&configuration);
  for (ULONG i = 0; i < configuration.rateCount; ++i) {
    if (configuration.rates[i] == requested) {
      ULONG sequence = configuration.sequence;
      return hub->HubGetRateInfo(&sequence, i) == requested;
    }
  }
  return false;
}

VOID DeviceContext::OnRateChanged(ULONG rate) {
  const ULONG version = GetOsVersion(this);
  if (version >= 0x06000000 && version <= 0x0601FFFF) SyncEndpointFormats(rate);
}

// ---- queries ----

bool DeviceIsHardwareReady(DeviceContext* context) { return context->model && context->model->ModelIsStarted(); }

bool AnyAsioExchangeRunning(DeviceContext* context) {
  KLOCK_QUEUE_HANDLE lock;
  KeAcquireInStackQueuedSpinLock(&context->controlFilterLock, &lock);
  bool running = false;
  for (FilterListNode* node = context->controlFilters; node && !running; node = node->next) {
    running = ControlFilterExchangeRunning(node->filter);
  }
  KeReleaseInStackQueuedSpinLock(&lock);
  return running;
}

bool AnyWavePinBusy(DeviceContext* context) { return AnyPinActive(&context->waveFilters, &context->waveFilterLock); }

bool AnyMidiPinBusy(DeviceContext* context) { return AnyPinActive(&context->midiFilters, &context->midiFilterLock); }

bool IsStreamingBusy(DeviceContext* context) {
  return AnyAsioExchangeRunning(context) || AnyWavePinBusy(context) ||
         (context->model && context->model->ModelIsExternalSync());
}
