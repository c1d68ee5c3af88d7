/*
 * Keeps the device's two version parameters as a child module, leaving storage and identifier
 * checks to the parameterized-module base and refusing any placement other than the versions
 * offset.
 */
#include "Versions.h"

#include "IDevice.h"

VL::RCPtr<LVersions> LVersions::Create() { return VL::RCPtr<LVersions>(new LVersions); }

void LVersions::SetFirstParamID(LParameterizedModule* parent, int first, int extra) {
  LParameterizedModule::SetFirstParamID(parent, first, extra);
  // Runs after the base has recorded the placement, so the check sees the identifier just set.
  CheckPlacement(IDevice::kVersionsOffset, {"LVersions::SetFirstParamID", "Engine\\Versions", 32});
}

int LVersions::SetParamValueLocal(int id, const VL::Variant& value) {
  return SetOwnParamValue(id, value, {"LVersions::SetParamValueLocal", "Engine\\Versions", 55});
}

VL::Variant LVersions::GetParamValueLocal(int id) {
  return GetOwnParamValue(id, {"LVersions::GetParamValueLocal", "Engine\\Versions", 88});
}
