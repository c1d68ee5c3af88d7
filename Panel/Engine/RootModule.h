// The engine's root module: the stored copy of the device's eleven parameters, the device-interface
// proxy, and the change callback that the engine turns into notifications. One root exists per process
// (CreateRootModule / ReleaseRootModule, on the UI thread).
//
// Threads: writes and reads come from the UI thread. The library calls DeviceParamCallback on a thread of
// its own; it takes the root lock, and StoreParamValue, GetStoredParamValue and the change callback run
// under the same lock (recursive for its owner), so the change callback must not block: the engine's only
// posts into a queue. Calls into the library are made without the root lock, except the initial read of
// the values at creation, which the library answers without calling back.
#pragma once

#include <synchapi.h>

#include "Device.h"
#include "HVRN_Halvern.h"
#include "IRootModule.h"

class LRootModule : public IRootModule {
 public:
  // Receives every change the root reports: context as given, the identifier and the value.
  using ChangeCallback = void (*)(void* context, int id, const VL::Variant* value);

  // The root of the process: E_FAIL when there is one already. Loads the library from the driver's
  // registry key (else beside the program), connects to the first device it lists and reads its values
  // without notifications; without a library or a connected device the root runs in no-load mode.
  static HRESULT CreateRootModule(ChangeCallback callback, void* context, int first);
  // Disconnects the device and releases the process's root; nothing when there is none.
  static void ReleaseRootModule();
  // The process's root, or null.
  static VL::RCPtr<LRootModule> GetRootModule();

  // The root owns no identifier of its own: both always throw.
  int SetParamValueLocal(int id, const VL::Variant& value) override;
  VL::Variant GetParamValueLocal(int id) override;
  // Writes to the device: the library's answer, -1 when the library is not loaded.
  int SetParamValueChild(int id, const VL::Variant& value) override;
  VL::Variant GetParamValueChild(int id) override;
  // Under the root lock, for first to first + 10: stores a value that differs from the stored one and
  // notifies it; 0. Other identifiers: -1, nothing stored.
  int StoreParamValue(int id, const VL::Variant& value) override;
  // Under the root lock: a copy of the stored value of first to first + 10, else an empty value.
  VL::Variant GetStoredParamValue(int id) override;
  int NotifyParamValueChange(int id, const VL::Variant& value) override;
  VL::RCPtr<IDevice> GetDevice() override { return device_; }

 protected:
  VL::Variant ReadLiveParamValue(int id) override;

 private:
  explicit LRootModule(const WCHAR* libraryPath);
  ~LRootModule() override;

  // The library's HVRN_ParamCallback; context is the root.
  static void DeviceParamCallback(void* context, int unused, ParamID id, const VL::Variant* value);
  void Connect();
  // The stored value of id, or null outside first to first + 10.
  VL::Variant* StoredValue(int id);

  VL::RCPtr<LDevice> device_;
  VL::Variant values_[kDeviceParamCount];  // guarded by lock_
  ChangeCallback callback_ = nullptr;
  void* context_ = nullptr;
  HVRN_Halvern proxy_;
  DeviceRecord deviceRecord_{};
  bool connectCalled_ = false;
  mutable CRITICAL_SECTION lock_;
};

VL_CLASS_NAME(LRootModule);
