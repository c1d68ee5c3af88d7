#include "ObjectBase/RefCountedObject.h"

#include <winerror.h>

#include <string>

#include "ObjectBase/ConstRCPtr.h"
#include "Utilities/Exception.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

namespace {

// Throw sites in the system's own spelling.
constexpr std::string_view kTemplateSource = "vlframework\\objectbase\\RefCountedObject";
constexpr ThrowSite kUndoSite{"VL::LRefCountedObject::Undo", kTemplateSource, 157};
constexpr ThrowSite kCreateCopySite{"VL::LRefCountedObject::CreateCopy", kTemplateSource, 225};
constexpr ThrowSite kSetUnshareableSite{"VL::LRefCountedObject::SetUnshareable", "ObjectBase\\RefCountedObject", 28};
constexpr int kUnshareLine = 363;

}  // namespace

StringT<WCHAR, char> LRefCountedObject::ToString() const {
  return StringT<WCHAR, char>("class VL::LRefCountedObject const *");
}

void LRefCountedObject::Undo() { Throw<std::logic_error>("Undo() not implemented for RefCountedObject", kUndoSite); }

LONG LRefCountedObject::AddRef() { return RefCountOf(counts_.fetch_add(1, std::memory_order_relaxed) + 1); }

LONG LRefCountedObject::Release() {
  bool hookRan = false;
  uint64_t counts = counts_.load(std::memory_order_acquire);
  for (;;) {
    const LONG count = RefCountOf(counts);
    const LONG internal = InternalCountOf(counts);
    // The reference being released is the last one that is not internal: let the structures that hold the
    // rest let go, so that this very release can end the object. Once per release: a hook that could not
    // free the object leaves it to the holders.
    if (!hookRan && count == internal + 1 && internal > 0 && releaseGuard_.load(std::memory_order_acquire) == 0) {
      releaseGuard_.fetch_add(1, std::memory_order_acq_rel);
      ReleaseInternalReferences();
      releaseGuard_.fetch_sub(1, std::memory_order_acq_rel);
      hookRan = true;
      counts = counts_.load(std::memory_order_acquire);
      continue;
    }
    // The decrement applies only to the counts the decision saw; any change since means deciding again.
    if (counts_.compare_exchange_weak(counts, counts - 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
      const LONG remaining = count - 1;
      if (remaining == 0) delete this;
      return remaining;
    }
  }
}

HRESULT LRefCountedObject::ReleaseInternalReferences() {
  return GetInternalRefCount() == 0 && GetRefCount() == 1 ? S_OK : E_FAIL;
}

RCPtr<LRefCountedObject> LRefCountedObject::CreateCopy() const {
  Throw<std::logic_error>("CreateCopy() not implemented for RefCountedObject", kCreateCopySite);
}

void LRefCountedObject::SetUnshareable(bool unshareable) {
  if (unshareable && GetRefCount() > 1) Throw<std::runtime_error>(kSetUnshareableSite);
  shareable_ = !unshareable;
}

LONG LRefCountedObject::AdjustInternalRefCount(LONG delta) {
  // Adding a multiple of 2^32 leaves the low half alone; a negative delta wraps the high half as it should.
  const uint64_t step = static_cast<uint64_t>(static_cast<int64_t>(delta)) << 32;
  return InternalCountOf(counts_.fetch_add(step, std::memory_order_acq_rel));
}

void ThrowUnshareFailed(std::string_view typeName) {
  std::string method = "VL::ConstRCPtr<";
  method.append(typeName).append(">::Unshare");
  Throw<std::logic_error>(typeName, ThrowSite{method, kTemplateSource, kUnshareLine});
}

}  // namespace VL
