/*
 * Bridges a control-filter handle to the MIDI hub: property requests decoded by MidiPortsRequest
 * open hub clients per port, read input into locked caller buffers and submit caller buffers as
 * output. A mutex serializes the requests, and most first call Refresh, which closes every port
 * once the hub has reported a new configuration and then fetches the current one. lock_ guards the
 * port tables, write slots and notify event against the hub's callbacks at DISPATCH_LEVEL. A READ
 * is answered at once or pends on its port's cancelable queue until OnInputAvailable; written
 * buffers stay locked in write slots until OnOutputDone hands them back with their first byte
 * inverted and the notify event set.
 */
#include "MidiPortBridge.h"

#include <string.h>

#include <ControlFilterRecords.h>

#include "DeviceContext.h"
#include "MidiHub.h"
#include "MutexHold.h"
#include "QpcTime.h"
#include "QueuedSpinLock.h"

namespace {

// Where a pending READ keeps what it needs (slot 3 holds the queue's lock).
constexpr ULONG kReadContextMdl = 0;
constexpr ULONG kReadContextSize = 1;

// Describes and locks a caller's buffer; null when it cannot be probed.
PMDL LockUserBuffer(PVOID buffer, ULONG length, LOCK_OPERATION operation) {
  PMDL mdl = IoAllocateMdl(buffer, length, FALSE, FALSE, nullptr);
  if (mdl == nullptr) return nullptr;
  bool locked = false;
  // Probing for UserMode raises on a bad address; the exception is caught and the MDL freed, so
  // the caller only sees null.
  SEH_TRY {
    MmProbeAndLockPages(mdl, UserMode, operation);
    locked = true;
  }
  SEH_EXCEPT(EXCEPTION_EXECUTE_HANDLER) {}
  if (!locked) {
    IoFreeMdl(mdl);
    return nullptr;
  }
  return mdl;
}

// Undoes LockUserBuffer; the MDL must be one it locked.
VOID UnlockAndFree(PMDL mdl) {
  MmUnlockPages(mdl);
  IoFreeMdl(mdl);
}

}  // namespace

MidiPortBridge::MidiPortBridge(DeviceContext* device)
    : device_(device),
      inputPorts_{},
      outputPorts_{},
      readQueueLocks_{},
      writeSlots_{},
      notifyHandle_(0),
      notifyEvent_(nullptr),
      configuration_{},
      stale_(0),
      lock_(0) {
  // Each port's READ queue and its lock exist before any request can pend on them.
  for (ULONG port = 0; port < kMaxPorts; ++port) {
    InitializeListHead(&readQueues_[port]);
    KeInitializeSpinLock(&readQueueLocks_[port]);
  }
  // 0xFFFFFFFF marks that no configuration has been fetched; Refresh fetches only then.
  configuration_.sequence = 0xFFFFFFFF;
  KeInitializeSpinLock(&lock_);
  KeInitializeMutex(&mutex_, 0);
}

MidiPortBridge::~MidiPortBridge() {
  // Closing takes the mutex and destroys the hub clients: a pending READ completes with no result
  // and any write buffer still held comes back inverted.
  CloseAll();
  // The ports this handle held are free again: every open control filter learns of it as of any change.
  if (device_ != nullptr) FireControlEvent(device_, KSPROPSETID_DriverControl);
  ReleaseNotifyEvent();
}

MidiHub* MidiPortBridge::Hub() const { return device_ != nullptr ? device_->midiHub : nullptr; }

// ---- configuration and ports ----

VOID MidiPortBridge::Refresh() {
  kernel::AssertHeld(&mutex_);
  // The hub reports a new configuration with its client-list lock held, where no client can be destroyed:
  // the ports of the old one are closed here, by the next request.
  if (InterlockedExchange(&stale_, 0) != 0) {
    for (ULONG port = 0; port < kMaxPorts; ++port) CloseInput(port);
    for (ULONG port = 0; port < kMaxPorts; ++port) CloseOutput(port);
    QueuedSpinLock lock(&lock_);
    // Under lock_ because OnConfigurationChanged compares against this sequence at DISPATCH_LEVEL.
    configuration_.sequence = 0xFFFFFFFF;
  }
  MidiHub* hub = Hub();
  if (configuration_.sequence != 0xFFFFFFFF || hub == nullptr) return;
  // Fetched outside lock_; only the copy into configuration_ is made under it.
  MidiConfiguration configuration;
  hub->GetConfiguration(&configuration);
  QueuedSpinLock lock(&lock_);
  configuration_ = configuration;
}

