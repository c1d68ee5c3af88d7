// COM's root interfaces: IUnknown (reference counting and interface queries) and IClassFactory (how an
// in-process server makes its objects). Interface tables are C++ virtual tables: on this machine a
// class's virtual functions take table slots in declaration order, which is the slot order the platform
// defines for each interface, and there is one calling convention.
#pragma once

#include <guiddef.h>
#include <unknown.h>
#include <winerror.h>
#include <winnt.h>

#define STDAPICALLTYPE
#define STDAPI extern "C" HRESULT STDAPICALLTYPE

// {00000000-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IUnknown, 0x00000000L, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {00000001-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IClassFactory, 0x00000001L, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

typedef IUnknown* LPUNKNOWN;

// Slots after IUnknown's: CreateInstance, LockServer.
struct IClassFactory : IUnknown {
  // `outer` non-null asks for an object aggregated into `outer`; then only IID_IUnknown may be asked for.
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  // Non-zero `lock` keeps the server loaded until a matching call with zero.
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};
typedef IClassFactory* LPCLASSFACTORY;
