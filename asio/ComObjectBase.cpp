/*
 * Keeps the object's own reference count and IUnknown lookup, and tells the server's counts of
 * each object made and destroyed. The IUnknown slots of this class are its non-delegating ones,
 * while Owner() is the unknown the object's other interfaces forward to.
 */
#include "ComObjectBase.h"

#include <interlocked.h>

#include "ServerCounts.h"

// Without an outer object the owner is this non-delegating unknown itself, so forwarded calls land
// back here.
ComObjectBase::ComObjectBase(const WCHAR*, IUnknown* outer) : owner_(outer != nullptr ? outer : this) {
  ServerCounts::ObjectCreated();
}

ComObjectBase::~ComObjectBase() { ServerCounts::ObjectDestroyed(); }

HRESULT ComObjectBase::QueryInterface(REFIID iid, void** object) { return NonDelegatingQueryInterface(iid, object); }

ULONG ComObjectBase::AddRef() { return NonDelegatingAddRef(); }

ULONG ComObjectBase::Release() { return NonDelegatingRelease(); }

HRESULT ComObjectBase::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown) {
    *object = static_cast<IUnknown*>(this);
    NonDelegatingAddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG ComObjectBase::NonDelegatingAddRef() {
  LONG count = InterlockedIncrement(&references_);
  return count > 1 ? ULONG(count) : 1;
}

ULONG ComObjectBase::NonDelegatingRelease() {
  LONG count = InterlockedDecrement(&references_);
  if (count == 0) {
    // Releases made by the object's own teardown must not reach 0 a second time.
    references_ = 1;
    delete this;
    return 0;
  }
  return count > 1 ? ULONG(count) : 1;
}
