/*
 * Keeps the events enabled on one object as KSEVENT_ENTRY records on a spin-locked list. Enable
 * checks the client's KSEVENT against the object's automation table, references the event named by
 * the client's KSEVENTDATA, builds an entry, runs the item's AddHandler and queues the entry.
 * Generate sets matching events and drops one-shot entries; Disable and FreeAll remove entries by
 * file and KSEVENTDATA. Entries leave the list under the lock but are freed after it is released,
 * where the item's RemoveHandler runs and the event reference is dropped.
 */
#include "EventList.h"

#include <km/ObjectManager.h>

#include <cstring>

#include "Automation.h"
#include "PoolTags.h"

namespace ks {
namespace {

// KSEVENTDATA as a 32-bit process lays it out: the handle is 4 bytes at byte 4.
constexpr ULONG kEventData32Size = 16;
constexpr ULONG kEventData32HandleOffset = 4;

// The handle a client's KSEVENTDATA names, widened from a 32-bit caller's 4 bytes by sign extension.
HANDLE EventHandleOf(const UCHAR* eventData, bool thirtyTwoBit) {
  if (!thirtyTwoBit) {
    HANDLE handle;
    std::memcpy(&handle, eventData + offsetof(KSEVENTDATA, EventHandle.Event), sizeof(handle));
    return handle;
  }
  LONG narrow;
  std::memcpy(&narrow, eventData + kEventData32HandleOffset, sizeof(narrow));
  // Sign extension, e.g. 0xFFFFFFFE from a 32-bit caller becomes 0xFFFFFFFFFFFFFFFE, while a
  // non-negative value keeps its bits.
  return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(narrow));
}

}  // namespace

EventList::EventList() {
  KeInitializeSpinLock(&lock_);
  InitializeListHead(&entries_);
}

EventList::~EventList() { FreeAll(); }

NTSTATUS EventList::Enable(PIRP irp, const KSAUTOMATION_TABLE* table) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const auto& parameters = stack->Parameters.DeviceIoControl;
  if (parameters.InputBufferLength < sizeof(KSEVENT) || !parameters.Type3InputBuffer) return STATUS_INVALID_BUFFER_SIZE;
  KSEVENT request;
  // Copied once, so the flag checks and the lookup read the same values.
  std::memcpy(&request, parameters.Type3InputBuffer, sizeof(request));
  // At least one of ENABLE or ONESHOT must be set, and topology events are refused here.
  if (!(request.Flags & (KSEVENT_TYPE_ENABLE | KSEVENT_TYPE_ONESHOT)) || (request.Flags & KSEVENT_TYPE_TOPOLOGY)) {
    return STATUS_INVALID_PARAMETER;
  }
  const KSEVENT_SET* eventSet = nullptr;
  const KSEVENT_ITEM* item = FindEventItem(table, request.Set, request.Id, &eventSet);
  if (!item) return STATUS_NOT_FOUND;

  bool thirtyTwoBit = IoIs32bitProcess(irp);
  // A 32-bit caller needs 16 bytes; others need the item's DataInput or sizeof(KSEVENTDATA),
  // whichever is larger, so a DataInput of 0 still requires sizeof(KSEVENTDATA).
  ULONG least = thirtyTwoBit ? kEventData32Size : (item->DataInput > sizeof(KSEVENTDATA) ? item->DataInput : sizeof(KSEVENTDATA));
  auto* eventData = static_cast<PKSEVENTDATA>(irp->UserBuffer);
  if (parameters.OutputBufferLength < least || !eventData) return STATUS_BUFFER_TOO_SMALL;
  ULONG notificationType;
  std::memcpy(&notificationType, eventData, sizeof(notificationType));
  if (notificationType != KSEVENTF_EVENT_HANDLE) return STATUS_NOT_SUPPORTED;

  PVOID event = nullptr;
  // Referenced with the requestor mode, so a user-mode handle is checked for EVENT_MODIFY_STATE
  // access; the reference lasts until FreeEntry.
  NTSTATUS status = ObReferenceObjectByHandle(EventHandleOf(reinterpret_cast<const UCHAR*>(eventData), thirtyTwoBit),
                                              EVENT_MODIFY_STATE, *ExEventObjectType, irp->RequestorMode, &event,
                                              nullptr);
  if (!NT_SUCCESS(status)) return status;
  // ExtraEntryData bytes follow the KSEVENT_ENTRY for the item's handlers, and the whole block is
  // zeroed.
  SIZE_T bytes = sizeof(KSEVENT_ENTRY) + item->ExtraEntryData;
  auto* entry = static_cast<PKSEVENT_ENTRY>(ExAllocatePoolWithTag(NonPagedPoolNx, bytes, kTagEvent));
  if (!entry) {
    ObDereferenceObject(event);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  std::memset(entry, 0, bytes);
  entry->Object = event;
  entry->EventData = eventData;
  entry->NotificationType = notificationType;
  entry->EventSet = eventSet;
  entry->EventItem = item;
  entry->FileObject = stack->FileObject;
  // Only the ONESHOT bit is kept; when it is set, Generate frees the entry after its first firing.
  entry->Flags = request.Flags & KSEVENT_TYPE_ONESHOT;
  // The AddHandler runs before the entry is on the list, so Generate cannot fire the entry before
  // the handler has accepted it.
  if (item->AddHandler) {
    status = item->AddHandler(irp, eventData, entry);
    if (!NT_SUCCESS(status)) {
      FreeEntry(entry);
      return status;
    }
  }
  KIRQL irql;
  KeAcquireSpinLock(&lock_, &irql);
  InsertTailList(&entries_, &entry->ListEntry);
  KeReleaseSpinLock(&lock_, irql);
  irp->IoStatus.Information = 0;
  return STATUS_SUCCESS;
}

