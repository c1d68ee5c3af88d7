// IUnknown, the root interface of reference-counted objects: the kernel's (a stream's reference clock) and
// user mode's COM objects alike.
#pragma once

#include <guiddef.h>
#include <winnt.h>

#ifndef STDMETHODCALLTYPE
#define STDMETHODCALLTYPE
#endif

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

 protected:
  ~IUnknown() = default;
};
typedef IUnknown* PUNKNOWN;
