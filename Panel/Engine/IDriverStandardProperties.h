// The interface of the driver-standard-properties module (identifiers first to first + 6: the device's parameters 2 to
// 8); the panel's driver-properties page is one.
#pragma once

#include "ParameterizedModule.h"

class IDriverStandardProperties : public LParameterizedModule {
 protected:
  using LParameterizedModule::LParameterizedModule;
  ~IDriverStandardProperties() override = default;
};

VL_CLASS_NAME(IDriverStandardProperties);
