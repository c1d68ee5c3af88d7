// The USB-MIDI endpoint's output queues on their own: bytes in, USB MIDI event packets out, with a
// listener that records every buffer handed back. Every test ends by checking that each buffer the
// endpoint kept came back exactly once and that no other buffer did.
#include <MidiClient.h>
#include <MidiOutputQueue.h>
#include <PoolTags.h>
#include <UsbMidiEndpoint.h>
#include <winerror.h>

#include <km/Verifier.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Packet = std::array<UCHAR, 4>;
using Bytes = std::vector<UCHAR>;

constexpr ULONG kPorts = 3;
constexpr ULONG kSequence = 7;
constexpr LONGLONG kMs = 10000;

std::string Hex(const std::vector<Packet>& packets) {
  std::string text;
  char cell[16];
  for (const Packet& p : packets) {
    snprintf(cell, sizeof(cell), "{%02X %02X %02X %02X}", p[0], p[1], p[2], p[3]);
    text += cell;
  }
  return text;
}

// Stands in for the MIDI hub: it knows its clients' parse states and records what comes back.
class Listener final : public MidiListener {
 public:
  VOID OnConfigurationChanged(const MidiConfiguration* configuration) override {
    sequences.push_back(configuration->sequence);
  }
  LONG OnInput(ULONG, ULONGLONG, ULONG, const UCHAR*) override { return 0; }
  bool IsActive() override { return true; }
  VOID OnOutputBufferDone(MidiOutputClient* client, const UCHAR* buffer) override {
    returned.push_back({client, buffer});
  }
  MidiOutputParseState* GetOutputParseState(MidiOutputClient* client) override { return &parse[client]; }

  struct Return {
    MidiOutputClient* client;
    const UCHAR* buffer;
  };
  std::vector<Return> returned;
  std::vector<ULONG> sequences;
  std::map<MidiOutputClient*, MidiOutputParseState> parse;
};

class MidiEndpointTest : public ::testing::Test {
 protected:
  MidiEndpointTest() {
    endpoint_.emplace();
    EXPECT_EQ(endpoint_->Attach(nullptr, kPorts), STATUS_SUCCESS);
    endpoint_->SetListener(&listener_);
    MidiConfiguration configuration{};
    configuration.sequence = kSequence;
    configuration.outputCount = kPorts;
    EXPECT_EQ(endpoint_->ApplyConfiguration(&configuration), S_OK);
  }

  ~MidiEndpointTest() override {
    endpoint_.reset();
    // Each buffer the endpoint kept comes back once; the others never.
    for (const Submitted& submitted : submitted_) {
      int times = 0;
      for (const Listener::Return& back : listener_.returned) {
        if (back.buffer == submitted.bytes->data()) {
          ++times;
          EXPECT_EQ(back.client, submitted.client);
        }
      }
      EXPECT_EQ(times, submitted.kept ? 1 : 0) << "buffer #" << (&submitted - &submitted_[0]);
    }
    EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_OBJECT).blocks, 0u);
    EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_ENDPOINT_QUEUE).blocks, 0u);
  }

  // Submits a copy of `bytes` (kept alive until the endpoint is gone) due at `time`.
  LONG Submit(const Bytes& bytes, LONGLONG time = 0, ULONG port = 0, MidiOutputClient* client = nullptr) {
    buffers_.push_back(bytes);
    client = client != nullptr ? client : &clientA_;
    const LONG answer = endpoint_->SubmitOutput(kSequence, port, time, buffers_.back().data(),
                                               static_cast<ULONG>(bytes.size()), client);
    submitted_.push_back({&buffers_.back(), client, answer == 1});
    return answer;
  }
  const UCHAR* Buffer(size_t index) { return submitted_[index].bytes->data(); }

  // What one engine tick sends on `port`: packets until none comes or the next one is not due.
  std::vector<Packet> Tick(LONGLONG deadline, ULONG port = 0, LONGLONG* lastWait = nullptr) {
    std::vector<Packet> packets;
    for (;;) {
      Packet packet;
      LONGLONG wait;
      EXPECT_EQ(endpoint_->BuildPackets(port, deadline, packet.data(), &wait), 0);
      if (lastWait != nullptr) *lastWait = wait;
      if (packet[0] == 0xFF) break;
      packets.push_back(packet);
      if (wait > 0) break;
    }
    return packets;
  }
  // One packet at most.
  Packet Next(LONGLONG deadline = 0, ULONG port = 0) {
    Packet packet;
    LONGLONG wait;
    EXPECT_EQ(endpoint_->BuildPackets(port, deadline, packet.data(), &wait), 0);
    return packet;
  }
  size_t Returned() const { return listener_.returned.size(); }

  struct Submitted {
    const Bytes* bytes;
    MidiOutputClient* client;
    bool kept;
  };

  Listener listener_;
  std::optional<UsbMidiEndpoint> endpoint_;
  MidiOutputClient clientA_{};
  MidiOutputClient clientB_{};
  std::list<Bytes> buffers_;
  std::vector<Submitted> submitted_;
};

