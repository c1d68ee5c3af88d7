/*
 * Exposes the ini-file library through the framework's reference-counted ITollard interface. Each
 * method hands its arguments unchanged to the object's own CTollardProxy and returns the proxy's
 * result. Until Load has resolved the library's functions, the file calls return E_FAIL and
 * DoesNodeExist returns false. OpenIniFile yields the handle that the other file calls take.
 */
#include "Utilities/Tollard.h"

#include "Utilities/TollardProxy.h"

namespace VL {

// The constructor is private, so this is the only way to make one; the object is owned through the
// returned reference-counted pointer.
RCPtr<LTollard> LTollard::Create() { return RCPtr<LTollard>(new LTollard); }

LTollard::LTollard() : proxy_(std::make_unique<CTollardProxy>()) {}

// Defined here, where TollardProxy.h makes CTollardProxy a complete type, because the unique_ptr's
// deleter needs the full type. Destroying the proxy unloads the library if it is still loaded.
LTollard::~LTollard() = default;

HRESULT LTollard::Load(const WideString& folder) { return proxy_->Load(folder); }
HRESULT LTollard::Unload() { return proxy_->Unload(); }

// handle receives the open file's handle, which is 0 unless the library sets it, for passing to
// the calls below.
int LTollard::OpenIniFile(const WideString& path, const WideString& version, const WideString& product, int* handle) {
  return proxy_->OpenIniFile(path, version, product, handle);
}
int LTollard::WriteIniFile(int handle) { return proxy_->WriteIniFile(handle); }
bool LTollard::DoesNodeExist(int handle, const WideString& key) { return proxy_->DoesNodeExist(handle, key); }
int LTollard::CloseIniFile(int handle, int flags) { return proxy_->CloseIniFile(handle, flags); }
int LTollard::GetIniValueInt(int handle, const WideString& key, int defaultValue, int* value) {
  return proxy_->GetIniValueInt(handle, key, defaultValue, value);
}
int LTollard::SetIniValueInt(int handle, const WideString& key, int value) {
  return proxy_->SetIniValueInt(handle, key, value);
}
int LTollard::GetIniValueStr(int handle, const WideString& key, const WideString& defaultValue, WideString& value) {
  return proxy_->GetIniValueStr(handle, key, defaultValue, value);
}
int LTollard::SetIniValueStr(int handle, const WideString& key, const WideString& value) {
  return proxy_->SetIniValueStr(handle, key, value);
}
int LTollard::GetKeyCount(int handle, const WideString& key, int* count) { return proxy_->GetKeyCount(handle, key, count); }
int LTollard::GetKeyNameAt(int handle, const WideString& key, int index, WideString& name) {
  return proxy_->GetKeyNameAt(handle, key, index, name);
}
int LTollard::GetArrayCount(int handle, const WideString& key, int* count) {
  return proxy_->GetArrayCount(handle, key, count);
}
int LTollard::SetArrayCount(int handle, const WideString& key, int count) {
  return proxy_->SetArrayCount(handle, key, count);
}
int LTollard::GetArrayItemAt(int handle, const WideString& key, int index, WideString& item) {
  return proxy_->GetArrayItemAt(handle, key, index, item);
}
int LTollard::SetArrayItemAt(int handle, const WideString& key, int index, const WideString& item) {
  return proxy_->SetArrayItemAt(handle, key, index, item);
}
int LTollard::RemoveArrayItemAt(int handle, const WideString& key, int index) {
  return proxy_->RemoveArrayItemAt(handle, key, index);
}

}  // namespace VL