// Ports are the entries whose id is negative, counted up to kMaxPorts: ids {-1, 3, -1} give 2
// ports.
ULONG MidiPortBridge::CountPorts(Direction direction) const {
  const ULONG entries = direction == Input ? configuration_.inputCount : configuration_.outputCount;
  const LONG* ids = direction == Input ? configuration_.inputIds : configuration_.outputIds;
  ULONG count = 0;
  for (ULONG i = 0; i < entries && ids != nullptr && count < kMaxPorts; ++i) {
    if (ids[i] < 0) ++count;
  }
  return count;
}

// Maps a port number to its entry in the hub's list by counting negative ids: with ids {-1, 3,
// -1}, port 1 is entry 2 and port 2 gives -1.
LONG MidiPortBridge::ListIndex(Direction direction, ULONG port) const {
  const ULONG entries = direction == Input ? configuration_.inputCount : configuration_.outputCount;
  const LONG* ids = direction == Input ? configuration_.inputIds : configuration_.outputIds;
  ULONG seen = 0;
  for (ULONG i = 0; i < entries && ids != nullptr; ++i) {
    if (ids[i] >= 0) continue;
    if (seen++ == port) return static_cast<LONG>(i);
  }
  return -1;
}

ULONG MidiPortBridge::GetPortCount(Direction direction) {
  MutexHold serial(&mutex_);
  Refresh();
  return CountPorts(direction);
}

NTSTATUS MidiPortBridge::OpenPort(Direction direction, ULONG port) {
  MutexHold serial(&mutex_);
  Refresh();
  MidiHub* hub = Hub();
  // These checks keep ListIndex from answering -1 below, so the cast yields a real entry.
  if (port >= kMaxPorts || port >= CountPorts(direction) || hub == nullptr) return STATUS_UNSUCCESSFUL;
  const ULONG index = static_cast<ULONG>(ListIndex(direction, port));
  if (direction == Output) {
    // One client per port: opening an open port fails instead of replacing its client.
    if (outputPorts_[port] != nullptr) return STATUS_UNSUCCESSFUL;
    MidiOutputClient* client = hub->CreateOutputClient(this, index);
    if (client == nullptr) return STATUS_UNSUCCESSFUL;
    QueuedSpinLock lock(&lock_);
    outputPorts_[port] = client;
    return STATUS_SUCCESS;
  }
  if (inputPorts_[port] != nullptr) return STATUS_UNSUCCESSFUL;
  MidiInputClient* client = hub->CreateInputClient(this, index);
  if (client == nullptr) return STATUS_UNSUCCESSFUL;
  {
    QueuedSpinLock lock(&lock_);
    inputPorts_[port] = client;
  }
  // Activated only once it is in inputPorts_, so input it announces finds its port through
  // InputPortOf.
  hub->SetClientActive(client, true);
  return STATUS_SUCCESS;
}

NTSTATUS MidiPortBridge::ClosePort(Direction direction, ULONG port) {
  MutexHold serial(&mutex_);
  // No Refresh here; an out-of-range or already closed port still answers success.
  if (port < kMaxPorts) {
    if (direction == Output) {
      CloseOutput(port);
    } else {
      CloseInput(port);
    }
  }
  return STATUS_SUCCESS;
}

VOID MidiPortBridge::CloseAll() {
  MutexHold serial(&mutex_);
  for (ULONG port = 0; port < kMaxPorts; ++port) CloseInput(port);
  for (ULONG port = 0; port < kMaxPorts; ++port) CloseOutput(port);
}

