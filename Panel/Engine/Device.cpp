/*
 * Builds the device with its three children. Placement checks that the device sits at the root's
 * first identifier before the children are placed. The device's own reads and writes always throw.
 */
#include "Device.h"

VL::RCPtr<LDevice> LDevice::Create() { return VL::RCPtr<LDevice>(new LDevice); }

LDevice::LDevice()
    : versions_(LVersions::Create()),
      properties_(LDriverStandardProperties::Create()),
      status_(LAudioStatus::Create()) {}

void LDevice::SetFirstParamID(LParameterizedModule* parent, int first, int extra) {
  // A misplaced device is reported as such, before its children would report themselves misplaced.
  LParameterizedModule::SetFirstParamID(parent, first, extra);
  CheckPlacement(0, {"LDevice::SetFirstParamID", "Engine\\Device", 32});
  // Stores the block again, then places each child at its offset, where each child runs its own
  // check.
  IDevice::SetFirstParamID(parent, first, extra);
}

int LDevice::SetParamValueLocal(int, const VL::Variant&) {
  VL::Throw<std::logic_error>({"LDevice::SetParamValueLocal", "Engine\\Device", 40});
}

VL::Variant LDevice::GetParamValueLocal(int) {
  VL::Throw<std::logic_error>({"LDevice::GetParamValueLocal", "Engine\\Device", 46});
}
