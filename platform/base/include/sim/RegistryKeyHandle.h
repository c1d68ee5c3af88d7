// Registry keys as objects of the machine's handle table, so the kernel (ZwOpenKey ... ZwClose) and user
// mode (RegOpenKeyEx ... RegCloseKey) hand out handles of the same kind as every other object. The object
// owns one store handle (RegistryStore.h) and closes it when its last reference goes.
#pragma once

#include <sim/Object.h>
#include <sim/RegistryStore.h>

#include <ntstatus.h>
#include <winnt.h>

namespace sim {

extern const ObjectType RegistryKeyObjectType;

// A new handle owning `key`.
HANDLE InsertKeyHandle(RegHandle key);

// Holds a reference on a key handle's object for the length of one call, so a handle closed by another
// thread meanwhile cannot pull the store handle away.
class KeyReference {
 public:
  KeyReference() = default;
  ~KeyReference();
  KeyReference(const KeyReference&) = delete;
  KeyReference& operator=(const KeyReference&) = delete;

  // STATUS_INVALID_HANDLE for a value that is no open handle, STATUS_OBJECT_TYPE_MISMATCH for one that is
  // not a key.
  NTSTATUS Acquire(HANDLE handle);
  RegHandle Key() const;

 private:
  void* body_ = nullptr;
};

}  // namespace sim
