/*
 * Places the device's three children at fixed offsets from its first identifier. It routes an
 * identifier to the child whose block holds it, and that child makes the final choice.
 */
#include "IDevice.h"

void IDevice::SetFirstParamID(LParameterizedModule* parent, int first, int extra) {
  LParameterizedModule::SetFirstParamID(parent, first, extra);
  if (auto versions = GetVersions()) versions->SetFirstParamID(this, first + kVersionsOffset, 0);
  if (auto properties = GetDriverStandardProperties()) {
    properties->SetFirstParamID(this, first + kDriverStandardPropertiesOffset, 0);
  }
  if (auto status = GetAudioStatus()) status->SetFirstParamID(this, first + kAudioStatusOffset, 0);
}

VL::RCPtr<LParameterizedModule> IDevice::FindModule(int id) {
  // Computed in 64 bits so the difference cannot overflow. For example, first 100 and id 105 give
  // 5, which falls in the driver-standard-properties block of 2 to 8.
  int64_t relative = int64_t{id} - GetFirstParamID();
  VL::RCPtr<LParameterizedModule> child;
  if (relative >= kVersionsOffset && relative < kDriverStandardPropertiesOffset) {
    child = GetVersions();
  } else if (relative >= kDriverStandardPropertiesOffset && relative < kAudioStatusOffset) {
    child = GetDriverStandardProperties();
  } else if (relative >= kAudioStatusOffset && relative < kDeviceParamCount) {
    child = GetAudioStatus();
  }
  return child ? child->FindModule(id) : nullptr;
}
