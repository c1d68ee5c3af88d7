/*
 * Owns the lifetime of one control-filter handle's state and guards its notification event. Create
 * builds the object in zeroed non-paged pool with placement new, and Destroy runs the destructor
 * and frees that pool. Register and release are serialised by a mutex and so run at passive level.
 * Only the swap of the event pointer also takes a spin lock, so SignalNotifyEvent, which takes
 * only the spin lock, can run at DISPATCH_LEVEL alongside them. It sees either null or an event
 * that still holds its reference.
 */
#include "ControlFilterContext.h"

#include <cstring>
#include <new>

#include "DeviceContext.h"
#include "PoolTags.h"
#include "QueuedSpinLock.h"

// The pool is zeroed before construction, so every byte, padding included, starts at a known
// value.
ControlFilterContext* ControlFilterContext::Create(PKSFILTER filter, DeviceContext* device) {
  void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(ControlFilterContext), POOL_TAG_OBJECT);
  if (memory == nullptr) return nullptr;
  memset(memory, 0, sizeof(ControlFilterContext));
  return new (memory) ControlFilterContext(filter, device);
}

// Takes only a pointer from Create: the destructor runs first, then the same tagged pool is freed.
VOID ControlFilterContext::Destroy(PVOID context) {
  auto* self = static_cast<ControlFilterContext*>(context);
  self->~ControlFilterContext();
  ExFreePoolWithTag(self, POOL_TAG_OBJECT);
}

ControlFilterContext* ControlFilterContext::FromFilter(PKSFILTER filter) {
  return filter != nullptr ? static_cast<ControlFilterContext*>(filter->Context) : nullptr;
}

// The exchange gets the address of the device's deviceNotify, or null when there is no device; the
// MIDI bridge gets the device as it is.
ControlFilterContext::ControlFilterContext(PKSFILTER owner, DeviceContext* deviceContext)
    : filter(owner),
      device(deviceContext),
      exchange(deviceContext, deviceContext != nullptr ? &deviceContext->deviceNotify : nullptr),
      midiPorts(deviceContext),
      notifyHandle_(nullptr),
      notifyEvent_(nullptr),
      notifyOwner_(nullptr),
      notifyMutex_(),
      notifyLock_(0) {
  KeInitializeMutex(&notifyMutex_, 0);
  KeInitializeSpinLock(&notifyLock_);
}

// Ports are closed and the exchange torn down before the event is released. ReleaseNotifyEvent
// waits on the mutex, so destruction must run at passive level.
ControlFilterContext::~ControlFilterContext() {
  midiPorts.CloseAll();
  exchange.Teardown();
  ReleaseNotifyEvent();
}

// Only the first registration takes effect. The handle and owner are stored before the reference
// is tried, so a failed reference still fills the slot, and later calls return STATUS_UNSUCCESSFUL
// until ReleaseNotifyEvent. With UserMode as the access mode, the handle is checked against the
// caller's own handle table for event type and modify access.
NTSTATUS ControlFilterContext::RegisterNotifyEvent(HANDLE handle, PFILE_OBJECT owner) {
  kernel::AssertIrql(PASSIVE_LEVEL);
  KeWaitForSingleObject(&notifyMutex_, Executive, KernelMode, FALSE, nullptr);
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  if (notifyHandle_ == nullptr) {
    notifyHandle_ = handle;
    notifyOwner_ = owner;
    PVOID event = nullptr;
    status = ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &event, nullptr);
    if (NT_SUCCESS(status)) {
      // The spin lock covers only the publishing store, so the signal path never sees a pointer
      // without its reference.
      QueuedSpinLock lock(&notifyLock_);
      notifyEvent_ = static_cast<PKEVENT>(event);
    }
  }
  KeReleaseMutex(&notifyMutex_, FALSE);
  return status;
}

VOID ControlFilterContext::ReleaseNotifyEvent() {
  kernel::AssertIrql(PASSIVE_LEVEL);
  KeWaitForSingleObject(&notifyMutex_, Executive, KernelMode, FALSE, nullptr);
  PKEVENT event;
  {
    // The pointer is swapped out under the spin lock and dereferenced after the lock is dropped.
    // Once the swap is done, SignalNotifyEvent can no longer reach the event, so dropping the
    // reference cannot race a KeSetEvent.
    QueuedSpinLock lock(&notifyLock_);
    event = notifyEvent_;
    notifyEvent_ = nullptr;
  }
  if (event != nullptr) ObDereferenceObject(event);
  // Clearing the handle frees the slot for a new registration. A second release finds a null event
  // and only clears the fields again.
  notifyHandle_ = nullptr;
  notifyOwner_ = nullptr;
  KeReleaseMutex(&notifyMutex_, FALSE);
}

VOID ControlFilterContext::SignalNotifyEvent() {
  QueuedSpinLock lock(&notifyLock_);
  // Wait is FALSE, which KeSetEvent allows at DISPATCH_LEVEL; the waiter gets the sound priority
  // boost.
  if (notifyEvent_ != nullptr) KeSetEvent(notifyEvent_, IO_SOUND_INCREMENT, FALSE);
}

HANDLE ControlFilterContext::NotifyHandle() {
  // Takes the mutex, so it runs at passive level only. It returns the stored handle even when its
  // reference failed.
  KeWaitForSingleObject(&notifyMutex_, Executive, KernelMode, FALSE, nullptr);
  HANDLE handle = notifyHandle_;
  KeReleaseMutex(&notifyMutex_, FALSE);
  return handle;
}
