// The product's descriptors, built from its options: one configuration with the UAC2 audio function
// (AudioControl interface 0 with clock source 0x29 behind clock selector 0x28; AudioStreaming interfaces
// 1 (playback, OUT 0x01) and 2 (capture, IN 0x82), each with an empty alternate setting 0 and alternate
// setting 1 carrying the stream) and, when enabled, a USB MIDI 1.0 interface 3 with bulk OUT 0x03 and
// IN 0x83. Isochronous packets have room for one (micro)frame at the highest rate plus one sample.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <hardware/InterfaceOptions.h>

namespace hw {

class DescriptorBuilder {
 public:
  static std::vector<uint8_t> Device(const InterfaceOptions& options, uint8_t configurationCount);
  static std::vector<uint8_t> DeviceQualifier(const InterfaceOptions& options, uint8_t configurationCount);
  // The configuration as it reads at `speed`; `descriptorType` 7 gives the other-speed form.
  static std::vector<uint8_t> Configuration(const InterfaceOptions& options, UsbSpeed speed,
                                            uint8_t descriptorType = 0x02);
  static std::vector<uint8_t> LanguageList();
  static std::vector<uint8_t> String(std::u16string_view text);

  // Bytes of one isochronous packet at the highest rate plus one sample.
  static uint16_t IsochronousPacketBytes(const InterfaceOptions& options, UsbSpeed speed);
};

}  // namespace hw
