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

LONG LRefCountedObject::AddRef() { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }

LONG LRefCountedObject::Release() {
  LONG count = refCount_.load(std::memory_order_acquire);
  LONG internal = internalRefCount_.load(std::memory_order_acquire);
  // The reference being released is the last one that is not internal: let the structures that hold the
  // rest let go, so that this very release can end the object.
  if (count == internal + 1 && internal > 0 && releaseGuard_.load(std::memory_order_acquire) == 0) {
    releaseGuard_.fetch_add(1, std::memory_order_acq_rel);
    ReleaseInternalReferences();
    releaseGuard_.fetch_sub(1, std::memory_order_acq_rel);
  }
  LONG remaining = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (remaining == 0) delete this;
  return remaining;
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
  return internalRefCount_.fetch_add(delta, std::memory_order_acq_rel);
}

void ThrowUnshareFailed(std::string_view typeName) {
  std::string method = "VL::ConstRCPtr<";
  method.append(typeName).append(">::Unshare");
  Throw<std::logic_error>(typeName, ThrowSite{method, kTemplateSource, kUnshareLine});
}

}  // namespace VL
