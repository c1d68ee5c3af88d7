#include <IsoInputCompaction.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Frames are 8 bytes (two 4-byte channels); each carries a tag naming its packet and place in it, and
// silence reads as tag 0.
constexpr ULONG kFrameBytes = 8;
constexpr ULONG kMaxPacket = 13 * kFrameBytes;  // the product's high-speed packet: 96 kHz + 1 frame

uint64_t Tag(ULONG packet, ULONG frame) { return (uint64_t{packet + 1} << 16) | (frame + 1); }

struct Packet {
  ULONG length;  // bytes the bus reported
  USBD_STATUS status;
};

struct Expected {
  std::vector<uint64_t> frames;  // what the buffer holds from its start, frame by frame
  BOOLEAN replaced;
  BOOLEAN badStartFrame;
  std::vector<USHORT> recorded;  // as the output replays them
  ULONG measured;                // of those, the ones that measure the rate (received)
};

struct Row {
  const char* what;
  ULONG maxPacket;
  std::vector<Packet> packets;
  Expected expected;
  // 0: the stream follows the device's clock (the master input, 48 kHz at high speed: 6 frames a packet);
  // else another input stream, whose lost packets are this many frames.
  ULONG baseSamples = 0;
};

std::vector<uint64_t> Compact(const Row& row, IsoInputCompaction* result, std::vector<USHORT>* recorded,
                              ULONG* measured) {
  std::vector<uint8_t> buffer(row.packets.size() * row.maxPacket, 0xEE);
  std::vector<USBD_ISO_PACKET_DESCRIPTOR> packets;
  for (ULONG i = 0; i < row.packets.size(); ++i) {
    // The bus writes what it received at the packet's offset, as far as the packet reaches.
    const ULONG written = row.packets[i].length < row.maxPacket ? row.packets[i].length : row.maxPacket;
    for (ULONG f = 0; f * kFrameBytes < written; ++f) {
      const uint64_t tag = Tag(i, f);
      std::memcpy(buffer.data() + i * row.maxPacket + f * kFrameBytes, &tag,
                  std::min<ULONG>(kFrameBytes, written - f * kFrameBytes));
    }
    packets.push_back({i * row.maxPacket, row.packets[i].length, row.packets[i].status});
  }
  auto history = std::make_unique<PacketSizeHistory>();
  history->Reset();
  DeviceClockFollower clock;
  clock.Restart(48000, 8000);
  *result =
      IsoInputCompaction::Compact(buffer.data(), packets.data(), static_cast<ULONG>(packets.size()), row.maxPacket,
                                  kFrameBytes, row.baseSamples == 0 ? &clock : nullptr, row.baseSamples, history.get());
  *measured = history->MeasuredEntries();
  while (history->Unread() > 0) recorded->push_back(history->Take());
  std::vector<uint64_t> frames(result->bytes / kFrameBytes);
  if (result->bytes != 0) std::memcpy(frames.data(), buffer.data(), result->bytes);
  return frames;
}

std::vector<uint64_t> Frames(std::initializer_list<std::pair<ULONG, ULONG>> runs) {
  // Each pair is (packet, frames) for received frames, or (~0, frames) for silence.
  std::vector<uint64_t> frames;
  for (auto [packet, count] : runs) {
    for (ULONG f = 0; f < count; ++f) frames.push_back(packet == ~0u ? 0 : Tag(packet, f));
  }
  return frames;
}

constexpr ULONG kSilence = ~0u;

TEST(IsoInputCompaction, Table) {
  const Row rows[] = {
      {"all packets full", kMaxPacket, {{48, 0}, {48, 0}, {56, 0}},
       {Frames({{0, 6}, {1, 6}, {2, 7}}), FALSE, FALSE, {6, 6, 7}, 3}},
      // Lost packets are replayed with the silence that replaced them, but measure nothing.
      {"an empty packet becomes the device's silence", kMaxPacket, {{48, 0}, {0, 0}, {48, 0}},
       {Frames({{0, 6}, {kSilence, 6}, {2, 6}}), TRUE, FALSE, {6, 6, 6}, 2}},
      {"a failed packet counts as empty", kMaxPacket, {{48, 0}, {48, USBD_STATUS_CRC}, {48, 0}},
       {Frames({{0, 6}, {kSilence, 6}, {2, 6}}), TRUE, FALSE, {6, 6, 6}, 2}},
      {"a rejected start frame is reported", kMaxPacket, {{0, USBD_STATUS_BAD_START_FRAME}},
       {Frames({{kSilence, 6}}), TRUE, TRUE, {6}, 0}},
      {"a stream that is not the device's clock fills in its base", kMaxPacket, {{40, 0}, {0, 0}, {40, 0}},
       {Frames({{0, 5}, {kSilence, 5}, {2, 5}}), TRUE, FALSE, {5, 5, 5}, 2}, 5},
      // More than the endpoint's packet: cut, so the next packet is not overwritten.
      {"oversize packet", kMaxPacket, {{200, 0}, {48, 0}}, {Frames({{0, 13}, {1, 6}}), FALSE, FALSE, {13, 6}, 2}},
      {"partial frame dropped", kMaxPacket, {{50, 0}, {48, 0}}, {Frames({{0, 6}, {1, 6}}), FALSE, FALSE, {6, 6}, 2}},
      // A packet of two frames cannot carry the device's 6: its silence is two frames too.
      {"silence within the packet", 2 * kFrameBytes, {{16, 0}, {0, 0}, {16, 0}},
       {Frames({{0, 2}, {kSilence, 2}, {2, 2}}), TRUE, FALSE, {2, 2, 2}, 2}},
      {"nothing", kMaxPacket, {}, {{}, FALSE, FALSE, {}, 0}},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    IsoInputCompaction result;
    std::vector<USHORT> recorded;
    ULONG measured = 0;
    EXPECT_EQ(Compact(row, &result, &recorded, &measured), row.expected.frames);
    EXPECT_EQ(result.replaced, row.expected.replaced);
    EXPECT_EQ(result.badStartFrame, row.expected.badStartFrame);
    EXPECT_EQ(recorded, row.expected.recorded);
    EXPECT_EQ(measured, row.expected.measured);
  }
}

}  // namespace
