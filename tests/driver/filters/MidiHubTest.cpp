// The MIDI hub on the USB-MIDI endpoint of a test model with MIDI ports, its engine never opened (the
// engine's MIDI side with the hub is tested on the bus in MidiEngineTest.cpp): input routing into port
// rings, the raw-byte parser, reading in pieces, activation, configuration changes and output clients
// handing their buffers to the endpoint.
#include <LongMessageBuffer.h>
#include <MidiHub.h>
#include <PoolTags.h>
#include <UsbMidiEndpoint.h>
#include <winerror.h>

#include <km/Verifier.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DeviceFixture.h"
#include "MidiTestModel.h"

namespace {

using Bytes = std::vector<UCHAR>;
using Packet = std::array<UCHAR, 4>;

// A message as an owner or a reader sees it.
struct Message {
  ULONGLONG time;
  Bytes bytes;
  bool isShort;
  bool operator==(const Message&) const = default;
};

std::string Describe(const std::vector<Message>& messages) {
  std::string text;
  char cell[8];
  for (const Message& message : messages) {
    text += message.isShort ? "[" : "<";
    for (UCHAR byte : message.bytes) {
      snprintf(cell, sizeof(cell), " %02X", byte);
      text += cell;
    }
    text += message.isShort ? " ]" : " >";
  }
  return text;
}

class InputOwner final : public MidiInputOwner {
 public:
  LONG OfferMessage(MidiInputClient*, ULONGLONG time, const UCHAR* bytes, ULONG count, bool isShort) override {
    if (take) offered.push_back({time, Bytes(bytes, bytes + count), isShort});
    return take ? 0 : 1;
  }
  VOID OnInputAvailable(MidiInputClient*) override { ++available; }
  ULONG OnConfigurationChanged(MidiInputClient*, ULONG sequence) override {
    reconfigured.push_back(sequence);
    return sequence;
  }

  bool take = false;
  std::vector<Message> offered;
  int available = 0;
  std::vector<ULONG> reconfigured;
};

class OutputOwner final : public MidiOutputOwner {
 public:
  VOID OnOutputDone(MidiOutputClient*, const UCHAR* buffer) override { done.push_back(buffer); }
  ULONG OnConfigurationChanged(MidiOutputClient*, ULONG sequence) override {
    reconfigured.push_back(sequence);
    return sequence;
  }

  std::vector<const UCHAR*> done;
  std::vector<ULONG> reconfigured;
};

class MidiHubTest : public ::testing::Test {
 protected:
  // One KS input port; three output ports, more than inputs, so the endpoint's queues must follow the
  // output count.
  MidiHubTest() : model_(MidiTestModel::Create(device_.context(), {3}, {-1, 5, -3})) {
    hub_.emplace(&model_->Endpoint());
  }
  ~MidiHubTest() override {
    hub_.reset();
    TarvixModel::Destroy(model_);
    EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_OBJECT).blocks, 0u);
    EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_LONG_MESSAGE).blocks, 0u);
  }

  MidiHub& hub() { return *hub_; }

  MidiInputClient* ActiveInput(InputOwner* owner, ULONG port = 0) {
    MidiInputClient* client = hub().CreateInputClient(owner, port);
    EXPECT_NE(client, nullptr);
    EXPECT_EQ(hub().SetClientActive(client, true), 1);
    return client;
  }
  LONG Input(const Packet& packet, ULONGLONG time = 1000, ULONG port = 0) {
    return hub().OnInput(hub().ConfigurationSequence(), time, port, packet.data());
  }
  std::vector<Message> ReadAll(MidiInputClient* client, ULONG limit = 256, size_t most = SIZE_MAX) {
    std::vector<Message> messages;
    while (messages.size() < most) {
      UCHAR buffer[256];
      ULONGLONG time;
      bool isShort;
      const LONG read = MidiPortRead(client, &time, buffer, limit, &isShort);
      EXPECT_GE(read, 0);
      if (read <= 0) return messages;
      messages.push_back({time, Bytes(buffer, buffer + read), isShort});
    }
    return messages;
  }

  BareDevice device_;
  MidiTestModel* model_;
  std::optional<MidiHub> hub_;
};