// One buffer per row, all due at once, the whole output read in one tick.
struct PacketCase {
  const char* name;
  std::vector<Bytes> buffers;
  std::vector<Packet> packets;
};

const PacketCase kPacketCases[] = {
    {"running status", {{0x90, 0x3C, 0x40, 0x3C, 0x00}}, {{0x09, 0x90, 0x3C, 0x40}, {0x09, 0x90, 0x3C, 0x00}}},
    {"six-byte system exclusive",
     {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
     {{0x04, 0xF0, 0x7E, 0x7F}, {0x07, 0x09, 0x01, 0xF7}}},
    {"system exclusive over two buffers", {{0xF0, 0x01}, {0x02, 0xF7}}, {{0x04, 0xF0, 0x01, 0x02}, {0x05, 0xF7, 0, 0}}},
    {"two system-exclusive messages in one buffer",
     {{0xF0, 0x01, 0xF7, 0xF0, 0x02, 0x03, 0x04, 0xF7}},
     {{0x07, 0xF0, 0x01, 0xF7}, {0x04, 0xF0, 0x02, 0x03}, {0x06, 0x04, 0xF7, 0}}},
    {"message split over buffers", {{0xB0, 0x07}, {0x64}}, {{0x0B, 0xB0, 0x07, 0x64}}},
    {"two-byte, system common and single-byte messages",
     {{0xC0, 0x05, 0xF2, 0x01, 0x02, 0xF1, 0x11, 0xF6, 0xD0, 0x40}},
     {{0x0C, 0xC0, 0x05, 0}, {0x03, 0xF2, 0x01, 0x02}, {0x02, 0xF1, 0x11, 0}, {0x05, 0xF6, 0, 0}, {0x0D, 0xD0, 0x40, 0}}},
    // The real-time list is served first: the clock byte overtakes the note it interrupts.
    {"real-time byte inside a message", {{0x90, 0xF8, 0x3C, 0x40}}, {{0x0F, 0xF8, 0, 0}, {0x09, 0x90, 0x3C, 0x40}}},
    {"real-time byte inside system exclusive",
     {{0xF0, 0x01, 0xFA, 0x02, 0xF7}},
     {{0x0F, 0xFA, 0, 0}, {0x04, 0xF0, 0x01, 0x02}, {0x05, 0xF7, 0, 0}}},
    // A status before the note's data: the fragment is dropped and the status starts the next message.
    {"status before a message is complete", {{0x90, 0x3C, 0x80, 0x3C, 0x00}}, {{0x08, 0x80, 0x3C, 0x00}}},
    // Another status ends system exclusive: the driver closes it with an 0xF7 of its own.
    {"status inside system exclusive",
     {{0xF0, 0x01, 0x02, 0x90, 0x3C, 0x40}},
     {{0x04, 0xF0, 0x01, 0x02}, {0x05, 0xF7, 0, 0}, {0x09, 0x90, 0x3C, 0x40}}},
    {"buffer continuing system exclusive with a status",
     {{0xF0, 0x01}, {0x90, 0x3C, 0x40}},
     {{0x07, 0xF0, 0x01, 0xF7}, {0x09, 0x90, 0x3C, 0x40}}},
    // Bytes that carry nothing: data without a status, an end of exclusive outside one, undefined statuses.
    {"bytes that carry nothing", {{0x3C, 0x40, 0xF7, 0xF4, 0x01, 0xF9, 0xFD, 0x90, 0x3C, 0x40}},
     {{0x09, 0x90, 0x3C, 0x40}}},
    {"system exclusive then running status is cleared", {{0x90, 0x3C, 0x40, 0xF0, 0x01, 0xF7, 0x3C, 0x00}},
     {{0x09, 0x90, 0x3C, 0x40}, {0x07, 0xF0, 0x01, 0xF7}}},
};

TEST_F(MidiEndpointTest, PacketTable) {
  // Each row is its own client, so no running status or unfinished message carries over.
  std::vector<MidiOutputClient> clients(std::size(kPacketCases));
  for (const PacketCase& row : kPacketCases) {
    SCOPED_TRACE(row.name);
    for (const Bytes& buffer : row.buffers) Submit(buffer, 0, 0, &clients[&row - kPacketCases]);
    EXPECT_EQ(Hex(Tick(2 * kMs)), Hex(row.packets));
    EXPECT_EQ(Hex(Tick(2 * kMs)), "") << "left over";
  }
}

// The buffer goes back as soon as its last byte is packed, not before.
TEST_F(MidiEndpointTest, SysexBufferComesBackWithItsLastPacket) {
  EXPECT_EQ(Submit({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}), 1);
  EXPECT_EQ(Hex({Next()}), Hex({{0x04, 0xF0, 0x7E, 0x7F}}));
  EXPECT_EQ(Returned(), 0u);
  EXPECT_EQ(Hex({Next()}), Hex({{0x07, 0x09, 0x01, 0xF7}}));
  ASSERT_EQ(Returned(), 1u);
  EXPECT_EQ(listener_.returned[0].buffer, Buffer(0));
}

// Bytes that cannot fill a packet move into the message, so a split message's first buffer comes back
// before the rest arrives.
TEST_F(MidiEndpointTest, SplitSysexReturnsTheFirstBufferEarly) {
  EXPECT_EQ(Submit({0xF0, 0x01}), 1);
  EXPECT_EQ(Hex(Tick(0)), "");
  ASSERT_EQ(Returned(), 1u);
  EXPECT_EQ(listener_.returned[0].buffer, Buffer(0));
  EXPECT_EQ(Submit({0x02, 0xF7}), 1);
  EXPECT_EQ(Hex(Tick(kMs)), Hex({{0x04, 0xF0, 0x01, 0x02}, {0x05, 0xF7, 0, 0}}));
  EXPECT_EQ(Returned(), 2u);
}

// A real-time byte that arrives while system exclusive is being sent goes out between its packets.
TEST_F(MidiEndpointTest, RealTimeBetweenSysexPackets) {
  Submit({0xF0, 0x01, 0x02, 0x03});
  EXPECT_EQ(Hex(Tick(0)), Hex({{0x04, 0xF0, 0x01, 0x02}}));
  Submit({0xF8, 0x04, 0xF7});
  EXPECT_EQ(Hex(Tick(kMs)), Hex({{0x0F, 0xF8, 0, 0}, {0x07, 0x03, 0x04, 0xF7}}));
}

// A message in progress holds the port: another client's later message waits until the sysex is through.
TEST_F(MidiEndpointTest, SysexInProgressHoldsThePort) {
  Submit({0xF0, 0x01, 0x02, 0x03, 0x04});
  Submit({0x90, 0x3C, 0x40}, kMs, 0, &clientB_);
  LONGLONG wait;
  EXPECT_EQ(Hex(Tick(2 * kMs, 0, &wait)), Hex({{0x04, 0xF0, 0x01, 0x02}}));
  EXPECT_EQ(wait, 1) << "the rest of the sysex has not arrived";
  Submit({0x05, 0xF7});
  EXPECT_EQ(Hex(Tick(3 * kMs)), Hex({{0x04, 0x03, 0x04, 0x05}, {0x05, 0xF7, 0, 0}, {0x09, 0x90, 0x3C, 0x40}}));
}

// Messages go out by due time, equal times in submission order; one due ahead waits until the tick's
// deadline (now + look-ahead) reaches it, and the wait tells how far off it is.
TEST_F(MidiEndpointTest, MessagesDueAhead) {
  Submit({0x90, 0x01, 0x01}, 5 * kMs);
  Submit({0x90, 0x02, 0x02}, 3 * kMs);
  Submit({0x90, 0x03, 0x03}, 5 * kMs);
  Submit({0xFE}, 4 * kMs);
  LONGLONG wait;
  EXPECT_EQ(Hex(Tick(2 * kMs, 0, &wait)), "");
  EXPECT_EQ(wait, 1 * kMs);
  EXPECT_EQ(Hex(Tick(3 * kMs, 0, &wait)), Hex({{0x09, 0x90, 0x02, 0x02}}));
  EXPECT_EQ(wait, 1 * kMs);
  EXPECT_EQ(Hex(Tick(5 * kMs - 1, 0, &wait)), Hex({{0x0F, 0xFE, 0, 0}}));
  EXPECT_EQ(wait, 1);
  EXPECT_EQ(Hex(Tick(5 * kMs, 0, &wait)), Hex({{0x09, 0x90, 0x01, 0x01}, {0x09, 0x90, 0x03, 0x03}}));
  EXPECT_EQ(wait, MidiOutputQueue::kNothingDue);
}

TEST_F(MidiEndpointTest, PortsAreSeparate) {
  Submit({0x90, 0x01, 0x01}, 0, 0);
  Submit({0x90, 0x02, 0x02}, 0, 2);
  EXPECT_EQ(Hex(Tick(0, 1)), "");
  EXPECT_EQ(Hex(Tick(0, 2)), Hex({{0x09, 0x90, 0x02, 0x02}}));
  EXPECT_EQ(Hex(Tick(0, 0)), Hex({{0x09, 0x90, 0x01, 0x01}}));
}

// Buffers of two clock bytes due now, each submitted once the tick, looking on another processor, has
// sent the one before: the tick may send and free a buffer's first clock before the second is queued
// behind it. Every clock goes out, once, and nothing is left queued.
TEST_F(MidiEndpointTest, RealTimeBuffersWhileTheTickSends) {
  constexpr int kBuffers = 20000;
  static const UCHAR clocks[] = {0xF8, 0xF8};
  std::atomic<bool> submitted{false};
  std::atomic<int> sent{0};
  int others = 0;
  std::thread tick([&] {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    for (bool last = false; !last;) {
      last = submitted.load();
      bool took = false;
      for (Packet packet; (packet = Next(MAXLONGLONG))[0] != 0xFF; took = true) {
        if (packet == Packet{0x0F, 0xF8, 0, 0}) {
          sent.fetch_add(1);
        } else {
          ++others;
        }
      }
      // The other ports' turns: the tick comes back to this one at a different point of each submission.
      for (int idle = rand() % 64; idle-- > 0;) Next(MAXLONGLONG, 1);
      // With nothing to send, the submitter may need this processor: on a busy machine each buffer would
      // otherwise wait for a whole time slice of this loop.
      if (!took) std::this_thread::yield();
    }
    KeLowerIrql(old);
  });
  int buffers = 0;
  for (; buffers < kBuffers; ++buffers) {
    // A clock lost in the queue holds the count back for good; the tick's thread may be held up for
    // seconds on a busy machine, so only a hang ends the wait.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sent.load() < 2 * buffers && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    if (sent.load() < 2 * buffers) break;
    EXPECT_EQ(endpoint_->SubmitOutput(kSequence, 0, 0, clocks, 2, &clientA_), 0);
  }
  submitted = true;
  tick.join();
  EXPECT_EQ(buffers, kBuffers) << sent.load() << " clocks out of " << 2 * buffers;
  EXPECT_EQ(sent.load(), 2 * buffers);
  EXPECT_EQ(others, 0);
  EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_OBJECT).blocks, 0u) << "a clock left queued";
}

