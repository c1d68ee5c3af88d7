// What Sarnel exports to ASIO hosts (see Sarnel.map): the entry points of a COM in-process server. The
// installer writes the COM registration; the server registers nothing itself.
#include <new>
#include <objbase.h>
#include <windef.h>

#include "ClassFactory.h"
#include "FactoryTemplate.h"
#include "ServerCounts.h"

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
  const FactoryTemplate* entry = FactoryTemplate::Find(clsid);
  if (entry == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  if (object == nullptr) return E_POINTER;
  auto* factory = new (std::nothrow) ClassFactory(entry);
  *object = static_cast<IClassFactory*>(factory);
  if (factory == nullptr) return E_OUTOFMEMORY;
  factory->AddRef();
  return S_OK;
}

STDAPI DllCanUnloadNow(void) { return ServerCounts::CanUnload() ? S_OK : S_FALSE; }

// Both registration entries are this one function.
STDAPI DllRegisterServer(void) { return S_OK; }
STDAPI DllUnregisterServer(void) __attribute__((alias("DllRegisterServer")));