// A note-on while the ring is empty is offered to the owner first; an owner that declines has it queued
// inline and hears that input is available; one that takes it leaves the ring empty.
TEST_F(MidiHubTest, InputIsOfferedThenQueued) {
  InputOwner owner;
  MidiInputClient* client = ActiveInput(&owner);
  EXPECT_EQ(Input({0x09, 0x90, 0x3C, 0x40}, 1234), 0);
  EXPECT_EQ(owner.available, 1);
  EXPECT_EQ(client->ring.Count(), 1u);
  EXPECT_EQ(client->deliveries, 1);
  EXPECT_EQ(client->busy, 0);
  EXPECT_EQ(Input({0x09, 0x90, 0x3E, 0x40}, 1300), 0);
  EXPECT_EQ(owner.available, 1) << "the ring was not empty";
  EXPECT_EQ(Describe(ReadAll(client)), "[ 90 3C 40 ][ 90 3E 40 ]");

  owner.take = true;
  EXPECT_EQ(Input({0x0F, 0xF8, 0, 0}, 1400), 0);
  EXPECT_EQ(owner.offered, (std::vector<Message>{{1400, {0xF8}, true}}));
  EXPECT_FALSE(MidiRingHasData(&client->ring));
  EXPECT_EQ(owner.available, 1);

  // Input of another port, or of an inactive client, does not reach it.
  EXPECT_EQ(Input({0x09, 0x90, 0x3C, 0x40}, 1500, 1), 0);
  EXPECT_EQ(hub().SetClientActive(client, false), 1);
  EXPECT_EQ(Input({0x09, 0x90, 0x3C, 0x40}), -1) << "nobody listens";
  EXPECT_EQ(owner.offered.size(), 1u);
  hub().DestroyInputClient(client);
}

// A system-exclusive message in packets 4, 4, 6 becomes one entry; a reader with a limit takes it in
// pieces, the last ending in 0xF7, and then the entry is gone. A short message bigger than the limit stays.
TEST_F(MidiHubTest, SysexReadInPieces) {
  InputOwner owner;
  MidiInputClient* client = ActiveInput(&owner);
  Input({0x04, 0xF0, 0x01, 0x02}, 100);
  Input({0x04, 0x03, 0x04, 0x05}, 200);
  Input({0x06, 0x06, 0xF7, 0}, 300);
  Input({0x09, 0x90, 0x3C, 0x40}, 400);
  EXPECT_EQ(client->ring.Count(), 2u);
  EXPECT_EQ(Describe(ReadAll(client, 4, 2)), "< F0 01 02 03 >< 04 05 06 F7 >");
  EXPECT_EQ(client->ring.Count(), 1u);
  UCHAR small[2];
  ULONGLONG time;
  bool isShort;
  EXPECT_EQ(MidiPortRead(client, &time, small, 2, &isShort), E_INVALIDARG);
  EXPECT_EQ(client->ring.Count(), 1u);
  EXPECT_EQ(ReadAll(client, 3), (std::vector<Message>{{400, {0x90, 0x3C, 0x40}, true}}));
  EXPECT_EQ(MidiPortRead(client, &time, small, 2, &isShort), 0);
  EXPECT_EQ(time, 0u);
  EXPECT_FALSE(isShort);
  hub().DestroyInputClient(client);
}

// A message without its end stays while it is the newest entry: its next piece may still come. Once
// drained it makes room for what comes next instead of holding a slot.
TEST_F(MidiHubTest, UnfinishedSysexWaitsForItsRest) {
  InputOwner owner;
  MidiInputClient* client = ActiveInput(&owner);
  Input({0x04, 0xF0, 0x01, 0x02}, 100);
  EXPECT_EQ(Describe(ReadAll(client)), "< F0 01 02 >");
  EXPECT_EQ(client->ring.Count(), 1u);
  EXPECT_EQ(owner.available, 1);
  Input({0x07, 0x03, 0x04, 0xF7}, 200);
  EXPECT_EQ(owner.available, 2);
  const std::vector<Message> rest = ReadAll(client);
  EXPECT_EQ(rest, (std::vector<Message>{{100, {0x03, 0x04, 0xF7}, false}})) << "the entry keeps its first time";
  EXPECT_EQ(client->ring.Count(), 0u);

  Input({0x04, 0xF0, 0x01, 0x02}, 300);
  ReadAll(client);
  Input({0x09, 0x90, 0x3C, 0x40}, 400);
  EXPECT_EQ(client->ring.Count(), 1u) << "the drained entry took the note";
  EXPECT_EQ(Describe(ReadAll(client)), "[ 90 3C 40 ]");
  hub().DestroyInputClient(client);
}

// 255 entries fit; the 256th message without a reader drops the oldest.
TEST_F(MidiHubTest, FullRingDropsTheOldest) {
  InputOwner owner;
  MidiInputClient* client = ActiveInput(&owner);
  for (UCHAR i = 0; i < 255; ++i) Input({0x09, 0x90, static_cast<UCHAR>(i & 0x7F), static_cast<UCHAR>(i >> 7)}, i);
  EXPECT_EQ(client->ring.Count(), 255u);
  Input({0x04, 0xF0, 0x7D, 0x01}, 255);
  Input({0x05, 0xF7, 0, 0}, 256);
  EXPECT_EQ(client->ring.Count(), 255u);
  const std::vector<Message> messages = ReadAll(client);
  ASSERT_EQ(messages.size(), 255u);
  EXPECT_EQ(messages.front().time, 1u);
  EXPECT_EQ(Describe({messages.back()}), "< F0 7D 01 F7 >");
  hub().DestroyInputClient(client);
}

