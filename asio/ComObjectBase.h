// The reference-counting base of an aggregatable COM object: its non-delegating unknown. The object's own
// interfaces forward their IUnknown slots to the owner unknown, which is the outer object's unknown when
// the object is aggregated and this non-delegating unknown otherwise; the outer object holds the object
// through this unknown, whose IUnknown slots are the object's own count and interface lookup.
#pragma once

#include <unknwn.h>

class ComObjectBase : public IUnknown {
 public:
  ComObjectBase(const ComObjectBase&) = delete;
  ComObjectBase& operator=(const ComObjectBase&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) final;
  ULONG STDMETHODCALLTYPE AddRef() final;
  ULONG STDMETHODCALLTYPE Release() final;

  // IID_IUnknown gives this unknown; a derived object adds its own interfaces and falls back to this.
  virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** object);
  // Both answer the new count, never less than 1 while the object lives.
  ULONG NonDelegatingAddRef();
  // The release that reaches 0 deletes the object and answers 0.
  ULONG NonDelegatingRelease();

  IUnknown* Owner() const { return owner_; }

  // The class factory deletes an object whose creation reported a failure.
  virtual ~ComObjectBase();

 protected:
  // `name` names the class for debugging and is not kept; `outer` is null unless aggregated.
  ComObjectBase(const WCHAR* name, IUnknown* outer);

 private:
  IUnknown* const owner_;
  LONG references_ = 0;
};
