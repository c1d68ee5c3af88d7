// The root interface of the kernel's reference-counted objects (the reference clock of a stream).
#pragma once

#include <guiddef.h>
#include <winnt.h>

#ifndef STDMETHODCALLTYPE
#define STDMETHODCALLTYPE
#endif

#ifndef VL_IUNKNOWN_DECLARED
#define VL_IUNKNOWN_DECLARED
struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

 protected:
  ~IUnknown() = default;
};
typedef IUnknown* PUNKNOWN;
#endif
