/*
 * Keeps the module used for resource lookups in an atomic and falls back to the executable's own
 * module while none is set. It maps "::" names to resource names, and finds a resource's bytes in
 * place through FindResourceW, LoadResource and LockResource.
 */
#include "Utilities/ResourceModule.h"

#include <atomic>

namespace VL {
namespace {

std::atomic<HMODULE> resourceModule{nullptr};

}  // namespace

HMODULE GetResourceModule() {
  // The acquire load pairs with the release store in SetResourceModule. Storing null brings back
  // the fallback.
  HMODULE module = resourceModule.load(std::memory_order_acquire);
  return module != nullptr ? module : GetModuleHandleW(nullptr);
}

void SetResourceModule(HMODULE module) { resourceModule.store(module, std::memory_order_release); }

bool IsResourceName(const WideString& name) { return name.GetLength() >= 2 && name.GetText()[0] == u':' && name.GetText()[1] == u':'; }

WideString ResourceNameOf(const WideString& name) {
  // Mid(2) drops the leading "::" before upper-casing and the replacement of "." and blank.
  WideString resource = name.Mid(2).ToUpper();
  resource.ReplaceAny(u". ", u'_');
  return resource;
}

bool FindResourceBytes(const WideString& name, LPCWSTR type, const BYTE*& data, DWORD& size) {
  HMODULE module = GetResourceModule();
  HRSRC resource = FindResourceW(module, ResourceNameOf(name).GetText(), type);
  if (resource == nullptr) return false;
  HGLOBAL loaded = LoadResource(module, resource);
  if (loaded == nullptr) return false;
  data = static_cast<const BYTE*>(LockResource(loaded));
  size = SizeofResource(module, resource);
  return data != nullptr;
}

}  // namespace VL
