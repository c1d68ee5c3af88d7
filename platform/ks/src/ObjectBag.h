// An object's bag (KSOBJECT_BAG): driver items freed with the object. The bag also leads from an object's
// public record back to the object: every public record starts {Descriptor, Bag}.
#pragma once

#include <wdm.h>

#include <ks.h>

namespace ks {

class ControlMutex;
class KsObject;

class ObjectBag {
 public:
  ObjectBag(KsObject* owner, ControlMutex* mutex);
  ~ObjectBag();
  ObjectBag(const ObjectBag&) = delete;
  ObjectBag& operator=(const ObjectBag&) = delete;

  // The caller holds the owner's control mutex (verifier). An item already in the bag stays in once.
  NTSTATUS Add(PVOID item, PFNKSFREE free);
  ULONG Remove(PVOID item, BOOLEAN free);
  // Newest first; a callback may add items, which are freed as well.
  void FreeAll();

  KsObject* Owner() const { return owner_; }
  static ObjectBag* FromHandle(KSOBJECT_BAG bag) { return static_cast<ObjectBag*>(bag); }

 private:
  struct Entry {
    Entry* next;
    PVOID item;
    PFNKSFREE free;
  };
  static void FreeItem(const Entry& entry);
  void VerifyMutexHeld(const char* call) const;

  Entry* newest_ = nullptr;
  KsObject* owner_;
  ControlMutex* mutex_;
};

}  // namespace ks
