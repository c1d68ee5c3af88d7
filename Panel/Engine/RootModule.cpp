#include "RootModule.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "Utilities/CriticalSectionLock.h"
#include "Utilities/RegistryKey.h"

namespace {

// The process's root; never destroyed at exit, when the library may be gone already.
VL::RCPtr<LRootModule>& RootSlot() {
  static auto* slot = new VL::RCPtr<LRootModule>();
  return *slot;
}

// A text value of the driver's key; empty when it is missing or not text.
std::u16string ReadKeyText(const VL::LRegistryKey& key, const char16_t* name) {
  VL::VariantEx value;
  if (key.QueryValue(name, value) != S_OK || value.GetType() != VL::Variant::kString) return {};
  return value.ToString().GetText();
}

// "SoftwarePath" + "\" + "HalvernLib" of the driver's key, in the program's own registry view; empty when
// either is missing.
std::u16string LibraryPathFromRegistry() {
  VL::ConstRCPtr<VL::LRegistryKey> key =
      VL::LRegistryKey::Create(VL::LRegistryKey::kLocalMachine, kDriverRegistryKey, 0);
  std::u16string folder = ReadKeyText(*key, kSoftwarePathValue);
  std::u16string file = ReadKeyText(*key, kHalvernLibValue);
  if (folder.empty() || file.empty()) return {};
  return folder + u"\\" + file;
}

}  // namespace

LRootModule::LRootModule(const WCHAR* libraryPath) : device_(LDevice::Create()), proxy_(libraryPath) {
  InitializeCriticalSection(&lock_);
}

LRootModule::~LRootModule() { DeleteCriticalSection(&lock_); }

HRESULT LRootModule::CreateRootModule(ChangeCallback callback, void* context, int first) {
  VL::RCPtr<LRootModule>& slot = RootSlot();
  if (slot) return E_FAIL;
  std::u16string path = LibraryPathFromRegistry();
  VL::RCPtr<LRootModule> root(new LRootModule(path.empty() ? nullptr : path.c_str()));
  root->SetFirstParamID(nullptr, first, 0);
  root->callback_ = callback;
  root->context_ = context;
  root->Connect();
  slot = root;
  return S_OK;
}

void LRootModule::Connect() {
  VL::Variant devices;
  if (proxy_.FindDevices(devices) >= 0) {
    int bytes = 0;
    const void* list = devices.GetRaw(bytes);
    if (list && bytes >= static_cast<int>(kDeviceRecordSize)) {
      std::memcpy(&deviceRecord_, list, kDeviceRecordSize);
      connectCalled_ = true;
      proxy_.ConnectDevice(deviceRecord_, &DeviceParamCallback, this);
    }
  }
  if (!proxy_.IsDeviceConnected()) {
    noLoad_ = true;
    return;
  }
  VL::CriticalSectionLock lock(&lock_);
  for (int i = 0; i < kDeviceParamCount; ++i) proxy_.GetParamValue(GetFirstParamID() + i, values_[i]);
}

void LRootModule::ReleaseRootModule() {
  VL::RCPtr<LRootModule>& slot = RootSlot();
  if (!slot) return;
  // The library keeps calling back into a root it was connected to until it is told otherwise, also when
  // the root then found the device not connected: every connection is undone before the root goes.
  if (slot->connectCalled_) slot->proxy_.DisconnectDevice();
  VL::RCPtr<LRootModule> root = std::move(slot);
}

VL::RCPtr<LRootModule> LRootModule::GetRootModule() { return RootSlot(); }

int LRootModule::SetParamValueLocal(int, const VL::Variant&) {
  VL::Throw<std::logic_error>({"LRootModule::SetParamValueLocal", "Engine\\RootModule", 25});
}

VL::Variant LRootModule::GetParamValueLocal(int) {
  VL::Throw<std::logic_error>({"LRootModule::GetParamValueLocal", "Engine\\RootModule", 31});
}

int LRootModule::SetParamValueChild(int id, const VL::Variant& value) { return proxy_.SetParamValue(id, value); }

VL::Variant LRootModule::GetParamValueChild(int id) { return GetStoredParamValue(id); }

VL::Variant* LRootModule::StoredValue(int id) {
  int64_t relative = int64_t{id} - GetFirstParamID();
  return relative >= 0 && relative < kDeviceParamCount ? &values_[relative] : nullptr;
}

int LRootModule::StoreParamValue(int id, const VL::Variant& value) {
  VL::CriticalSectionLock lock(&lock_);
  VL::Variant* stored = StoredValue(id);
  if (!stored) return -1;
  if (*stored == value) return 0;
  *stored = value;
  NotifyParamValueChange(id, value);
  return 0;
}

VL::Variant LRootModule::GetStoredParamValue(int id) {
  VL::CriticalSectionLock lock(&lock_);
  VL::Variant* stored = StoredValue(id);
  return stored ? *stored : VL::Variant();
}

int LRootModule::NotifyParamValueChange(int id, const VL::Variant& value) {
  if (callback_) callback_(context_, id, &value);
  return 0;
}

VL::Variant LRootModule::ReadLiveParamValue(int id) {
  VL::Variant value;
  proxy_.GetParamValue(id, value);
  return value;
}

void LRootModule::DeviceParamCallback(void* context, int, ParamID id, const VL::Variant* value) {
  auto* root = static_cast<LRootModule*>(context);
  if (!root || !value) return;
  try {
    VL::CriticalSectionLock lock(&root->lock_);
    int64_t relative = int64_t{id} - root->GetFirstParamID();
    if (relative == PARAM_ATTACHED_STATE) {
      root->NotifyParamValueChange(id, *value);
    } else if (relative >= 0 && relative < kDeviceParamCount) {
      root->StoreParamValue(id, *value);
    }
  } catch (...) {
    // Nothing may unwind into the library's C frames; a change that could not be passed on (out of
    // memory) is lost, as is one the library never reported.
  }
}