// Ports exist as far as both the configuration and the device's queues reach; stale sequences are
// refused, and a refused buffer is not kept.
TEST_F(MidiEndpointTest, RefusedSubmissions) {
  MidiConfiguration wider{};
  wider.sequence = kSequence + 1;
  wider.outputCount = kPorts + 2;  // more ports than the device has queues for
  EXPECT_EQ(endpoint_->ApplyConfiguration(&wider), S_OK);
  EXPECT_EQ(listener_.sequences.back(), kSequence + 1);
  static const UCHAR note[] = {0x90, 0x3C, 0x40};
  EXPECT_EQ(endpoint_->SubmitOutput(kSequence, 0, 0, note, 3, &clientA_), UsbMidiEndpoint::kNoSuchPort);
  EXPECT_EQ(endpoint_->SubmitOutput(kSequence + 1, kPorts, 0, note, 3, &clientA_), UsbMidiEndpoint::kNoSuchPort);
  EXPECT_EQ(endpoint_->SubmitOutput(kSequence + 1, kPorts - 1, 0, note, 3, nullptr), E_INVALIDARG);
  Packet packet;
  LONGLONG wait;
  EXPECT_EQ(endpoint_->BuildPackets(kPorts, 0, packet.data(), &wait), E_INVALIDARG);
  EXPECT_EQ(endpoint_->PortCount(), kPorts);
}

