// The resource calls of <libloaderapi.h>.
#include <windows.h>

#include "LastError.h"
#include "ModuleTable.h"
#include "ResourceTable.h"

namespace {

const sim::ResourceEntry* EntryOf(HRSRC resource) { return reinterpret_cast<const sim::ResourceEntry*>(resource); }

}  // namespace

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (name == nullptr || type == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, HRSRC(nullptr));
  // The module's object is taken before the resource lock: the two locks are never held together here.
  const void* hostObject = sim::ModuleTable::Instance().HostObject(module);
  const sim::ResourceEntry* entry = sim::ResourceTable::Instance().Find(hostObject, name, type);
  return reinterpret_cast<HRSRC>(const_cast<sim::ResourceEntry*>(entry));
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  if (resource == nullptr) return sim::FailWith(ERROR_INVALID_HANDLE, 0u);
  return static_cast<DWORD>(EntryOf(resource)->size);
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  if (resource == nullptr) return sim::FailWith(ERROR_INVALID_HANDLE, HGLOBAL(nullptr));
  return const_cast<unsigned char*>(EntryOf(resource)->data);
}

LPVOID LockResource(HGLOBAL data) { return data; }
