// The per-device object of the driver: it owns everything of one USB audio interface (the hardware model,
// the stream hub, the MIDI hub, the lists of open filters, the remove lock and the PnP state), and every
// other part of the driver reaches its device through it. Work from timers, work items and requests is done
// only while the state is DeviceStateStarted, and each of them holds the remove lock while queued or running.
#pragma once

#include <ntddk.h>

#include "DeviceFilters.h"
#include "DeviceLifetime.h"
#include "DeviceNotify.h"
#include "HubNotify.h"

#include <guiddef.h>

struct _KSDEVICE;
struct _UNICODE_STRING;
struct _KSFILTER;
class HardwareModel;
class StreamHub;
class MidiHub;
struct QueuedPowerTransition;

enum DeviceState : LONG {
  DeviceStateAdded = 0,
  DeviceStateStarted = 1,
  DeviceStateStopPending = 2,
  DeviceStateRemovePending = 3,
  DeviceStateSurpriseRemoved = 4,
  DeviceStateStopped = 5,
  DeviceStateSurpriseStopped = 6,
  DeviceStateRemoved = 7,
  DeviceStatePoweredDown = 8,
};

// Power transitions that matter: leaving D0 and entering it.
enum PowerTransition : ULONG {
  PowerTransitionLeaveD0 = 0,
  PowerTransitionEnterD0 = 1,
};

// A node of the device's lists of open filters (newest first).
struct FilterListNode {
  FilterListNode* next;
  _KSFILTER* filter;
};

constexpr ULONG OS_VERSION_UNKNOWN = 0xFFFFFFFF;
constexpr ULONG DEFAULT_CAPTURE_DELAY = 3;
// Characters of the hardware id that name the device: "USB\VID_xxxx&PID_xxxx".
constexpr ULONG HARDWARE_ID_PREFIX_CHARS = 21;

class DeviceContext;

// The device's two callback interfaces, each bridged to the context that holds it.
class DeviceNotifyBridge final : public DeviceNotify {
 public:
  void NotifyControlChanged(const ClockState* clock, LONG clockStatus, ULONG rate) override;
  void OnAudioConfigurationChanged() override;
  void NotifyDeviceOpened() override;
  DeviceContext* context;
};

class HubNotifyBridge final : public HubNotify {
 public:
  void OnClientsActiveChanged(bool anyActive) override;
  void OnRateChanged(ULONG sequence, ULONG rate) override;
  DeviceContext* context;
};

class DeviceContext final : public DeviceLifetime {
 public:
  // Only the state of a new device: Create builds the rest.
  DeviceContext(_KSDEVICE* ksDevice, PDEVICE_OBJECT functionalDeviceObject)
      : device(ksDevice),
        functionalDevice(functionalDeviceObject),
        previousState(DeviceStateAdded),
        state(DeviceStateAdded),
        openFilterCount(0),
        rebuildPending(0),
        controlFilters(nullptr),
        waveFilters(nullptr),
        midiFilters(nullptr),
        hardwareId(nullptr),
        hardwareIdPrefix(nullptr),
        osVersion(OS_VERSION_UNKNOWN),
        filters(nullptr),
        model(nullptr),
        hub(nullptr),
        midiHub(nullptr),
        waveFilterLock(0),
        midiFilterLock(0),
        controlFilterLock(0),
        pendingPowerWork(0),
        powerQueueLock(0),
        powerQueueHead(nullptr),
        powerQueueTail(nullptr),
        powerWorkItem(nullptr) {
    deviceNotify.context = this;
    hubNotify.context = this;
    KeInitializeMutex(&powerMutex, 0);
  }
  // Passive level. Builds the context of a new device whose filters `filters` publishes, registers it in
  // the device's object bag and runs Initialize. STATUS_INSUFFICIENT_RESOURCES without pool; the bag's
  // status when that fails.
  static NTSTATUS Create(_KSDEVICE* device, DeviceFilters* filters);
  // The object bag's free callback: destroys and frees the context.
  static VOID Free(PVOID context);

  // The context of a device, or null.
  static DeviceContext* FromDevice(_KSDEVICE* device);

  // PnP dispatch, passive level unless said otherwise.
  NTSTATUS Start();
  VOID QueryStop();
  VOID CancelStop();
  VOID Stop();
  VOID QueryRemove();
  VOID CancelRemove();
  NTSTATUS Remove();
  // Any level; at raised level only the state is recorded.
  VOID SurpriseRemoval();
  // Any level; deferred to a work item when not at passive level or when earlier power work is pending.
  VOID SetPower(ULONG transition);

  // The current PnP state and the one before the last transition. Readable at any level.
  LONG State() const { return ReadAcquire(&state); }
  LONG PreviousState() const { return ReadAcquire(&previousState); }
  // The device's removal has reached the driver: its engine is closed, and answers as if nothing were wrong.
  bool IsPulledOut() const {
    const LONG now = State();
    return now == DeviceStateSurpriseRemoved || now == DeviceStateSurpriseStopped || now == DeviceStateRemoved;
  }
  // DeviceLifetime.
  bool IsStarted() const override { return State() == DeviceStateStarted; }
  bool AcquireLifetime() override;
  VOID ReleaseLifetime() override;
  // The device's functional device object (work items are allocated on it).
  PDEVICE_OBJECT FunctionalDevice() const override { return functionalDevice; }
  PIO_REMOVE_LOCK RemoveLock() override { return &removeLock; }