VOID MidiPortBridge::CloseInput(ULONG port) {
  MidiInputClient* client = inputPorts_[port];
  if (client == nullptr) return;
  // The client is destroyed before its READ completes, so no later input can serve it; with a null
  // client the READ completes with no result bytes.
  if (MidiHub* hub = Hub()) hub->DestroyInputClient(client);
  CompletePendingRead(port, nullptr);
  QueuedSpinLock lock(&lock_);
  inputPorts_[port] = nullptr;
}

VOID MidiPortBridge::CloseOutput(ULONG port) {
  MidiOutputClient* client = outputPorts_[port];
  if (client == nullptr) return;
  // The hub hands back every buffer it still holds (OnOutputDone) before this returns; the port must still
  // know its client meanwhile. Whatever is left was never queued or the device is gone.
  if (MidiHub* hub = Hub()) hub->DestroyOutputClient(client);
  QueuedSpinLock lock(&lock_);
  outputPorts_[port] = nullptr;
  // Slots the hub did not hand back are finished as taken, their first byte inverted as if sent;
  // FinishSlot runs under lock_ here as in Write and OnOutputDone.
  for (WriteSlot& slot : writeSlots_[port]) {
    if (slot.mdl != nullptr) FinishSlot(&slot, true);
  }
}

ULONG MidiPortBridge::OpenMask(Direction direction) {
  MutexHold serial(&mutex_);
  Refresh();
  ULONG mask = 0;
  for (ULONG port = 0; port < kMaxPorts; ++port) {
    const bool open = direction == Input ? inputPorts_[port] != nullptr : outputPorts_[port] != nullptr;
    // Bit n stands for port n, so kMaxPorts may not exceed 32 for this shift.
    if (open) mask |= 1u << port;
  }
  return mask;
}

ULONG MidiPortBridge::PendingInputMask() {
  MutexHold serial(&mutex_);
  Refresh();
  ULONG mask = 0;
  for (ULONG port = 0; port < kMaxPorts; ++port) {
    // A port's bit is set when its ring holds unread input.
    if (inputPorts_[port] != nullptr && MidiRingHasData(&inputPorts_[port]->ring)) mask |= 1u << port;
  }
  return mask;
}

// ---- the notification event ----

NTSTATUS MidiPortBridge::SetNotifyEvent(ULONG64 handle) {
  MutexHold serial(&mutex_);
  // Only the first nonzero handle registers; later ones are ignored until ReleaseNotifyEvent, and
  // zero always is.
  if (notifyHandle_ != 0 || handle == 0) return STATUS_SUCCESS;
  PVOID object = nullptr;
  // Referencing for UserMode checks the caller's handle and its EVENT_MODIFY_STATE access; the
  // reference is held until ReleaseNotifyEvent.
  if (!NT_SUCCESS(ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(handle), EVENT_MODIFY_STATE,
                                            *ExEventObjectType, UserMode, &object, nullptr))) {
    return STATUS_SUCCESS;  // not registered: a later request may try again
  }
  QueuedSpinLock lock(&lock_);
  notifyHandle_ = handle;
  notifyEvent_ = static_cast<PKEVENT>(object);
  return STATUS_SUCCESS;
}

VOID MidiPortBridge::ReleaseNotifyEvent() {
  MutexHold serial(&mutex_);
  PKEVENT event;
  {
    QueuedSpinLock lock(&lock_);
    event = notifyEvent_;
    notifyEvent_ = nullptr;
    notifyHandle_ = 0;
  }
  // Dereferenced after lock_ is released, once the bridge no longer points at the event.
  if (event != nullptr) ObDereferenceObject(event);
}

VOID MidiPortBridge::SignalEvent() {
  // Setting under lock_ keeps ReleaseNotifyEvent from dropping the reference while the event is
  // set.
  QueuedSpinLock lock(&lock_);
  if (notifyEvent_ != nullptr) KeSetEvent(notifyEvent_, IO_SOUND_INCREMENT, FALSE);
}

// ---- reading ----