// A client that goes takes its buffers back at once: its system-exclusive messages (complete or not, even
// one half sent) and its unfinished messages are dropped, its complete short messages are still sent, and
// other clients keep theirs. The half-sent one leaves its port cut short: real time still goes, the rest
// waits until the engine has ended the message on the wire (EndMessageInProgress).
TEST_F(MidiEndpointTest, DropClientHandsItsBuffersBack) {
  Submit({0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7}, 0, 1, &clientA_);
  EXPECT_EQ(Hex({Next(0, 1)}), Hex({{0x04, 0xF0, 0x01, 0x02}}));  // now in progress
  Submit({0xF0, 0x06, 0xF7}, 0, 1, &clientA_);
  Submit({0x90, 0x3C, 0x40, 0xF8, 0x80}, 0, 1, &clientA_);  // complete note, clock, unfinished note-off
  Submit({0xF0, 0x07, 0xF7}, 0, 1, &clientB_);
  Submit({0xF0, 0x08, 0xF7}, 0, 2, &clientA_);  // not started: its port goes on
  EXPECT_EQ(Returned(), 0u);

  endpoint_->DropClient(&clientA_);
  ASSERT_EQ(Returned(), 3u);
  EXPECT_EQ(endpoint_->PortsCutShort(), 1u << 1);
  EXPECT_EQ(Hex(Tick(0, 1)), Hex({{0x0F, 0xF8, 0, 0}}));
  endpoint_->EndMessageInProgress(1);
  EXPECT_EQ(endpoint_->PortsCutShort(), 0u);
  EXPECT_EQ(Hex(Tick(0, 1)), Hex({{0x09, 0x90, 0x3C, 0x40}, {0x07, 0xF0, 0x07, 0xF7}}));
  EXPECT_EQ(Returned(), 4u);
}

