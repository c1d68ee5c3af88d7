// The versions module: the device's parameters 0 and 1, kept and reported, with no meaning to the panel.
#pragma once

#include "IVersions.h"

class LVersions : public IVersions {
 public:
  static VL::RCPtr<LVersions> Create();

  // Throws "Invalid FirstParamID" unless placed at the root's first identifier + 0.
  void SetFirstParamID(LParameterizedModule* parent, int first, int extra) override;
  // Only this module's 2 identifiers; any other throws.
  int SetParamValueLocal(int id, const VL::Variant& value) override;
  VL::Variant GetParamValueLocal(int id) override;

 private:
  LVersions() : IVersions(2) {}
  ~LVersions() override = default;
};

VL_CLASS_NAME(LVersions);