NTSTATUS MidiPortBridge::Read(PIRP irp, ULONG port, PVOID buffer, ULONG size, ReadResult* result) {
  MutexHold serial(&mutex_);
  Refresh();
  if (port >= kMaxPorts || inputPorts_[port] == nullptr || buffer == nullptr || size == 0) return STATUS_UNSUCCESSFUL;
  {
    QueuedSpinLock queue(&readQueueLocks_[port]);
    // At most one READ waits per port; another fails while one is pending.
    if (!IsListEmpty(&readQueues_[port])) return STATUS_UNSUCCESSFUL;
  }
  result->count = 0;
  // The cap bounds how much caller memory one READ locks.
  if (size > kMaxRead) size = kMaxRead;
  PMDL mdl = LockUserBuffer(buffer, size, IoWriteAccess);
  if (mdl == nullptr) return STATUS_UNSUCCESSFUL;

  MidiInputClient* client = inputPorts_[port];
  // With input already in the ring the READ is answered now; result->count stays 0 when mapping
  // fails or nothing was read, and the buffer is unlocked either way.
  if (MidiRingHasData(&client->ring)) {
    if (auto* target = static_cast<UCHAR*>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority))) {
      ULONGLONG time;
      bool isShort;
      const LONG read = MidiPortRead(client, &time, target, size, &isShort);
      if (read > 0) {
        result->time = time;
        result->count = static_cast<ULONG>(read);
        result->isShort = isShort ? 1 : 0;
      }
    }
    UnlockAndFree(mdl);
    return STATUS_SUCCESS;
  }

  // The MDL and size travel in the IRP, so whoever completes or cancels it can reach the buffer.
  irp->Tail.Overlay.DriverContext[kReadContextMdl] = mdl;
  irp->Tail.Overlay.DriverContext[kReadContextSize] = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(size));
  // Marked pending before it is queued, since it may be completed as soon as it is on the queue.
  IoMarkIrpPending(irp);
  KsAddIrpToCancelableQueue(&readQueues_[port], &readQueueLocks_[port], irp, KsListEntryTail, CancelRead);
  // Input that arrived since the look at the ring found no READ to serve, and will not announce itself again.
  if (MidiRingHasData(&client->ring)) CompletePendingRead(port, client);
  return STATUS_PENDING;
}

VOID MidiPortBridge::ReleaseReadBuffer(PIRP irp) {
  UnlockAndFree(static_cast<PMDL>(irp->Tail.Overlay.DriverContext[kReadContextMdl]));
  irp->Tail.Overlay.DriverContext[kReadContextMdl] = nullptr;
}

VOID MidiPortBridge::CompletePendingRead(ULONG port, MidiInputClient* client) {
  // Takes the head READ with its cancel routine cleared, so it can no longer be cancelled; null
  // when none waits.
  PIRP irp = KsRemoveIrpFromCancelableQueue(&readQueues_[port], &readQueueLocks_[port], KsListEntryHead,
                                            KsAcquireAndRemove);
  if (irp == nullptr) return;
  irp->IoStatus.Information = 0;
  if (client != nullptr) {
    auto* mdl = static_cast<PMDL>(irp->Tail.Overlay.DriverContext[kReadContextMdl]);
    const auto size = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(irp->Tail.Overlay.DriverContext[kReadContextSize]));
    ReadResult result = {};
    if (auto* target = static_cast<UCHAR*>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority))) {
      ULONGLONG time;
      bool isShort;
      const LONG read = MidiPortRead(client, &time, target, size, &isShort);
      if (read > 0) result = {time, static_cast<ULONG>(read), isShort ? 1u : 0u};
    }
    // The data went into the locked caller buffer; the ReadResult goes to the request's system
    // buffer, zeroed when nothing was read.
    memcpy(irp->AssociatedIrp.SystemBuffer, &result, sizeof(result));
    irp->IoStatus.Information = sizeof(result);
  }
  // The buffer is released whether or not a client was given.
  ReleaseReadBuffer(irp);
  irp->IoStatus.Status = STATUS_SUCCESS;
  KsCompletePendingRequest(irp);
}

