// What a device's firmware knows about one of its own configurations: the alternate settings with their
// endpoints and stream formats, and the clock entities of the audio function. Read from the configuration
// descriptor bytes, so a configuration loaded from a file behaves by what it declares. The walk is bounded
// by the bytes given and by wTotalLength and stops at the first damaged descriptor (bLength below 2 or
// crossing the end); `Damaged` tells whether that happened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hw {

struct EndpointInfo {
  uint8_t address = 0;
  uint8_t attributes = 0;
  uint16_t wMaxPacketSize = 0;
  uint8_t interval = 0;

  bool IsIn() const { return (address & 0x80) != 0; }
  uint8_t TransferType() const { return attributes & 0x03; }
  bool IsIsochronous() const { return TransferType() == 1; }
  bool IsBulkOrInterrupt() const { return TransferType() >= 2; }
  bool IsFeedback() const { return IsIsochronous() && (attributes & 0x30) == 0x10; }
  // Bytes per (micro)frame: the size field times the transactions per microframe.
  uint32_t MaxPacketBytes() const { return (wMaxPacketSize & 0x7FFu) * (1u + ((wMaxPacketSize >> 11) & 0x3u)); }
};

struct StreamFormat {
  uint8_t channels = 0;
  uint8_t subslotBytes = 0;
  uint8_t bitResolution = 0;

  uint32_t FrameBytes() const { return uint32_t{channels} * subslotBytes; }
  // A format the converters can move: at least one channel, 1 to 4 bytes per subslot.
  bool Usable() const { return channels != 0 && subslotBytes >= 1 && subslotBytes <= 4; }
};

struct InterfaceSetting {
  uint8_t interfaceNumber = 0;
  uint8_t alternate = 0;
  uint8_t interfaceClass = 0;
  uint8_t interfaceSubClass = 0;
  uint8_t interfaceProtocol = 0;
  StreamFormat format;
  std::vector<EndpointInfo> endpoints;

  bool IsMidiStreaming() const { return interfaceClass == 1 && interfaceSubClass == 3; }
};

struct ClockSelector {
  uint8_t id = 0;
  std::vector<uint8_t> sources;
};

class ConfigurationLayout {
 public:
  static ConfigurationLayout Parse(const uint8_t* bytes, size_t length);

  uint8_t ConfigurationValue() const { return configurationValue_; }
  const std::vector<InterfaceSetting>& Settings() const { return settings_; }
  const InterfaceSetting* Find(uint8_t interfaceNumber, uint8_t alternate) const;
  bool HasInterface(uint8_t interfaceNumber) const;
  bool IsAudioInterface(uint8_t interfaceNumber) const;
  const std::vector<uint8_t>& ClockSources() const { return clockSources_; }
  const std::vector<ClockSelector>& ClockSelectors() const { return clockSelectors_; }
  bool Damaged() const { return damaged_; }

 private:
  uint8_t configurationValue_ = 0;
  std::vector<InterfaceSetting> settings_;
  std::vector<uint8_t> clockSources_;
  std::vector<ClockSelector> clockSelectors_;
  bool damaged_ = false;
};

}  // namespace hw
