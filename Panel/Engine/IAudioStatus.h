// The interface of the audio-status module (identifiers first and first + 1: the device's parameters 9 and 10).
#pragma once

#include "ParameterizedModule.h"

class IAudioStatus : public LParameterizedModule {
 protected:
  using LParameterizedModule::LParameterizedModule;
  ~IAudioStatus() override = default;
};

VL_CLASS_NAME(IAudioStatus);