// Packets of codes 20 to 22 carry plain MIDI bytes; each row is one client's whole input, as its owner
// is offered it (the owner takes everything, so the ring stays empty).
struct RawCase {
  const char* name;
  std::vector<Packet> packets;
  const char* messages;
};

const RawCase kRawCases[] = {
    {"running status", {{22, 0x90, 0x3C, 0x40}, {21, 0x3C, 0x00}}, "[ 90 3C 40 ][ 90 3C 00 ]"},
    {"real-time inside system exclusive", {{22, 0xF0, 0x41, 0xF8}, {21, 0x42, 0xF7}}, "< F0 41 >[ F8 ]< 42 F7 >"},
    {"system exclusive in one packet", {{22, 0xF0, 0x41, 0xF7}}, "< F0 41 F7 >"},
    {"message across packets", {{20, 0xB0}, {21, 0x07, 0x64}, {20, 0xC0}, {20, 0x05}}, "[ B0 07 64 ][ C0 05 ]"},
    {"single-byte statuses", {{22, 0xF6, 0xFE, 0xF8}}, "[ F6 ][ FE ][ F8 ]"},
    // A status ends system exclusive: what came of it goes on, closed by an 0xF7, then the new message.
    {"status inside system exclusive", {{22, 0xF0, 0x01, 0x90}, {21, 0x3C, 0x40}}, "< F0 01 >< F7 >[ 90 3C 40 ]"},
    {"status before a message is complete", {{22, 0x90, 0x3C, 0x80}, {21, 0x3C, 0x00}}, "[ 80 3C 00 ]"},
    // Nothing comes of data without a status, of the undefined statuses, or of an unknown code.
    {"bytes that carry nothing", {{21, 0x3C, 0x40}, {22, 0xF4, 0x01, 0xF9}, {23, 0x90, 0x3C, 0x40}, {1, 1, 2, 3}}, ""},
    // System exclusive clears running status.
    {"running status after system exclusive", {{22, 0x90, 0x3C, 0x40}, {22, 0xF0, 0xF7, 0x3C}}, "[ 90 3C 40 ]< F0 F7 >"},
};

TEST_F(MidiHubTest, RawParserTable) {
  for (const RawCase& row : kRawCases) {
    SCOPED_TRACE(row.name);
    InputOwner owner;
    owner.take = true;
    MidiInputClient* client = ActiveInput(&owner);
    for (const Packet& packet : row.packets) Input(packet);
    EXPECT_EQ(Describe(owner.offered), row.messages);
    hub().DestroyInputClient(client);
  }
}

// Input under another configuration than the hub's is refused (the engine then stops its MIDI side);
// clients created under an older one are asked to react and get no input.
TEST_F(MidiHubTest, StaleSequence) {
  InputOwner owner;
  MidiInputClient* client = ActiveInput(&owner);
  const ULONG old = hub().ConfigurationSequence();
  const UCHAR note[4] = {0x09, 0x90, 0x3C, 0x40};
  EXPECT_EQ(hub().OnInput(old + 1, 0, 0, note), -1);

  OutputOwner outputOwner;
  MidiOutputClient* output = hub().CreateOutputClient(&outputOwner, 0);
  static const UCHAR bytes[] = {0x90, 0x3C, 0x40};
  output->buffer = bytes;
  output->count = 3;
  EXPECT_EQ(hub().SubmitOutput(output), 0);

  EXPECT_EQ(model_->Reconfigure(old + 1), S_OK);
  EXPECT_EQ(hub().ConfigurationSequence(), old + 1);
  EXPECT_EQ(owner.reconfigured, std::vector<ULONG>{old + 1});
  EXPECT_EQ(outputOwner.reconfigured, std::vector<ULONG>{old + 1});
  EXPECT_EQ(hub().OnInput(old, 0, 0, note), -1);
  EXPECT_EQ(hub().OnInput(old + 1, 0, 0, note), 0);
  EXPECT_EQ(client->ring.Count(), 0u);
  EXPECT_EQ(owner.reconfigured.size(), 2u);
  EXPECT_EQ(hub().SubmitOutput(output), UsbMidiEndpoint::kNoSuchPort);

  hub().DestroyOutputClient(output);
  hub().DestroyInputClient(client);
}

