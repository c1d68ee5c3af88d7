// The interface of the versions module (identifiers first and first + 1; the panel's device view uses LVersions
// itself).
#pragma once

#include "ParameterizedModule.h"

class IVersions : public LParameterizedModule {
 protected:
  using LParameterizedModule::LParameterizedModule;
  ~IVersions() override = default;
};

VL_CLASS_NAME(IVersions);
