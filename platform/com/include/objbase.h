// What an in-process COM server exports and a host calls after loading it (LoadLibrary, GetProcAddress):
// DllGetClassObject for a class factory, DllCanUnloadNow before unloading, and the registration pair.
#pragma once

#include <unknwn.h>

typedef HRESULT(STDAPICALLTYPE* LPFNGETCLASSOBJECT)(REFCLSID clsid, REFIID iid, void** object);
typedef HRESULT(STDAPICALLTYPE* LPFNCANUNLOADNOW)(void);
typedef HRESULT(STDAPICALLTYPE* LPFNREGISTERSERVER)(void);
