/*
 * Routes the root's identifiers to the device module. Depending on the identifier and on no-load
 * mode, a value is read live, taken from the store or asked of the owning module.
 */
#include "IRootModule.h"

#include <winerror.h>

#include <climits>

void IRootModule::SetFirstParamID(LParameterizedModule* parent, int first, int extra) {
  LParameterizedModule::SetFirstParamID(parent, first, extra);
  if (auto device = GetDevice()) device->SetFirstParamID(this, first, 0);
}

VL::RCPtr<LParameterizedModule> IRootModule::FindModule(int id) {
  int64_t relative = int64_t{id} - GetFirstParamID();
  // With first 100, identifiers 100 to 110 reach the device, while 99 and 111 give null.
  if (relative < 0 || relative >= kDeviceParamCount) return nullptr;
  auto device = GetDevice();
  return device ? device->FindModule(id) : nullptr;
}

int IRootModule::SetModuleParamValue(int id, const VL::Variant& value) {
  if (noLoad_) return StoreParamValue(id, value);
  auto module = FindModule(id);
  if (!module) return E_FAIL;
  // The module's write reaches the device first, and only a value it accepts is stored.
  int result = module->SetParamValueLocal(id, value);
  if (result < 0) return result;
  return StoreParamValue(id, value);
}

VL::Variant IRootModule::GetModuleParamValue(int id) {
  int64_t relative = int64_t{id} - GetFirstParamID();
  // The special identifiers are compared relative to first: with first 100, the latencies are id
  // -148.
  if (relative == PARAM_LATENCIES) return ReadLiveParamValue(id);
  if (relative == PARAM_ATTACHED_STATE) {
    if (!noLoad_) return ReadLiveParamValue(id);
    return VL::BoolVariant(false);
  }
  if (noLoad_) return GetStoredParamValue(id);
  auto module = FindModule(id);
  return module ? module->GetParamValueLocal(id) : VL::Variant();
}

int IRootModule::BroadcastParamValues(int start, int count) {
  // Stops at INT_MAX so that a large start plus count never wraps the int identifier.
  for (int64_t id = start; id < int64_t{start} + count && id <= INT_MAX; ++id) {
    int current = static_cast<int>(id);
    bool attached = id - GetFirstParamID() == PARAM_ATTACHED_STATE;
    NotifyParamValueChange(current, attached ? ReadLiveParamValue(current) : GetModuleParamValue(current));
  }
  return 0;
}

VL::Variant IRootModule::ReadLiveParamValue(int) { return VL::Variant(); }