VOID MidiPortBridge::CancelRead(PDEVICE_OBJECT device, PIRP irp) {
  // Whoever takes a READ off its queue owns its buffer; a cancelled one is nobody else's.
  ReleaseReadBuffer(irp);
  // KsCancelRoutine takes the IRP off its queue and completes it as cancelled.
  KsCancelRoutine(device, irp);
}

LONG MidiPortBridge::InputPortOf(const MidiInputClient* client) {
  // Searched under lock_ because the hub calls in at DISPATCH_LEVEL without the mutex; -1 when no
  // port holds the client.
  QueuedSpinLock lock(&lock_);
  for (ULONG port = 0; port < kMaxPorts; ++port) {
    if (inputPorts_[port] == client) return static_cast<LONG>(port);
  }
  return -1;
}

LONG MidiPortBridge::OfferMessage(MidiInputClient*, ULONGLONG, const UCHAR*, ULONG, bool) {
  return 1;  // everything goes through the port ring
}

VOID MidiPortBridge::OnInputAvailable(MidiInputClient* client) {
  // DISPATCH_LEVEL, hub's client-list lock held.
  if (client == nullptr || !MidiRingHasData(&client->ring)) return;
  // The event is set before any READ is served, even when no port holds the client.
  SignalEvent();
  const LONG port = InputPortOf(client);
  if (port >= 0) CompletePendingRead(static_cast<ULONG>(port), client);
}

ULONG MidiPortBridge::OnConfigurationChanged(MidiInputClient*, ULONG sequence) {
  // DISPATCH_LEVEL, hub's client-list lock held: the ports close with the next request.
  QueuedSpinLock lock(&lock_);
  // Any sequence other than the fetched one marks the ports stale; Refresh acts on it with the
  // next request.
  if (sequence != configuration_.sequence) InterlockedExchange(&stale_, 1);
  return configuration_.sequence;
}

ULONG MidiPortBridge::OnConfigurationChanged(MidiOutputClient*, ULONG sequence) {
  // Output clients take the same path; neither overload uses its client argument.
  return OnConfigurationChanged(static_cast<MidiInputClient*>(nullptr), sequence);
}

// ---- writing ----

VOID MidiPortBridge::FinishSlot(WriteSlot* slot, bool taken) {
  // The caller learns that its buffer is its own again by its first byte, inverted.
  if (taken) slot->address[0] = static_cast<UCHAR>(~slot->address[0]);
  UnlockAndFree(slot->mdl);
  slot->mdl = nullptr;
  slot->address = nullptr;
}

NTSTATUS MidiPortBridge::Write(ULONG port, PVOID buffer, ULONG count) {
  MutexHold serial(&mutex_);
  Refresh();
  MidiHub* hub = Hub();
  if (port >= kMaxPorts || outputPorts_[port] == nullptr || hub == nullptr) return STATUS_UNSUCCESSFUL;
  WriteSlot* slot = nullptr;
  {
    QueuedSpinLock lock(&lock_);
    // Slots are searched from the last down; none free means every slot still holds a buffer, and
    // the write fails.
    for (ULONG i = kWriteSlots; i-- > 0;) {
      if (writeSlots_[port][i].mdl == nullptr) {
        slot = &writeSlots_[port][i];
        break;
      }
    }
  }
  if (slot == nullptr) return STATUS_UNSUCCESSFUL;
  // Checked after the slot search, so a zero-byte write still fails when every slot is full.
  if (count == 0) return STATUS_SUCCESS;  // nothing to send and no byte to invert
  // The due time is taken before the buffer is locked.
  const ULONGLONG time = QpcNow100ns();
  // IoModifyAccess because the first byte is later inverted in place.
  PMDL mdl = LockUserBuffer(buffer, count, IoModifyAccess);
  if (mdl == nullptr) return STATUS_UNSUCCESSFUL;
  auto* address = static_cast<PUCHAR>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority));
  if (address == nullptr) {
    UnlockAndFree(mdl);
    return STATUS_UNSUCCESSFUL;
  }
  {
    // Before the hub sees the buffer: the tick may finish it at once.
    QueuedSpinLock lock(&lock_);
    slot->mdl = mdl;
    slot->address = address;
  }
  MidiOutputClient* client = outputPorts_[port];
  // The submission travels in the client's fields; the mutex keeps another Write from overwriting
  // them before SubmitOutput reads them.
  client->time = static_cast<LONGLONG>(time);
  client->buffer = address;
  client->count = count;
  const LONG answer = hub->SubmitOutput(client);
  // 1: the hub keeps the buffer and OnOutputDone finishes the slot later.
  if (answer == 1) return STATUS_SUCCESS;
  // A refusal (out of pool, a configuration gone) took nothing of the buffer: the write fails and the
  // buffer comes back as it was given, never reported as sent.
  QueuedSpinLock lock(&lock_);
  // The slot is finished only if it still holds this MDL. On 0 the caller may reuse the buffer at
  // once, so it is inverted as sent and the write succeeds; a negative answer leaves the bytes as
  // given.
  if (slot->mdl == mdl) FinishSlot(slot, answer >= 0);
  return answer >= 0 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

