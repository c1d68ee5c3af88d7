/*
 * Exercises the emulated interface's MIDI bulk endpoints and the bus fault flags. MidiDevice
 * builds a device with two MIDI cables at the chosen speed and selects configuration 1 through
 * ToyHost, because the endpoints stall while unconfigured. Host-to-device traffic goes in through
 * BulkOut and comes back as event packets from TakeMidiOutput. Device-to-host traffic is queued
 * with QueueMidiInput or looped back, then pulled with BulkIn. BusFaults flags are armed with a
 * count, used up one per Take call, and reset together by Clear.
 */
#include <vector>

#include <gtest/gtest.h>
#include <hardware/EmulatedInterface.h>

#include "ToyHost.h"

namespace {

using hw::BulkOutcome;
using hw::EmulatedInterface;
using hw::MidiPacket;
using hwtest::ToyHost;

std::unique_ptr<EmulatedInterface> MidiDevice(hw::UsbSpeed speed = hw::UsbSpeed::Full) {
  hw::InterfaceOptions options;
  options.speed = speed;
  options.midiCables = 2;
  auto device = std::make_unique<EmulatedInterface>(options);
  ToyHost(*device).SetConfiguration(1);
  return device;
}

TEST(Midi, OffOnTheProduct) {
  // Built with default options, the device stalls both MIDI endpoints even after configuration 1
  // is set.
  EmulatedInterface device;
  ToyHost(device).SetConfiguration(1);
  uint8_t data[4] = {0x09, 0x90, 0x3C, 0x40};
  EXPECT_EQ(device.BulkOut(hw::kMidiOutEndpoint, data, 4).outcome, BulkOutcome::Stall);
  EXPECT_EQ(device.BulkIn(hw::kMidiInEndpoint, data, 4).outcome, BulkOutcome::Stall);
}

TEST(Midi, ReceivesEventPacketsPerCable) {
  auto device = MidiDevice();
  // Note on, cable 0; control change, cable 1; a padding packet; an event for cable 3 (not present); and
  // a 2-byte tail.
  const std::vector<uint8_t> transfer = {0x09, 0x90, 0x3C, 0x40, 0x1B, 0xB0, 0x07, 0x64, 0, 0, 0, 0,
                                         0x39, 0x90, 0x40, 0x7F, 0x0F, 0xF8};
  // The 18 bytes are four whole 4-byte packets plus a 2-byte tail, and the full length is still
  // reported as accepted.
  const hw::BulkResult result =
      device->BulkOut(hw::kMidiOutEndpoint, transfer.data(), static_cast<uint32_t>(transfer.size()));
  EXPECT_EQ(result.outcome, BulkOutcome::Data);
  EXPECT_EQ(result.length, transfer.size());
  const std::vector<MidiPacket> received = device->TakeMidiOutput();
  // The all-zero padding packet is dropped without a count, and the cable-3 event is delivered but
  // also counted in unknownCable; the tail only increments ragged.
  const std::vector<MidiPacket> expected = {
      {0x09, 0x90, 0x3C, 0x40}, {0x1B, 0xB0, 0x07, 0x64}, {0x39, 0x90, 0x40, 0x7F}};
  EXPECT_EQ(received, expected);
  EXPECT_EQ(device->Midi().ragged, 1u);
  EXPECT_EQ(device->Midi().unknownCable, 1u);
  EXPECT_TRUE(device->TakeMidiOutput().empty());
}

TEST(Midi, SendsQueuedPacketsOneBulkPacketAtATime) {
  struct Row {
    hw::UsbSpeed speed;
    uint32_t perPoll;  // packets that fit in one bulk packet
  };
  // Sixteen and 128 four-byte packets fill the 64-byte and 512-byte bulk packets of full and high
  // speed.
  for (const Row row : {Row{hw::UsbSpeed::Full, 16}, Row{hw::UsbSpeed::High, 128}}) {
    auto device = MidiDevice(row.speed);
    // The four extra packets force a second poll of 16 bytes.
    const uint32_t queued = row.perPoll + 4;
    for (uint32_t i = 0; i < queued; ++i) device->QueueMidiInput({0x08, 0x80, static_cast<uint8_t>(i), 0});
    std::vector<uint8_t> buffer(1024);
    hw::BulkResult first = device->BulkIn(hw::kMidiInEndpoint, buffer.data(), 1024);
    EXPECT_EQ(first.outcome, BulkOutcome::Data);
    EXPECT_EQ(first.length, row.perPoll * 4);
    EXPECT_EQ(buffer[2], 0);
    // Byte 2 of packet i holds i, so at full speed buffer[62] reads 15, the last packet of the
    // first poll.
    EXPECT_EQ(buffer[first.length - 2], row.perPoll - 1);
    hw::BulkResult second = device->BulkIn(hw::kMidiInEndpoint, buffer.data(), 1024);
    EXPECT_EQ(second.length, 16u);
    EXPECT_EQ(buffer[2], row.perPoll);
    EXPECT_EQ(device->BulkIn(hw::kMidiInEndpoint, buffer.data(), 1024).outcome, BulkOutcome::Nak);
  }
}

TEST(Midi, LoopbackAndSmallHostBuffers) {
  auto device = MidiDevice();
  device->SetMidiLoopback(true);
  const uint8_t out[8] = {0x09, 0x90, 0x3C, 0x40, 0x08, 0x80, 0x3C, 0x00};
  device->BulkOut(hw::kMidiOutEndpoint, out, 8);
  uint8_t in[6] = {};
  // The 6-byte buffer holds one whole packet, and its last 2 bytes stay unused.
  hw::BulkResult result = device->BulkIn(hw::kMidiInEndpoint, in, sizeof(in));
  ASSERT_EQ(result.length, 4u) << "only whole packets";
  EXPECT_EQ(in[0], 0x09);
  result = device->BulkIn(hw::kMidiInEndpoint, in, sizeof(in));
  ASSERT_EQ(result.length, 4u);
  EXPECT_EQ(in[0], 0x08);
  EXPECT_EQ(device->BulkIn(hw::kMidiInEndpoint, in, 3).outcome, BulkOutcome::Nak) << "nothing left";

  ToyHost(*device).SetConfiguration(0);
  EXPECT_EQ(device->BulkOut(hw::kMidiOutEndpoint, out, 8).outcome, BulkOutcome::Stall) << "unconfigured";
}

TEST(BusFaultFlags, CountsRunOutAndClear) {
  hw::BusFaults faults;
  EXPECT_FALSE(faults.TakeRejectStartFrame());
  faults.RejectStartFrame(2);
  EXPECT_TRUE(faults.TakeRejectStartFrame());
  EXPECT_TRUE(faults.TakeRejectStartFrame());
  EXPECT_FALSE(faults.TakeRejectStartFrame());

  // With kUntilCleared, the flag stays set through any number of takes until Clear is called.
  faults.HangControlRequests(hw::BusFaults::kUntilCleared);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(faults.TakeHangControlRequest());
  faults.CompleteInsideSubmit(1);
  faults.SetCompletionLatency(4);
  faults.RequestSurpriseRemoval();
  faults.Clear();
  EXPECT_FALSE(faults.TakeHangControlRequest());
  EXPECT_FALSE(faults.TakeCompleteInsideSubmit());
  EXPECT_EQ(faults.CompletionLatency(), 0u);
  EXPECT_FALSE(faults.SurpriseRemovalRequested());
}

}  // namespace
