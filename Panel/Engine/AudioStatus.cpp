/*
 * The audio-status leaf checks that its first identifier is nine past the root's. It forwards
 * reads and writes of its own two identifiers up the parent chain, and any other identifier
 * throws.
 */
#include "AudioStatus.h"

#include "IDevice.h"

VL::RCPtr<LAudioStatus> LAudioStatus::Create() { return VL::RCPtr<LAudioStatus>(new LAudioStatus); }

void LAudioStatus::SetFirstParamID(LParameterizedModule* parent, int first, int extra) {
  LParameterizedModule::SetFirstParamID(parent, first, extra);
  CheckPlacement(IDevice::kAudioStatusOffset, {"LAudioStatus::SetFirstParamID", "Engine\\AudioStatus", 32});
}

int LAudioStatus::SetParamValueLocal(int id, const VL::Variant& value) {
  return SetOwnParamValue(id, value, {"LAudioStatus::SetParamValueLocal", "Engine\\AudioStatus", 55});
}

VL::Variant LAudioStatus::GetParamValueLocal(int id) {
  return GetOwnParamValue(id, {"LAudioStatus::GetParamValueLocal", "Engine\\AudioStatus", 88});
}
