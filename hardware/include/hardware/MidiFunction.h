// The device side of a USB MIDI 1.0 function: 4-byte event packets (cable number in the upper half of byte
// 0, Code Index Number in the lower half, then 3 MIDI bytes) over a bulk OUT and a bulk IN endpoint.
// What the host sends is kept for the test to read; what the test queues goes to the host when it polls,
// as many whole packets as fit in one bulk packet. All-zero packets are padding and are skipped.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include <sim/UsbFunction.h>

namespace hw {

using MidiPacket = std::array<uint8_t, 4>;

struct MidiStats {
  uint64_t packetsReceived = 0;
  uint64_t packetsSent = 0;
  uint32_t ragged = 0;        // OUT transfers whose length is not a multiple of 4 (the tail is dropped)
  uint32_t unknownCable = 0;  // packets for a cable the function does not have (kept anyway)
};

class MidiFunction {
 public:
  // Binds to the endpoints of the selected MIDI-streaming setting.
  void Bind(uint8_t outEndpoint, uint8_t inEndpoint, uint32_t inPacketBytes, uint8_t cables);
  void Unbind();
  bool Bound() const { return bound_; }
  bool Owns(uint8_t endpoint) const { return bound_ && (endpoint == out_ || endpoint == in_); }

  BulkResult Receive(uint8_t endpoint, const uint8_t* data, uint32_t length);
  BulkResult Send(uint8_t endpoint, uint8_t* buffer, uint32_t capacity);

  void QueueInput(const MidiPacket& packet) { pending_.push_back(packet); }
  // Echoes every received packet to the IN endpoint.
  void SetLoopback(bool on) { loopback_ = on; }
  // While held, the OUT endpoint takes nothing: every packet the host sends is answered with a NAK, as a
  // device whose buffers are full answers.
  void HoldOutput(bool on) { outputHeld_ = on; }
  std::vector<MidiPacket> TakeReceived();
  // The length of every bulk OUT packet received, in order: how the host batched its event packets.
  std::vector<uint32_t> TakeReceivedLengths();
  const MidiStats& Stats() const { return stats_; }

 private:
  bool bound_ = false;
  bool loopback_ = false;
  bool outputHeld_ = false;
  uint8_t out_ = 0;
  uint8_t in_ = 0;
  uint32_t inPacketBytes_ = 0;
  uint8_t cables_ = 0;
  std::deque<MidiPacket> pending_;
  std::vector<MidiPacket> received_;
  std::vector<uint32_t> receivedLengths_;
  MidiStats stats_;
};

}  // namespace hw
