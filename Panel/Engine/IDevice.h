// The interface of the device module: it owns no identifiers itself and covers the device's eleven
// parameters through its three children, versions (first + 0, + 1), driver standard properties (first + 2
// to + 8) and audio status (first + 9, + 10). The panel's device view is a device module too.
#pragma once

#include "HalvernInterface.h"
#include "IAudioStatus.h"
#include "IDriverStandardProperties.h"
#include "IVersions.h"

class IDevice : public LParameterizedModule {
 public:
  // Stores the block and places the three children below this module.
  void SetFirstParamID(LParameterizedModule* parent, int first, int extra) override;
  // The child that owns id; null for identifiers outside first to first + 10 or a missing child.
  VL::RCPtr<LParameterizedModule> FindModule(int id) override;

  virtual VL::RCPtr<IVersions> GetVersions() = 0;
  virtual VL::RCPtr<IDriverStandardProperties> GetDriverStandardProperties() = 0;
  virtual VL::RCPtr<IAudioStatus> GetAudioStatus() = 0;

  // Relative identifiers of the children's blocks.
  static constexpr int kVersionsOffset = 0;
  static constexpr int kDriverStandardPropertiesOffset = 2;
  static constexpr int kAudioStatusOffset = 9;

 protected:
  IDevice() : LParameterizedModule(0) {}
  ~IDevice() override = default;
};

VL_CLASS_NAME(IDevice);
