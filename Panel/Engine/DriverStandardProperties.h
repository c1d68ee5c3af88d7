// The driver-standard-properties module: the device's parameters 2 to 8 (buffer sizes, sample rates and clock sources).
#pragma once

#include "IDriverStandardProperties.h"

class LDriverStandardProperties : public IDriverStandardProperties {
 public:
  static VL::RCPtr<LDriverStandardProperties> Create();

  // Throws "Invalid FirstParamID" unless placed at the root's first identifier + 2.
  void SetFirstParamID(LParameterizedModule* parent, int first, int extra) override;
  // Only this module's 7 identifiers; any other throws.
  int SetParamValueLocal(int id, const VL::Variant& value) override;
  VL::Variant GetParamValueLocal(int id) override;

 private:
  LDriverStandardProperties() : IDriverStandardProperties(7) {}
  ~LDriverStandardProperties() override = default;
};

VL_CLASS_NAME(LDriverStandardProperties);
