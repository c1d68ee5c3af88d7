// How an emulated interface is built: its identity, speed and functions. Everything here is fixed for the
// device's life (what it would be in the firmware); behaviour that tests change while it runs has setters
// on the device.
#pragma once

#include <cstdint>
#include <string>

#include <sim/UsbFunction.h>

namespace hw {

// The product's USB identity.
constexpr uint16_t kProductVendorId = 0x3A7C;
constexpr uint16_t kProductProductId = 0x0201;
constexpr uint16_t kProductFirmwareVersion = 0x0142;  // bcdDevice: firmware 1.4.2

// The sample rates the clock source accepts, in the order its RANGE answer lists them.
constexpr uint32_t kSampleRates[] = {44100, 48000, 88200, 96000};
constexpr uint32_t kMaxSampleRate = 96000;

// The converters' delays at each rate, in frames: a sample enters the capture stream `capture` frames after
// it met the capture converter, and leaves the playback converter `playback` frames after the converter took
// it. The driver's latency figures count them as the product's extra input and output frames.
struct ConverterDelays {
  uint32_t rate;
  uint32_t capture;
  uint32_t playback;
};
constexpr ConverterDelays kConverterDelays[] = {{44100, 48, 48}, {48000, 39, 38}, {88200, 21, 20}, {96000, 21, 20}};

// Entities and endpoints of the product's audio function.
constexpr uint8_t kClockSourceId = 0x29;
constexpr uint8_t kClockSelectorId = 0x28;
constexpr uint8_t kPlaybackInterface = 1;
constexpr uint8_t kCaptureInterface = 2;
constexpr uint8_t kMidiInterface = 3;
constexpr uint8_t kPlaybackEndpoint = 0x01;
constexpr uint8_t kCaptureEndpoint = 0x82;
constexpr uint8_t kMidiOutEndpoint = 0x03;
constexpr uint8_t kMidiInEndpoint = 0x83;
constexpr uint16_t kStringLanguage = 0x0409;

struct InterfaceOptions {
  UsbSpeed speed = UsbSpeed::High;
  uint16_t vendorId = kProductVendorId;
  uint16_t productId = kProductProductId;
  uint16_t firmwareVersion = kProductFirmwareVersion;
  std::u16string manufacturer = u"Ostrand";
  std::u16string product = u"Tarvix";
  std::u16string serialNumber = u"TX0001";
  uint8_t channels = 2;        // per direction
  uint8_t subslotBytes = 4;
  uint8_t bitResolution = 24;  // 24 or 32 valid bits in each subslot
  // USB MIDI 1.0 function with this many cables (embedded jacks per direction); 0 leaves it out, as this
  // product does. A test model turns it on.
  uint8_t midiCables = 0;
  uint32_t initialRate = 48000;
};

}  // namespace hw
