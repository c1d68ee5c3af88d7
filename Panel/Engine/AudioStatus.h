// The audio-status module: the device's parameters 9 (streaming status) and 10.
#pragma once

#include "IAudioStatus.h"

class LAudioStatus : public IAudioStatus {
 public:
  static VL::RCPtr<LAudioStatus> Create();

  // Throws "Invalid FirstParamID" unless placed at the root's first identifier + 9.
  void SetFirstParamID(LParameterizedModule* parent, int first, int extra) override;
  // Only this module's 2 identifiers; any other throws.
  int SetParamValueLocal(int id, const VL::Variant& value) override;
  VL::Variant GetParamValueLocal(int id) override;

 private:
  LAudioStatus() : IAudioStatus(2) {}
  ~LAudioStatus() override = default;
};

VL_CLASS_NAME(LAudioStatus);