VOID MidiPortBridge::OnOutputDone(MidiOutputClient* client, const UCHAR* buffer) {
  // DISPATCH_LEVEL, an endpoint port lock held.
  bool finished = false;
  {
    QueuedSpinLock lock(&lock_);
    // Matched by client and by system address, so a buffer is found only on the port that
    // submitted it.
    for (ULONG port = 0; port < kMaxPorts && !finished; ++port) {
      if (outputPorts_[port] != client) continue;
      for (ULONG i = kWriteSlots; i-- > 0;) {
        WriteSlot& slot = writeSlots_[port][i];
        if (slot.mdl != nullptr && slot.address == buffer) {
          FinishSlot(&slot, true);
          finished = true;
          break;
        }
      }
    }
  }
  // Signalled after lock_ is released, since SignalEvent takes lock_ itself.
  if (finished) SignalEvent();
}

// ---- property requests ----

namespace {

// Minimum request and data sizes of the items, by id.
struct ItemSizes {
  ULONG request;
  ULONG data;
};
// Item 12's request minimum of 48 covers the port, pointer and size read at offsets 24, 32 and 40;
// item 13's data minimum of 24 covers its fields at 0, 8 and 16.
constexpr ItemSizes kItemSizes[] = {
    {24, 4}, {24, 4}, {24, 8}, {24, 4}, {24, 4}, {24, 4}, {24, 4},
    {24, 4}, {24, 4}, {24, 4}, {24, 4}, {24, 4}, {48, 16}, {24, 24},
};
// Items 3 and 6 to 8 release or close: they work whether or not the device is ready.
constexpr bool kNeedsHardware[] = {true, true, true, false, true, true, false,
                                   false, false, true, true, true, true, true};

// A caller's 64-bit value, or the 4 bytes a 32-bit caller put there: addresses are zero-extended (a
// 32-bit process's addresses may lie above 2 GB), handles sign-extended (as the system widens them).
ULONG64 CallerPointer(PIRP irp, const UCHAR* field) {
  // Reads 4 bytes for a 32-bit caller and 8 otherwise; memcpy allows an unaligned field.
  if (IoIs32bitProcess(irp)) {
    ULONG value;
    memcpy(&value, field, sizeof(value));
    return value;
  }
  ULONG64 value;
  memcpy(&value, field, sizeof(value));
  return value;
}

ULONG64 CallerHandle(PIRP irp, const UCHAR* field) {
  if (IoIs32bitProcess(irp)) {
    LONG value;
    memcpy(&value, field, sizeof(value));
    // Sign extension: a 32-bit value 0xFFFFFFFC becomes 0xFFFFFFFFFFFFFFFC.
    return static_cast<ULONG64>(static_cast<LONG64>(value));
  }
  ULONG64 value;
  memcpy(&value, field, sizeof(value));
  return value;
}

// Reads a possibly unaligned 32-bit field.
ULONG U32(const UCHAR* field) {
  ULONG value;
  memcpy(&value, field, sizeof(value));
  return value;
}

}  // namespace

