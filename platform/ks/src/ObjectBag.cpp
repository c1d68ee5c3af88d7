/*
 * Keeps a bag as a singly linked list of entries, newest first, each an item with an optional free
 * callback. Add and Remove report through the verifier when the caller does not hold the owner's
 * control mutex; FreeAll, run by the destructor and by owners before deletion, makes no such
 * check. An item without a callback is freed with ExFreePool.
 */
#include "ObjectBag.h"

#include <km/Verifier.h>

#include "ControlMutex.h"
#include "PoolTags.h"

namespace ks {

ObjectBag::ObjectBag(KsObject* owner, ControlMutex* mutex) : owner_(owner), mutex_(mutex) {}

ObjectBag::~ObjectBag() { FreeAll(); }

void ObjectBag::VerifyMutexHeld(const char* call) const {
  if (!mutex_->HeldByCurrentThread()) {
    kernel::VerifierFailure(call, "the bag's object's control mutex is not held by the caller");
  }
}

NTSTATUS ObjectBag::Add(PVOID item, PFNKSFREE free) {
  VerifyMutexHeld("KsAddItemToObjectBag");
  // A linear scan: adding an item already present succeeds without a second entry, so each item
  // appears at most once.
  for (Entry* entry = newest_; entry; entry = entry->next) {
    if (entry->item == item) return STATUS_SUCCESS;
  }
  auto* entry = static_cast<Entry*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(Entry), kTagBagItem));
  if (!entry) return STATUS_INSUFFICIENT_RESOURCES;
  *entry = {newest_, item, free};
  newest_ = entry;
  return STATUS_SUCCESS;
}

ULONG ObjectBag::Remove(PVOID item, BOOLEAN free) {
  VerifyMutexHeld("KsRemoveItemFromObjectBag");
  // Walking the address of each link lets the match be unlinked without tracking the previous
  // entry.
  for (Entry** link = &newest_; *link; link = &(*link)->next) {
    Entry* entry = *link;
    if (entry->item != item) continue;
    *link = entry->next;
    // The entry itself is always freed; the item only when the caller asks.
    if (free) FreeItem(*entry);
    ExFreePoolWithTag(entry, kTagBagItem);
    return 1;
  }
  return 0;
}

void ObjectBag::FreeAll() {
  // newest_ is re-read on every pass, and each entry is unlinked and freed before its callback
  // runs, so items a callback adds are freed in later passes.
  while (Entry* entry = newest_) {
    newest_ = entry->next;
    Entry copy = *entry;
    ExFreePoolWithTag(entry, kTagBagItem);
    FreeItem(copy);
  }
}

void ObjectBag::FreeItem(const Entry& entry) {
  if (entry.free) {
    entry.free(entry.item);
  } else {
    // Without a callback the item is taken to be a pool allocation.
    ExFreePool(entry.item);
  }
}

}  // namespace ks
