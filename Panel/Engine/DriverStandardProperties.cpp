/*
 * The driver-standard-properties leaf checks that its first identifier is the root's plus two. It
 * forwards reads and writes of its seven identifiers up the parent chain and throws for any
 * identifier outside them.
 */
#include "DriverStandardProperties.h"

#include "IDevice.h"

VL::RCPtr<LDriverStandardProperties> LDriverStandardProperties::Create() {
  return VL::RCPtr<LDriverStandardProperties>(new LDriverStandardProperties);
}

void LDriverStandardProperties::SetFirstParamID(LParameterizedModule* parent, int first, int extra) {
  // The base call stores first before CheckPlacement compares it: for a root at 100 this module
  // must be at 102.
  LParameterizedModule::SetFirstParamID(parent, first, extra);
  CheckPlacement(IDevice::kDriverStandardPropertiesOffset,
                 {"LDriverStandardProperties::SetFirstParamID", "Engine\\DriverStandardProperties", 32});
}

int LDriverStandardProperties::SetParamValueLocal(int id, const VL::Variant& value) {
  return SetOwnParamValue(id, value,
                          {"LDriverStandardProperties::SetParamValueLocal", "Engine\\DriverStandardProperties", 80});
}

VL::Variant LDriverStandardProperties::GetParamValueLocal(int id) {
  return GetOwnParamValue(id,
                          {"LDriverStandardProperties::GetParamValueLocal", "Engine\\DriverStandardProperties", 138});
}