// The hub is active from its first active client of either kind to its last (the first asks the engine to
// start its MIDI side, the last one leaving asks again so that the tick finds the hub idle and stops it).
TEST_F(MidiHubTest, Activation) {
  InputOwner inputOwner;
  OutputOwner outputOwner;
  MidiInputClient* input = hub().CreateInputClient(&inputOwner, 0);
  MidiOutputClient* output = hub().CreateOutputClient(&outputOwner, 1);
  EXPECT_FALSE(hub().IsActive());
  EXPECT_EQ(hub().SetClientActive(input, true), 1);
  EXPECT_EQ(hub().SetClientActive(input, true), 0);
  EXPECT_TRUE(hub().IsActive());

  static const UCHAR clock[] = {0xF8};
  output->buffer = clock;
  output->count = 1;
  EXPECT_EQ(hub().SubmitOutput(output), 0);
  EXPECT_EQ(hub().SetClientActive(input, false), 1);
  EXPECT_TRUE(hub().IsActive());
  EXPECT_EQ(hub().DeactivateOutputClient(output), 0);
  EXPECT_EQ(hub().DeactivateOutputClient(output), 1);
  EXPECT_FALSE(hub().IsActive());

  hub().DestroyOutputClient(output);
  hub().DestroyInputClient(input);
}

// Output clients reach every output port of the device, however many inputs it has; a client that goes
// gets its system-exclusive buffers back before its destruction returns.
TEST_F(MidiHubTest, OutputClientsAndTheirBuffers) {
  ASSERT_EQ(model_->Endpoint().PortCount(), 3u);
  OutputOwner owner;
  MidiOutputClient* client = hub().CreateOutputClient(&owner, 2);
  static const UCHAR note[] = {0x92, 0x3C, 0x40};
  client->time = 0;
  client->buffer = note;
  client->count = 3;
  EXPECT_EQ(hub().SubmitOutput(client), 0);
  static const UCHAR sysex[] = {0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7};
  client->buffer = sysex;
  client->count = sizeof(sysex);
  EXPECT_EQ(hub().SubmitOutput(client), 1);

  UCHAR packet[4];
  LONGLONG wait;
  EXPECT_EQ(model_->Endpoint().BuildPackets(2, 0, packet, &wait), 0);
  EXPECT_EQ(packet[0], 0x09);
  EXPECT_EQ(wait, 0);
  EXPECT_TRUE(owner.done.empty());
  hub().DestroyOutputClient(client);
  EXPECT_EQ(owner.done, std::vector<const UCHAR*>{sysex});
  EXPECT_EQ(model_->Endpoint().BuildPackets(2, 0, packet, &wait), 0);
  EXPECT_EQ(packet[0], 0xFF) << "nothing of the client is left";
}

// A client that goes with a long message queued frees it; out of pool, input is lost without harm.
TEST_F(MidiHubTest, DestroyWithQueuedInputAndAllocationFailure) {
  InputOwner owner;
  MidiInputClient* client = ActiveInput(&owner);
  Input({0x04, 0xF0, 0x01, 0x02});
  EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_LONG_MESSAGE).blocks, 4u);
  Input({0x09, 0x90, 0x3C, 0x40});
  kernel::FailNextAllocations(POOL_TAG_OBJECT, 1);
  Input({0x04, 0xF0, 0x05, 0x06});  // a new message needs a buffer: lost
  EXPECT_EQ(client->ring.Count(), 2u);
  EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_LONG_MESSAGE).blocks, 4u);
  hub().DestroyInputClient(client);
}

// Input delivered from one thread while another reads: every message arrives whole and in order, and
// a reader that finds the ring empty can rely on the next delivery to tell it.
TEST_F(MidiHubTest, DeliveryWhileReading) {
  InputOwner owner;
  MidiInputClient* client = ActiveInput(&owner);
  constexpr int kMessages = 16000;  // numbered in two data bytes
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    for (int i = 0; i < kMessages; ++i) {
      Input({0x09, 0x90, static_cast<UCHAR>(i & 0x7F), static_cast<UCHAR>((i >> 7) & 0x7F)}, i);
      if (i % 64 == 0) {
        Input({0x04, 0xF0, 0x01, 0x02}, i);
        Input({0x06, 0x03, 0xF7, 0}, i);
      }
    }
    KeLowerIrql(old);
    done = true;
  });
  // A full ring may drop messages: what counts is that the notes come whole and in order.
  int previous = -1;
  for (bool last = false; !last;) {
    last = done.load();
    for (const Message& message : ReadAll(client)) {
      if (!message.isShort) {
        for (UCHAR byte : message.bytes) EXPECT_TRUE(byte == 0xF0 || byte <= 0x03 || byte == 0xF7);
        continue;
      }
      ASSERT_EQ(message.bytes.size(), 3u);
      const int index = message.bytes[1] | message.bytes[2] << 7;
      EXPECT_GT(index, previous);
      previous = index;
    }
  }
  feeder.join();
  EXPECT_EQ(previous, kMessages - 1);
  EXPECT_EQ(client->busy, 0);
  hub().DestroyInputClient(client);
}

}  // namespace