void EventList::FreeEntry(PKSEVENT_ENTRY entry) {
  if (entry->EventItem->RemoveHandler) entry->EventItem->RemoveHandler(entry->FileObject, entry);
  ObDereferenceObject(entry->Object);
  ExFreePoolWithTag(entry, kTagEvent);
}

// A null file or null eventData matches any value, and both null take every entry. Matches move to
// a local list under the lock and are freed after it is released, so RemoveHandler and the
// dereference run outside the spin lock.
void EventList::FreeMatching(PFILE_OBJECT file, PKSEVENTDATA eventData, ULONG* freed) {
  LIST_ENTRY doomed;
  InitializeListHead(&doomed);
  KIRQL irql;
  KeAcquireSpinLock(&lock_, &irql);
  for (PLIST_ENTRY link = entries_.Flink; link != &entries_;) {
    PKSEVENT_ENTRY entry = CONTAINING_RECORD(link, KSEVENT_ENTRY, ListEntry);
    link = link->Flink;
    if (file && entry->FileObject != file) continue;
    if (eventData && entry->EventData != eventData) continue;
    RemoveEntryList(&entry->ListEntry);
    InsertTailList(&doomed, &entry->ListEntry);
  }
  KeReleaseSpinLock(&lock_, irql);
  while (!IsListEmpty(&doomed)) {
    FreeEntry(CONTAINING_RECORD(RemoveHeadList(&doomed), KSEVENT_ENTRY, ListEntry));
    if (freed) ++*freed;
  }
}

NTSTATUS EventList::Disable(PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const auto& parameters = stack->Parameters.DeviceIoControl;
  auto* eventData = static_cast<PKSEVENTDATA>(parameters.Type3InputBuffer);
  // With no KSEVENTDATA, every entry of this file goes, and the result is success even when there
  // were none.
  if (parameters.InputBufferLength == 0 || !eventData) {
    FreeMatching(stack->FileObject, nullptr, nullptr);
    return STATUS_SUCCESS;
  }
  ULONG freed = 0;
  FreeMatching(stack->FileObject, eventData, &freed);
  // With KSEVENTDATA, only entries of this file enabled with that same buffer address go; if none
  // matched, the result is STATUS_UNSUCCESSFUL.
  return freed ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

void EventList::Generate(const GUID* set, ULONG id, PFNKSGENERATEEVENTCALLBACK callback, PVOID callbackContext) {
  LIST_ENTRY fired;
  InitializeListHead(&fired);
  KIRQL irql;
  KeAcquireSpinLock(&lock_, &irql);
  for (PLIST_ENTRY link = entries_.Flink; link != &entries_;) {
    PKSEVENT_ENTRY entry = CONTAINING_RECORD(link, KSEVENT_ENTRY, ListEntry);
    link = link->Flink;
    // A null set matches entries of any set; the id must match, and a callback, if given, may
    // reject an entry.
    if (set && *entry->EventSet->Set != *set) continue;
    if (entry->EventItem->EventId != id) continue;
    if (callback && !callback(callbackContext, entry)) continue;
    KeSetEvent(static_cast<PRKEVENT>(entry->Object), IO_NO_INCREMENT, FALSE);
    // Entries without ONESHOT stay enabled and fire again on the next Generate.
    if (entry->Flags & KSEVENT_TYPE_ONESHOT) {
      RemoveEntryList(&entry->ListEntry);
      InsertTailList(&fired, &entry->ListEntry);
    }
  }
  // The lock is released before the fired one-shot entries are freed below.
  KeReleaseSpinLock(&lock_, irql);
  while (!IsListEmpty(&fired)) FreeEntry(CONTAINING_RECORD(RemoveHeadList(&fired), KSEVENT_ENTRY, ListEntry));
}

void EventList::FreeAll() { FreeMatching(nullptr, nullptr, nullptr); }

}  // namespace ks