NTSTATUS MidiPortsRequest(MidiPortBridge* bridge, bool hardwareReady, PIRP irp, PKSIDENTIFIER request, PVOID data) {
  const ULONG id = request->Id;
  const bool get = (request->Flags & KSPROPERTY_TYPE_GET) != 0;
  const auto& parameters = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
  // An unknown id, a short request or data buffer, or no data is refused before the hardware
  // check.
  if (id >= SIZEOF_ARRAY(kItemSizes) || parameters.InputBufferLength < kItemSizes[id].request ||
      parameters.OutputBufferLength < kItemSizes[id].data || data == nullptr) {
    return STATUS_INVALID_PARAMETER;
  }
  if (kNeedsHardware[id] && !hardwareReady) return STATUS_UNSUCCESSFUL;
  auto* bytes = static_cast<UCHAR*>(data);
  // Each value answered is one ULONG, and Information reports its 4 bytes.
  auto answer = [&](ULONG value) {
    memcpy(bytes, &value, sizeof(value));
    irp->IoStatus.Information = sizeof(value);
    return STATUS_SUCCESS;
  };
  switch (id) {
    case 0:
      // Gets answer values and sets act; an item asked in the other direction fails as an invalid
      // request.
      return get ? answer(bridge->GetPortCount(MidiPortBridge::Output)) : STATUS_INVALID_DEVICE_REQUEST;
    case 1:
      return get ? answer(bridge->GetPortCount(MidiPortBridge::Input)) : STATUS_INVALID_DEVICE_REQUEST;
    case 2:
      return get ? STATUS_INVALID_DEVICE_REQUEST : bridge->SetNotifyEvent(CallerHandle(irp, bytes));
    case 3:
      if (get) return STATUS_INVALID_DEVICE_REQUEST;
      bridge->ReleaseNotifyEvent();
      return STATUS_SUCCESS;
    case 4:
    case 5:
      if (get) return STATUS_INVALID_DEVICE_REQUEST;
      return bridge->OpenPort(id == 4 ? MidiPortBridge::Output : MidiPortBridge::Input, U32(bytes));
    case 6:
    case 7:
      if (get) return STATUS_INVALID_DEVICE_REQUEST;
      return bridge->ClosePort(id == 6 ? MidiPortBridge::Output : MidiPortBridge::Input, U32(bytes));
    case 8:
      if (get) return STATUS_INVALID_DEVICE_REQUEST;
      bridge->CloseAll();
      return STATUS_SUCCESS;
    case 9:
    case 10:
      if (!get) return STATUS_INVALID_DEVICE_REQUEST;
      return answer(bridge->OpenMask(id == 9 ? MidiPortBridge::Output : MidiPortBridge::Input));
    case 11:
      return get ? answer(bridge->PendingInputMask()) : STATUS_INVALID_DEVICE_REQUEST;
    case 12: {
      if (!get) return STATUS_INVALID_DEVICE_REQUEST;
      const auto* record = reinterpret_cast<const UCHAR*>(request);
      MidiPortBridge::ReadResult result = {};
      // The port, buffer and size come from the request record past its 24-byte identifier, not
      // from the data buffer.
      const NTSTATUS status = bridge->Read(irp, U32(record + 24),
                                           reinterpret_cast<PVOID>(CallerPointer(irp, record + 32)),
                                           U32(record + 40), &result);
      // A pended READ writes nothing now; its ReadResult reaches the system buffer when
      // CompletePendingRead finishes it.
      if (status == STATUS_SUCCESS) {
        memcpy(bytes, &result, sizeof(result));
        irp->IoStatus.Information = sizeof(result);
      }
      return status;
    }
    case 13:
      if (get) return STATUS_INVALID_DEVICE_REQUEST;
      // Port, buffer pointer and byte count sit at offsets 0, 8 and 16 of the data; the pointer is
      // widened by the caller's bitness.
      return bridge->Write(U32(bytes), reinterpret_cast<PVOID>(CallerPointer(irp, bytes + 8)), U32(bytes + 16));
    default:
      return STATUS_INVALID_DEVICE_REQUEST;
  }
}