// Surprise removal drops every system-exclusive message; a client's next buffer does not go on with the
// message that was dropped.
TEST_F(MidiEndpointTest, DropLongMessages) {
  Submit({0x90, 0x3C, 0x40, 0xF0, 0x01, 0x02});
  endpoint_->DropLongMessages();
  EXPECT_EQ(Returned(), 1u);
  EXPECT_EQ(Submit({0x03, 0xF7, 0x80, 0x3C, 0x00}), 0);
  EXPECT_EQ(Hex(Tick(0)), Hex({{0x09, 0x90, 0x3C, 0x40}, {0x08, 0x80, 0x3C, 0x00}}));
}

// Destruction hands back whatever is still queued.
TEST_F(MidiEndpointTest, TeardownHandsBackQueuedBuffers) {
  EXPECT_EQ(Submit({0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7}), 1);
  EXPECT_EQ(Submit({0xF0, 0x11}, 0, 2), 1);
  EXPECT_EQ(Submit({0x90, 0x3C, 0x40}), 0);
  EXPECT_EQ(Returned(), 0u);
}

// Out of pool part way through a buffer, nothing of it is taken: the submission says so, what earlier
// buffers left unfinished (and the running status) is as it was, and the same buffer submitted again gives
// what it would have given at once. Each row's last buffer meets the failure at its first allocation,
// after what the earlier buffers left.
struct PoolCase {
  const char* name;
  std::vector<Bytes> before;
  Bytes failing;
  std::vector<Packet> packets;
};

