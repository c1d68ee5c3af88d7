// The IASIO interface of an aggregatable object: its IUnknown slots forward to the object's owner unknown
// (the outer object when aggregated, else the object's non-delegating unknown), so reference counts and
// queries made through IASIO are the owner's.
#pragma once

#include <iasiodrv.h>

class AsioInterface : public IASIO {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) final {
    return owner_->QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() final { return owner_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() final { return owner_->Release(); }

 protected:
  AsioInterface() = default;
  ~AsioInterface() = default;
  // Set by the object's constructor once its non-delegating unknown exists.
  void SetOwner(IUnknown* owner) { owner_ = owner; }

 private:
  IUnknown* owner_ = nullptr;
};
