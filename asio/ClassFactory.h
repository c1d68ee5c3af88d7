// The class factory DllGetClassObject hands out, one per call, for one entry of the factory table. Its
// reference count is a plain integer: a host uses a factory from one thread at a time.
#pragma once

#include <unknwn.h>

struct FactoryTemplate;

class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(const FactoryTemplate* entry) : entry_(entry) {}
  ClassFactory(const ClassFactory&) = delete;
  ClassFactory& operator=(const ClassFactory&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  ~ClassFactory() = default;

  const FactoryTemplate* const entry_;
  ULONG references_ = 0;
};
