/*
 * Parses a USB configuration descriptor into the configuration value, each interface alternate
 * setting with its endpoints and audio format, and the UAC2 clock sources and clock selectors.
 * Parse walks the descriptors by their bLength. Each endpoint or class-specific interface
 * descriptor is credited to the last interface descriptor seen before it. A bad header or a
 * descriptor that overruns the data sets damaged_, keeping whatever was read before it. Find,
 * HasInterface and IsAudioInterface then look up the parsed settings by interface number.
 */
#include <hardware/ConfigurationLayout.h>

#include <algorithm>

#include <usbaudio.h>

namespace hw {

namespace {

// Byte 3 is the entity id in both cases; for a selector, byte 4 is its pin count and the source
// ids follow from byte 5.
void ReadAudioControl(const uint8_t* d, std::vector<uint8_t>& sources, std::vector<ClockSelector>& selectors) {
  const uint8_t length = d[0];
  if (d[2] == UAC2_AC_CLOCK_SOURCE && length >= sizeof(UAC2_CLOCK_SOURCE_DESCRIPTOR)) {
    sources.push_back(d[3]);
  } else if (d[2] == UAC2_AC_CLOCK_SELECTOR && length >= 7) {
    ClockSelector selector;
    selector.id = d[3];
    // The pins must fit before the two trailing fields.
    const uint8_t pins = std::min<uint8_t>(d[4], static_cast<uint8_t>(length - 7));
    selector.sources.assign(d + 5, d + 5 + pins);
    selectors.push_back(std::move(selector));
  }
}

// UAC2 keeps the channel count at byte 10 of the general descriptor and has two format fields;
// UAC1 puts channels, subframe size and resolution at bytes 4 to 6 of the format descriptor.
void ReadAudioStreaming(const uint8_t* d, InterfaceSetting& setting) {
  const uint8_t length = d[0];
  const bool uac2 = setting.interfaceProtocol == USB_AUDIO_PROTOCOL_UAC2;
  if (d[2] == UAC_AS_GENERAL && uac2 && length >= sizeof(UAC2_AS_GENERAL_DESCRIPTOR)) {
    setting.format.channels = d[10];
  } else if (d[2] == UAC_AS_FORMAT_TYPE && length >= 6 && d[3] == UAC_FORMAT_TYPE_I) {
    if (uac2) {
      setting.format.subslotBytes = d[4];
      setting.format.bitResolution = d[5];
    } else if (length >= 8) {
      setting.format.channels = d[4];
      setting.format.subslotBytes = d[5];
      setting.format.bitResolution = d[6];
    }
  }
}

}  // namespace

ConfigurationLayout ConfigurationLayout::Parse(const uint8_t* bytes, size_t length) {
  ConfigurationLayout layout;
  if (bytes == nullptr || length < sizeof(USB_CONFIGURATION_DESCRIPTOR) || bytes[0] < 9 ||
      (bytes[1] != USB_CONFIGURATION_DESCRIPTOR_TYPE && bytes[1] != USB_OTHER_SPEED_CONFIGURATION_DESCRIPTOR_TYPE)) {
    layout.damaged_ = true;
    return layout;
  }
  // wTotalLength is little-endian at bytes 2 and 3, clamped to the buffer: bytes 0x20 0x01 claim
  // 288, but a 100-byte buffer walks only 100.
  const size_t total = std::min<size_t>(length, static_cast<size_t>(bytes[2] | bytes[3] << 8));
  layout.configurationValue_ = bytes[5];

  // Points into settings_, and is set to back() right after every push_back, so a reallocation
  // never leaves it stale.
  InterfaceSetting* current = nullptr;
  size_t offset = 0;
  while (offset < total) {
    const uint8_t* d = bytes + offset;
    // A bLength below 2 would stop the offset from advancing, and one past total would read beyond
    // it; both end the walk as damaged.
    if (total - offset < 2 || d[0] < 2 || d[0] > total - offset) {
      layout.damaged_ = true;
      break;
    }
    const uint8_t descriptorLength = d[0];
    switch (d[1]) {
      case USB_INTERFACE_DESCRIPTOR_TYPE:
        if (descriptorLength >= sizeof(USB_INTERFACE_DESCRIPTOR)) {
          InterfaceSetting setting;
          setting.interfaceNumber = d[2];
          setting.alternate = d[3];
          setting.interfaceClass = d[5];
          setting.interfaceSubClass = d[6];
          setting.interfaceProtocol = d[7];
          layout.settings_.push_back(std::move(setting));
          current = &layout.settings_.back();
        }
        break;
      case USB_ENDPOINT_DESCRIPTOR_TYPE:
        if (current != nullptr && descriptorLength >= sizeof(USB_ENDPOINT_DESCRIPTOR)) {
          EndpointInfo endpoint;
          endpoint.address = d[2];
          endpoint.attributes = d[3];
          endpoint.wMaxPacketSize = static_cast<uint16_t>(d[4] | d[5] << 8);
          endpoint.interval = d[6];
          current->endpoints.push_back(endpoint);
        }
        break;
      case USB_AUDIO_CS_INTERFACE:
        // Three bytes are needed to read the subtype at byte 2; the helpers check the rest of the
        // length themselves.
        if (current != nullptr && current->interfaceClass == USB_DEVICE_CLASS_AUDIO && descriptorLength >= 3) {
          if (current->interfaceSubClass == USB_AUDIO_SUBCLASS_AUDIOCONTROL) {
            ReadAudioControl(d, layout.clockSources_, layout.clockSelectors_);
          } else if (current->interfaceSubClass == USB_AUDIO_SUBCLASS_AUDIOSTREAMING) {
            ReadAudioStreaming(d, *current);
          }
        }
        break;
      default:
        break;
    }
    offset += descriptorLength;
  }
  return layout;
}

const InterfaceSetting* ConfigurationLayout::Find(uint8_t interfaceNumber, uint8_t alternate) const {
  for (const InterfaceSetting& setting : settings_) {
    if (setting.interfaceNumber == interfaceNumber && setting.alternate == alternate) return &setting;
  }
  return nullptr;
}

bool ConfigurationLayout::HasInterface(uint8_t interfaceNumber) const { return Find(interfaceNumber, 0) != nullptr; }

bool ConfigurationLayout::IsAudioInterface(uint8_t interfaceNumber) const {
  const InterfaceSetting* setting = Find(interfaceNumber, 0);
  return setting != nullptr && setting->interfaceClass == USB_DEVICE_CLASS_AUDIO;
}

}  // namespace hw
