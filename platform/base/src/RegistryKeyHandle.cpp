/*
 * Wraps a store key handle in a reference-counted "Key" object that sits in the handle table; when
 * the object's last reference goes, DestroyKey closes the store handle. KeyReference holds one
 * reference for as long as it lives.
 */
#include <sim/HandleTable.h>
#include <sim/RegistryKeyHandle.h>

namespace sim {
namespace {

struct KeyObject {
  RegHandle key;
};

void DestroyKey(void* body) { RegistryStore::Instance().CloseKey(static_cast<KeyObject*>(body)->key); }

}  // namespace

const ObjectType RegistryKeyObjectType = {"Key", false};

HANDLE InsertKeyHandle(RegHandle key) {
  void* body = CreateObject(&RegistryKeyObjectType, sizeof(KeyObject), DestroyKey);
  static_cast<KeyObject*>(body)->key = key;
  HANDLE handle = InsertHandle(body);
  // Drops CreateObject's reference, leaving the object's lifetime to the references InsertHandle
  // took.
  DereferenceObject(body);
  return handle;
}

KeyReference::~KeyReference() {
  if (body_ != nullptr) DereferenceObject(body_);
}

NTSTATUS KeyReference::Acquire(HANDLE handle) {
  // Releases a reference from an earlier Acquire, so one KeyReference can be reused.
  if (body_ != nullptr) DereferenceObject(body_);
  body_ = nullptr;
  return ReferenceObjectByHandle(handle, &RegistryKeyObjectType, &body_);
}

// 0 when nothing has been acquired or the last Acquire failed.
RegHandle KeyReference::Key() const { return body_ != nullptr ? static_cast<KeyObject*>(body_)->key : 0; }

}  // namespace sim