const PoolCase kPoolCases[] = {
    {"a note", {}, {0x90, 0x3C, 0x40}, {{0x09, 0x90, 0x3C, 0x40}}},
    {"system exclusive", {}, {0xF0, 0x01, 0xF7}, {{0x07, 0xF0, 0x01, 0xF7}}},
    {"a note after one it finishes", {{0x90, 0x3C}}, {0x40, 0x91, 0x3D, 0x40},
     {{0x09, 0x90, 0x3C, 0x40}, {0x09, 0x91, 0x3D, 0x40}}},
    {"running status after a note it finishes", {{0x90, 0x3C}}, {0x40, 0x3D, 0x41},
     {{0x09, 0x90, 0x3C, 0x40}, {0x09, 0x90, 0x3D, 0x41}}},
    {"a clock inside a note", {{0x90, 0x3C}}, {0xF8, 0x40}, {{0x0F, 0xF8, 0, 0}, {0x09, 0x90, 0x3C, 0x40}}},
    // The unfinished note is dropped by the status that follows; out of pool, it is back.
    {"a note cutting one short", {{0x90, 0x3C}}, {0x80, 0x3C, 0x00}, {{0x08, 0x80, 0x3C, 0x00}}},
    {"system exclusive going on", {{0xF0, 0x01}}, {0x02, 0x03, 0xF7},
     {{0x04, 0xF0, 0x01, 0x02}, {0x06, 0x03, 0xF7, 0}}},
};

TEST_F(MidiEndpointTest, OutOfPoolTakesNothingOfTheBuffer) {
  std::vector<MidiOutputClient> clients(std::size(kPoolCases));
  for (const PoolCase& row : kPoolCases) {
    SCOPED_TRACE(row.name);
    MidiOutputClient* client = &clients[&row - kPoolCases];
    for (const Bytes& buffer : row.before) Submit(buffer, 0, 0, client);
    kernel::FailNextAllocations(POOL_TAG_OBJECT, 1);
    EXPECT_EQ(Submit(row.failing, 0, 0, client), E_OUTOFMEMORY);
    EXPECT_EQ(Hex(Tick(0)), "") << "nothing new is due";
    Submit(row.failing, 0, 0, client);
    EXPECT_EQ(Hex(Tick(0)), Hex(row.packets));
    EXPECT_EQ(Hex(Tick(0)), "") << "left over";
  }
}

}  // namespace
