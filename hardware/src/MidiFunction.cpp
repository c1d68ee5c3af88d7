/*
 * Emulates the MIDI streaming function on one bulk OUT and one bulk IN endpoint, which Bind sets
 * and Unbind clears. Receive splits OUT data into 4-byte event packets, keeps them for the caller
 * and, in loopback, queues them for IN. Send drains that queue in packets of up to the IN
 * endpoint's size. Held output makes OUT transfers NAK.
 */
#include <hardware/MidiFunction.h>

#include <algorithm>

namespace hw {

void MidiFunction::Bind(uint8_t outEndpoint, uint8_t inEndpoint, uint32_t inPacketBytes, uint8_t cables) {
  bound_ = true;
  out_ = outEndpoint;
  in_ = inEndpoint;
  inPacketBytes_ = inPacketBytes;
  cables_ = cables;
}

void MidiFunction::Unbind() {
  bound_ = false;
  // Queued IN packets are dropped; received packets stay until taken.
  pending_.clear();
}

BulkResult MidiFunction::Receive(uint8_t endpoint, const uint8_t* data, uint32_t length) {
  if (!bound_ || endpoint != out_) return {BulkOutcome::Stall, 0};
  if (outputHeld_) return {BulkOutcome::Nak, 0};
  // A length that is not a multiple of 4 is counted; its trailing bytes are ignored, so 10 bytes
  // give two packets.
  if (length % 4 != 0) ++stats_.ragged;
  receivedLengths_.push_back(length);
  for (uint32_t at = 0; at + 4 <= length; at += 4) {
    const MidiPacket packet = {data[at], data[at + 1], data[at + 2], data[at + 3]};
    // All-zero packets are padding and are neither counted nor kept.
    if (packet == MidiPacket{}) continue;
    ++stats_.packetsReceived;
    // The cable number is the high nibble of byte 0.
    if ((packet[0] >> 4) >= cables_) ++stats_.unknownCable;
    received_.push_back(packet);
    if (loopback_) pending_.push_back(packet);
  }
  return {BulkOutcome::Data, length};
}

BulkResult MidiFunction::Send(uint8_t endpoint, uint8_t* buffer, uint32_t capacity) {
  if (!bound_ || endpoint != in_) return {BulkOutcome::Stall, 0};
  // Whole packets only: 64 bytes of room at a 64-byte endpoint take up to 16.
  const uint32_t room = std::min(capacity, inPacketBytes_) / 4;
  if (pending_.empty() || room == 0) return {BulkOutcome::Nak, 0};
  uint32_t sent = 0;
  while (sent < room && !pending_.empty()) {
    std::copy(pending_.front().begin(), pending_.front().end(), buffer + sent * 4);
    pending_.pop_front();
    ++sent;
  }
  stats_.packetsSent += sent;
  return {BulkOutcome::Data, sent * 4};
}

std::vector<MidiPacket> MidiFunction::TakeReceived() {
  std::vector<MidiPacket> taken;
  taken.swap(received_);
  return taken;
}

std::vector<uint32_t> MidiFunction::TakeReceivedLengths() {
  std::vector<uint32_t> taken;
  taken.swap(receivedLengths_);
  return taken;
}

}  // namespace hw
