// The classes this server makes: DllGetClassObject looks the class identifier up here.
#pragma once

#include <guiddef.h>
#include <winnt.h>

class ComObjectBase;
struct IUnknown;

// Makes an object aggregated into `outer` (null: not aggregated). Answers the object's non-delegating
// unknown with no reference taken, or null when it cannot be allocated; `result` may receive a failure,
// which makes the class factory delete the object.
typedef ComObjectBase* (*CreateObjectFunction)(IUnknown* outer, HRESULT* result);

struct FactoryTemplate {
  const WCHAR* name;
  const CLSID* clsid;
  CreateObjectFunction create;
  void* unused;

  // The entry of a class identifier; null when the server does not make that class.
  static const FactoryTemplate* Find(REFCLSID clsid);
};
