#include "ClassFactory.h"

#include "ComObjectBase.h"
#include "FactoryTemplate.h"
#include "ServerCounts.h"

HRESULT ClassFactory::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
  *object = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

ULONG ClassFactory::AddRef() { return ++references_; }

ULONG ClassFactory::Release() {
  if (--references_ != 0) return references_;
  delete this;
  return 0;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // An aggregated object hands out its non-delegating unknown only, to the outer object.
  if (outer != nullptr && iid != IID_IUnknown) return E_NOINTERFACE;
  HRESULT result = S_OK;
  ComObjectBase* created = entry_->create(outer, &result);
  if (created == nullptr) return E_OUTOFMEMORY;
  if (FAILED(result)) {
    delete created;
    return result;
  }
  // The query takes the caller's reference; an identifier the object does not serve leaves the count at 0
  // after the release, which deletes the object.
  created->NonDelegatingAddRef();
  result = created->NonDelegatingQueryInterface(iid, object);
  created->NonDelegatingRelease();
  return result;
}

HRESULT ClassFactory::LockServer(BOOL lock) {
  ServerCounts::LockServer(lock);
  return S_OK;
}
