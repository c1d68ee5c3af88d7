// A toy host for the device model: sends control requests and runs bus intervals the way a host
// controller would, with the packet contents chosen by the test.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <hardware/EmulatedInterface.h>
#include <hardware/SampleWire.h>
#include <usbaudio.h>

namespace hwtest {

constexpr uint8_t kGetStandard = 0x80;
constexpr uint8_t kSetStandard = 0x00;
constexpr uint8_t kSetInterfaceRecipient = 0x01;
constexpr uint8_t kGetClass = 0xA1;
constexpr uint8_t kSetClass = 0x21;

class ToyHost {
 public:
  explicit ToyHost(hw::EmulatedInterface& device) : device_(device) {}

  // `data` is the data stage (its size is wLength); IN answers are cut to what the device sent.
  hw::ControlResult Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                            std::vector<uint8_t>& data) {
    const hw::SetupPacket setup{requestType, request, value, index, static_cast<uint16_t>(data.size())};
    hw::ControlResult result = device_.Control(setup, data.data());
    if ((requestType & 0x80) != 0 && !result.stalled) data.resize(result.length);
    return result;
  }

  // Empty when the device stalls.
  std::vector<uint8_t> Descriptor(uint8_t type, uint8_t index, uint16_t length, uint16_t language = 0) {
    std::vector<uint8_t> data(length);
    if (Control(kGetStandard, USB_REQUEST_GET_DESCRIPTOR, static_cast<uint16_t>(type << 8 | index), language, data)
            .stalled) {
      return {};
    }
    return data;
  }

  bool SetConfiguration(uint8_t value) {
    std::vector<uint8_t> none;
    return !Control(kSetStandard, USB_REQUEST_SET_CONFIGURATION, value, 0, none).stalled;
  }

  bool SetInterface(uint8_t interfaceNumber, uint8_t alternate) {
    std::vector<uint8_t> none;
    return !Control(kSetInterfaceRecipient, USB_REQUEST_SET_INTERFACE, alternate, interfaceNumber, none).stalled;
  }

  // SET CUR of the sampling frequency addressed as the driver addresses it (entity 0x29 on interface 1).
  bool SetRate(uint32_t rate) {
    std::vector<uint8_t> data = {static_cast<uint8_t>(rate), static_cast<uint8_t>(rate >> 8),
                                 static_cast<uint8_t>(rate >> 16), static_cast<uint8_t>(rate >> 24)};
    return !Control(kSetClass, UAC2_REQUEST_CUR, UAC2_CS_SAM_FREQ_CONTROL << 8, hw::kClockSourceId << 8 | 1, data)
                .stalled;
  }

  // Configuration 1 with both streams selected at `rate`.
  void StartStreams(uint32_t rate) {
    SetConfiguration(1);
    SetRate(rate);
    SetInterface(hw::kPlaybackInterface, 1);
    SetInterface(hw::kCaptureInterface, 1);
  }

  // One bus interval: the OUT packet (if any), then the capture packet. Returns the capture packet.
  std::vector<uint8_t> Interval(const std::vector<uint8_t>* out, hw::PacketResult* inResult = nullptr) {
    std::vector<uint8_t> sent = out != nullptr ? *out : std::vector<uint8_t>();
    std::vector<uint8_t> in(1024);
    hw::IsochronousPacket packets[2] = {{hw::kPlaybackEndpoint, 0, sent.data(), static_cast<uint32_t>(sent.size()), {}},
                                        {hw::kCaptureEndpoint, 0, in.data(), static_cast<uint32_t>(in.size()), {}}};
    const size_t first = out != nullptr ? 0 : 1;
    device_.RunIntervals(1, packets + first, 2 - first);
    const hw::PacketResult result = packets[1].result;
    in.resize(result.length);
    if (inResult != nullptr) *inResult = result;
    return in;
  }

  // One bus interval with a single IN packet of `capacity` bytes into `buffer`.
  hw::PacketResult InPacket(uint8_t endpoint, uint8_t* buffer, uint32_t capacity) {
    hw::IsochronousPacket packet{endpoint, 0, buffer, capacity, {}};
    device_.RunIntervals(1, &packet, 1);
    return packet.result;
  }

  // `count` bus intervals that move no packet.
  void IdleIntervals(int count) { device_.RunIntervals(static_cast<uint32_t>(count), nullptr, 0); }

  hw::EmulatedInterface& Device() { return device_; }

 private:
  hw::EmulatedInterface& device_;
};

// Interleaved 32-bit samples of a packet with 4-byte subslots.
inline std::vector<int32_t> Samples(const std::vector<uint8_t>& packet) {
  std::vector<int32_t> samples(packet.size() / 4);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = hw::DecodeSample(&packet[i * 4], 4);
  return samples;
}

inline std::vector<uint8_t> Packet(const std::vector<int32_t>& samples) {
  std::vector<uint8_t> packet(samples.size() * 4);
  for (size_t i = 0; i < samples.size(); ++i) hw::EncodeSample(samples[i], 4, &packet[i * 4]);
  return packet;
}

}  // namespace hwtest
