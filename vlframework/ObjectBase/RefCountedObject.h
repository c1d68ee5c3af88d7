// The common base of every framework object: an atomic reference count that decides its lifetime, a
// count of internal references, and a shareable flag that drives copy-on-write in the smart pointers.
//
// Internal references. A structure that the object itself caused to exist or registered itself in (a
// cache keyed by name, a distributor holding its clients, a child holding its parent) takes its
// reference with AddRef and then AdjustInternalRefCount(+1), and drops it with AdjustInternalRefCount(-1)
// and Release. When the release of the last outside reference leaves only internal ones, Release calls
// ReleaseInternalReferences once; the class's override removes the object from those structures, whose own
// releases see the guard and skip the hook, and the outer Release then destroys the object. Objects that
// carry internal references are released from one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>

#include <winnt.h>

#include "ObjectBase/IUndoable.h"
#include "ObjectBase/TypeName.h"

namespace VL {

template <class T>
class RCPtr;

class LRefCountedObject : public IUndoable {
 public:
  LRefCountedObject() = default;
  // A copy is a new object: it starts unheld and shareable whatever the source's state.
  LRefCountedObject(const LRefCountedObject&) : LRefCountedObject() {}
  LRefCountedObject& operator=(const LRefCountedObject&) { return *this; }

  // The type name of a pointer to a const LRefCountedObject; the object itself is not consulted.
  StringT<WCHAR, char> ToString() const override;
  // Throws the logic error "Undo() not implemented for RefCountedObject".
  void Undo() override;
  virtual LONG AddRef();
  // Returns the count after the release; 0 means the object has been destroyed.
  virtual LONG Release();
  // S_OK when no internal reference remains and the count is 1, else E_FAIL.
  virtual HRESULT ReleaseInternalReferences();
  // Throws the logic error "CreateCopy() not implemented for RefCountedObject"; byte buffers override it.
  virtual RCPtr<LRefCountedObject> CreateCopy() const;
  virtual ~LRefCountedObject() = default;

  // true makes the object unshareable; refused with a runtime error while it has more than one holder.
  void SetUnshareable(bool unshareable);
  // Adds delta to the internal-reference count; returns the value before the change.
  LONG AdjustInternalRefCount(LONG delta);

  LONG GetRefCount() const { return RefCountOf(counts_.load(std::memory_order_acquire)); }
  LONG GetInternalRefCount() const { return InternalCountOf(counts_.load(std::memory_order_acquire)); }
  bool IsShareable() const { return shareable_; }

 private:
  // Both counts in one word, the reference count in the low half and the internal count in the high half,
  // so that a release judges them as they stood together.
  static LONG RefCountOf(uint64_t counts) { return static_cast<LONG>(static_cast<uint32_t>(counts)); }
  static LONG InternalCountOf(uint64_t counts) { return static_cast<LONG>(static_cast<uint32_t>(counts >> 32)); }

  std::atomic<uint64_t> counts_{0};
  std::atomic<LONG> releaseGuard_{0};  // non-zero while Release runs ReleaseInternalReferences
  bool shareable_ = true;
};

}  // namespace VL

VL_CLASS_NAME(VL::LRefCountedObject);
