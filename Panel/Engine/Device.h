// The engine's device module: it makes the versions, driver-standard-properties and audio-status
// modules and routes the device's identifiers to them.
#pragma once

#include "AudioStatus.h"
#include "DriverStandardProperties.h"
#include "IDevice.h"
#include "Versions.h"

class LDevice : public IDevice {
 public:
  // A device module with its three children.
  static VL::RCPtr<LDevice> Create();

  // Throws "Invalid FirstParamID" unless placed at the root's first identifier; then places the children.
  void SetFirstParamID(LParameterizedModule* parent, int first, int extra) override;
  // The device owns no identifier of its own: both always throw.
  int SetParamValueLocal(int id, const VL::Variant& value) override;
  VL::Variant GetParamValueLocal(int id) override;

  VL::RCPtr<IVersions> GetVersions() override { return versions_; }
  VL::RCPtr<IDriverStandardProperties> GetDriverStandardProperties() override { return properties_; }
  VL::RCPtr<IAudioStatus> GetAudioStatus() override { return status_; }

 private:
  LDevice();
  ~LDevice() override = default;

  VL::RCPtr<LVersions> versions_;
  VL::RCPtr<LDriverStandardProperties> properties_;
  VL::RCPtr<LAudioStatus> status_;
};

VL_CLASS_NAME(LDevice);