  // Registry (passive level).
  NTSTATUS ReadCaptureDelay(ULONG* delay);
  // Passive level, after a start: why it was refused, in the device's hardware key (kDeviceValueStartFailure),
  // or no such value after a start that succeeded or failed without a reason.
  VOID RecordStartFailure(NTSTATUS status);
  NTSTATUS WriteCaptureDelay(ULONG delay);
  NTSTATUS RegisterPinNames();
  // Any level: deferred to a work item above passive level.
  NTSTATUS SyncEndpointFormats(ULONG rate);

  // Open control filters, maintained by the control filter's create and close (passive level). Add answers
  // false when no list node could be allocated: the filter then gets no events and no notifications.
  bool AddControlFilter(_KSFILTER* filter);
  VOID RemoveControlFilter(_KSFILTER* filter);

  // What the model and the hub report (through the bridges).
  VOID NotifyControlChanged();
  VOID OnAudioConfigurationChanged();
  VOID NotifyDeviceOpened();
  VOID OnClientsActiveChanged(bool anyActive);
  VOID OnRateChanged(ULONG rate);
  // Any level. While no client streams, the hub selects the driver-wide requested rate when the device lists
  // it (the device takes it from the engine's work item); true when that rate is now the ring's.
  bool SelectRequestedRate();

  DeviceNotifyBridge deviceNotify;
  HubNotifyBridge hubNotify;
  _KSDEVICE* device;
  PDEVICE_OBJECT functionalDevice;  // the device's, kept here for work items
  IO_REMOVE_LOCK removeLock;
  volatile LONG previousState;
  volatile LONG state;
  volatile LONG openFilterCount;  // open filters of any kind
  volatile LONG rebuildPending;   // a wave-factory rebuild is queued or running
  FilterListNode* controlFilters;  // guarded by controlFilterLock
  FilterListNode* waveFilters;     // guarded by waveFilterLock
  FilterListNode* midiFilters;     // guarded by midiFilterLock
  PWCHAR hardwareId;
  PWCHAR hardwareIdPrefix;  // at most HARDWARE_ID_PREFIX_CHARS characters
  ULONG osVersion;          // OS_VERSION_UNKNOWN until first asked
  DeviceFilters* filters;  // the kernel-streaming side that publishes the device's filters
  HardwareModel* model;
  StreamHub* hub;
  MidiHub* midiHub;
  KSPIN_LOCK waveFilterLock;
  KSPIN_LOCK midiFilterLock;
  // Close frees list nodes while events and notifications walk the list from work items, property handlers
  // and DPCs: the list is walked and changed only under this lock.
  KSPIN_LOCK controlFilterLock;
  volatile LONG pendingPowerWork;  // power transitions queued and not yet applied
  KMUTEX powerMutex;
  // Transitions that could not be applied inline wait here, oldest first, and one work item at a time
  // applies them: with several system worker threads, a work item per transition would let a power-up
  // overtake the power-down queued before it. powerWorkItem is the running work item, or null.
  KSPIN_LOCK powerQueueLock;
  QueuedPowerTransition* powerQueueHead;
  QueuedPowerTransition* powerQueueTail;
  PIO_WORKITEM powerWorkItem;

 private:
  ~DeviceContext();
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  VOID Initialize();
  VOID ReadHardwareId();
  VOID SetState(LONG newState);
  VOID CloseModelForSurpriseRemoval();
  VOID RestoreControlFilter();
  // Passive level: prepares and opens the model, and has the opened device take the requested rate.
  NTSTATUS OpenModel();
  VOID ApplyPowerState(ULONG transition);
  QueuedPowerTransition* NextPowerTransition();
  static IO_WORKITEM_ROUTINE PowerWorkItem;
  static IO_WORKITEM_ROUTINE EndpointFormatWorkItem;
  NTSTATUS SyncEndpointFormatsAtPassive(ULONG rate);
  VOID SyncEndpointRoot(PCWSTR root, ULONG rate, _UNICODE_STRING* keyPath, _UNICODE_STRING* deviceName,
                        PVOID formats[2], NTSTATUS* lastEnumeration);

};

// Queries other parts of the driver use.
// The model exists and reports itself started.
bool DeviceIsHardwareReady(DeviceContext* context);
// A reference of the device's remove lock (null tag); true only when it was granted. Up to DISPATCH_LEVEL.
inline bool AcquireRemoveLock(DeviceContext* context) {
  return IoAcquireRemoveLockEx(&context->removeLock, nullptr, "", 1, sizeof(IO_REMOVE_LOCK)) == STATUS_SUCCESS;
}
inline VOID ReleaseRemoveLock(DeviceContext* context) {
  IoReleaseRemoveLockEx(&context->removeLock, nullptr, sizeof(IO_REMOVE_LOCK));
}
inline bool DeviceContext::AcquireLifetime() { return AcquireRemoveLock(this); }
inline VOID DeviceContext::ReleaseLifetime() { ReleaseRemoveLock(this); }
// Sets the notification event of every open control filter that registered one. Up to DISPATCH_LEVEL.
VOID SignalNotifyEvents(DeviceContext* context);
// Generates the events of `eventSet` on every open control filter. Up to DISPATCH_LEVEL.
VOID FireControlEvent(DeviceContext* context, const GUID& eventSet);
bool AnyAsioExchangeRunning(DeviceContext* context);
bool AnyWavePinBusy(DeviceContext* context);
bool AnyMidiPinBusy(DeviceContext* context);
bool IsStreamingBusy(DeviceContext* context);
// The running system's NTDDI version, cached in the context.
ULONG GetOsVersion(DeviceContext* context);
