// The USB audio engine's MIDI side end to end: the driver plugged in through the PnP manager with a test
// model whose MIDI input and output lists are {-1, 5, -3}, on the emulated interface's USB MIDI function at
// full speed (64-byte bulk packets; the load tests also at high speed, 512), with the manual clock. The
// test's MIDI clients sit on the device's own MIDI hub as the pins and the user-mode ports do; output is
// read where the device receives it and input is queued where the device sends it.
#include <DeviceContext.h>
#include <HardwareModel.h>
#include <MidiHub.h>
#include <PoolTags.h>
#include <QpcTime.h>
#include <UsbAudioEngine.h>
#include <UsbStream.h>
#include <winerror.h>

#include <include/ControlFilterRecords.h>

#include <gtest/gtest.h>
#include <hardware/EmulatedInterface.h>
#include <km/Verifier.h>
#include <sim/Clock.h>
#include <sim/MachineThread.h>
#include <sim/UsbBus.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "MidiTestModel.h"
#include "PluggedDevice.h"
#include "UserModeClient.h"

namespace {

using Bytes = std::vector<UCHAR>;
constexpr LONGLONG kMs = 10000;

struct Received {
  ULONGLONG time;  // the hub's time stamp
  ULONGLONG at;    // when the hub offered it
  Bytes bytes;
  bool operator==(const Received&) const = default;
};

// Takes every message the hub offers (so nothing waits in the port ring) and notes when it came.
class InputOwner final : public MidiInputOwner {
 public:
  LONG OfferMessage(MidiInputClient*, ULONGLONG time, const UCHAR* bytes, ULONG count, bool) override {
    std::lock_guard lock(mutex_);
    received_.push_back({time, QpcNow100ns(), Bytes(bytes, bytes + count)});
    return 0;
  }
  VOID OnInputAvailable(MidiInputClient*) override {}
  ULONG OnConfigurationChanged(MidiInputClient*, ULONG sequence) override {
    reconfigured_ = sequence;
    return sequence;
  }
  std::vector<Received> Take() {
    std::lock_guard lock(mutex_);
    return std::move(received_);
  }
  ULONG Reconfigured() const { return reconfigured_.load(); }

 private:
  std::mutex mutex_;
  std::vector<Received> received_;
  std::atomic<ULONG> reconfigured_{0};
};

class OutputOwner final : public MidiOutputOwner {
 public:
  VOID OnOutputDone(MidiOutputClient*, const UCHAR* buffer) override {
    std::lock_guard lock(mutex_);
    done_.push_back(buffer);
  }
  ULONG OnConfigurationChanged(MidiOutputClient*, ULONG sequence) override { return sequence; }
  std::vector<const UCHAR*> Done() {
    std::lock_guard lock(mutex_);
    return done_;
  }

 private:
  std::mutex mutex_;
  std::vector<const UCHAR*> done_;
};

// `count` note-ons, each with its status byte, and the packets they make on cable 0.
struct Notes {
  Bytes bytes;
  std::vector<hw::MidiPacket> packets;
};
Notes NoteOns(ULONG count) {
  Notes notes;
  for (ULONG i = 0; i < count; ++i) {
    const UCHAR key = static_cast<UCHAR>(i % 128);
    notes.bytes.insert(notes.bytes.end(), {0x90, key, 0x40});
    notes.packets.push_back({0x09, 0x90, key, 0x40});
  }
  return notes;
}

class MidiEngineTest : public PluggedDeviceTest {
 protected:
  MidiEngineTest() {
    options_.speed = hw::UsbSpeed::Full;
    options_.midiCables = 3;
  }
  void TearDown() override {
    if (Node().State() == kernel::DeviceNodeState::Started) {
      DestroyClients();
      // The MIDI side then finds the hub idle and stops.
      Ms(5);
      EXPECT_FALSE(Engine()->transport.MidiPipesRunning());
    }
    PluggedDeviceTest::TearDown();
  }

  // Clients leave before the device does (a client leaving may start a stopped MIDI side, to let the tick
  // see the hub idle).
  void DestroyClients() {
    Stepping([&] {
      for (MidiInputClient* client : inputs_) Hub()->DestroyInputClient(client);
      for (MidiOutputClient* client : outputs_) Hub()->DestroyOutputClient(client);
    });
    inputs_.clear();
    outputs_.clear();
  }

  MidiHub* Hub() { return Context()->midiHub; }
  // Runs `body` on a machine thread while the clock moves a millisecond at a time: starting the MIDI side
  // waits for its input pipe to settle.
  void Stepping(const std::function<void()>& body) {
    std::atomic<bool> done{false};
    {
      sim::MachineThread thread("midi caller", [&] {
        body();
        done = true;
      });
      for (int ms = 0; ms < 5000 && !done; ++ms) sim::AdvanceClock(kMs);
    }
    ASSERT_TRUE(done.load());
  }
  static void Ms(int count) {
    for (int i = 0; i < count; ++i) sim::AdvanceClock(kMs);
  }

  MidiInputClient* Input(InputOwner* owner, ULONG port) {
    MidiInputClient* client = Hub()->CreateInputClient(owner, port);
    EXPECT_NE(client, nullptr);
    inputs_.push_back(client);
    return client;
  }
  MidiOutputClient* Output(OutputOwner* owner, ULONG port) {
    MidiOutputClient* client = Hub()->CreateOutputClient(owner, port);
    EXPECT_NE(client, nullptr);
    outputs_.push_back(client);
    return client;
  }
  // The first active client starts the MIDI side.
  void Activate(MidiInputClient* client, bool active = true) {
    Stepping([&] { Hub()->SetClientActive(client, active); });
  }
  // An output client on `port` whose first submission (a clock byte, taken off the wire) started the MIDI
  // side.
  MidiOutputClient* RunningOutput(OutputOwner* owner, ULONG port) {
    MidiOutputClient* client = Output(owner, port);
    const Bytes clock = {0xF8};
    Stepping([&] { EXPECT_EQ(Submit(client, static_cast<LONGLONG>(QpcNow100ns()), clock), 0); });
    EXPECT_TRUE(Running());
    Ms(2);
    interface_->TakeMidiOutput();
    return client;
  }
  LONG Submit(MidiOutputClient* client, LONGLONG time, const Bytes& bytes) {
    client->time = time;
    client->buffer = bytes.data();
    client->count = static_cast<ULONG>(bytes.size());
    return Hub()->SubmitOutput(client);
  }
  bool Running() { return Engine()->IsMidiRunning() && Engine()->transport.MidiPipesRunning(); }
  // The last MIDI output pipe, as an abort from outside the driver names it.
  USBD_PIPE_HANDLE OutputPipe() {
    USBD_PIPE_HANDLE pipe = nullptr;
    for (ULONG i = 0; i < Engine()->transport.StreamCount(); ++i) {
      const UsbStream* stream = Engine()->transport.Stream(i);
      if (stream->IsMidiPipe() && stream->format.isOutput) pipe = stream->pipe.PipeHandle;
    }
    return pipe;
  }
  // Passive level: the abort's completions have run when it returns.
  void AbortOutput() { EXPECT_EQ(Engine()->transport.PipeRequest(OutputPipe(), FALSE), STATUS_SUCCESS); }

  MidiTestModelScope model_{{-1, 5, -3}, {-1, 5, -3}};
  std::vector<MidiInputClient*> inputs_;
  std::vector<MidiOutputClient*> outputs_;
};

// The first output submitted starts the MIDI side. Each tick sends what is due within 2 ms, in bulk
// transfers of the endpoint's 64 bytes: the 16th packet fills one, which goes at once, and the 17th
// starts the next, sent once the device took the first. A message due later waits for the tick that
// reaches it, and goes on its port's cable.
TEST_F(MidiEngineTest, TickBatchesDueOutputIntoBulkTransfers) {
  OutputOwner owner;
  MidiOutputClient* first = Output(&owner, 0);
  MidiOutputClient* third = Output(&owner, 2);
  Bytes notes;
  for (UCHAR key = 0; key < 17; ++key) notes.insert(notes.end(), {0x90, key, 0x40});
  const Bytes noteOff = {0x80, 0x3C, 0x00};
  LONGLONG now = 0;
  Stepping([&] {
    now = static_cast<LONGLONG>(QpcNow100ns());
    EXPECT_EQ(Submit(first, now, notes), 0) << "short messages are copied";
  });
  EXPECT_TRUE(Running());
  now = static_cast<LONGLONG>(QpcNow100ns());
  EXPECT_EQ(Submit(third, now + 8 * kMs, noteOff), 0);
  Ms(3);
  EXPECT_EQ(interface_->TakeMidiOutputLengths(), (std::vector<uint32_t>{64, 4}));
  std::vector<hw::MidiPacket> sent = interface_->TakeMidiOutput();
  ASSERT_EQ(sent.size(), 17u);
  for (UCHAR key = 0; key < 17; ++key) EXPECT_EQ(sent[key], (hw::MidiPacket{0x09, 0x90, key, 0x40})) << int(key);

  Ms(7);
  EXPECT_EQ(interface_->TakeMidiOutput(), (std::vector<hw::MidiPacket>{{0x28, 0x80, 0x3C, 0x00}}));
  EXPECT_EQ(interface_->TakeMidiOutputLengths(), (std::vector<uint32_t>{4}));
  EXPECT_EQ(interface_->Midi().unknownCable, 0u);
}

// Out of pool for a transfer, the transport takes nothing more this tick: the packets stay queued and go
// with the next tick, none lost. The 17th packet here is the first to need a new transfer.
TEST_F(MidiEngineTest, PacketsWaitWhileTheTransportCannotMakeATransfer) {
  OutputOwner owner;
  MidiOutputClient* client = RunningOutput(&owner, 0);
  const Notes notes = NoteOns(17);
  for (ULONG tag : {POOL_TAG_TRANSFER, POOL_TAG_URB, POOL_TAG_DATA}) {
    SCOPED_TRACE(std::string(reinterpret_cast<const char*>(&tag), 4));
    kernel::FailNextAllocations(tag, 1);
    EXPECT_EQ(Submit(client, static_cast<LONGLONG>(QpcNow100ns()), notes.bytes), 0);
    Ms(3);
    EXPECT_EQ(interface_->TakeMidiOutput(), notes.packets);
  }
}

// A device that stops taking output (it answers every bulk OUT packet with a NAK) holds one transfer and
// no more; the rest waits in its queue and arrives whole once the device takes again. With nobody
// listening any more, the MIDI side waits a second for such a device and then stops, aborting what the
// device holds, rather than tick for ever; started again, it sends the rest, in order, and never what the
// abort took: the transfer of 16 notes the device held.
TEST_F(MidiEngineTest, OutputWaitsForADeviceThatStopsTakingIt) {
  OutputOwner owner;
  MidiOutputClient* client = RunningOutput(&owner, 0);
  const Notes notes = NoteOns(1000);
  interface_->HoldMidiOutput(true);
  EXPECT_EQ(Submit(client, static_cast<LONGLONG>(QpcNow100ns()), notes.bytes), 0);
  Ms(50);
  EXPECT_TRUE(interface_->TakeMidiOutput().empty());
  // Two reading transfers and a few sending ones.
  EXPECT_LE(kernel::PoolUsageOfTag(POOL_TAG_TRANSFER).blocks, 8u);
  interface_->HoldMidiOutput(false);
  Ms(100);
  EXPECT_EQ(interface_->TakeMidiOutput(), notes.packets);

  interface_->HoldMidiOutput(true);
  EXPECT_EQ(Submit(client, static_cast<LONGLONG>(QpcNow100ns()), notes.bytes), 0);
  Stepping([&] { Hub()->DeactivateOutputClient(client); });
  Ms(900);
  EXPECT_TRUE(Running()) << "the device is given a while";
  Ms(1300);
  EXPECT_FALSE(Engine()->IsMidiRunning());
  EXPECT_FALSE(Engine()->transport.MidiPipesRunning());
  interface_->HoldMidiOutput(false);
  const Bytes clock = {0xF8};
  Stepping([&] { EXPECT_EQ(Submit(client, static_cast<LONGLONG>(QpcNow100ns()), clock), 0); });
  Ms(100);
  std::vector<hw::MidiPacket> sent = interface_->TakeMidiOutput();
  EXPECT_EQ(std::erase(sent, hw::MidiPacket{0x0F, 0xF8, 0, 0}), 1u);
  EXPECT_EQ(sent, std::vector<hw::MidiPacket>(notes.packets.begin() + 16, notes.packets.end()));
}

// Bulk IN: each packet reaches the clients of its cable's port, stamped 2 ms before its transfer
// completed; the packets of one transfer share their stamp. Cable 1 is port 5's (a KS filter's), whose
// clients are not these.
TEST_F(MidiEngineTest, BulkInHandsTimestampedPacketsToTheHub) {
  InputOwner first, third;
  MidiInputClient* port0 = Input(&first, 0);
  MidiInputClient* port2 = Input(&third, 2);
  Activate(port0);
  Activate(port2);
  ASSERT_TRUE(Running());
  interface_->QueueMidiInput({0x09, 0x90, 0x3C, 0x40});
  interface_->QueueMidiInput({0x19, 0x90, 0x01, 0x01});
  interface_->QueueMidiInput({0x2B, 0xB0, 0x07, 0x64});
  Ms(2);
  const std::vector<Received> atFirst = first.Take();
  const std::vector<Received> atThird = third.Take();
  ASSERT_EQ(atFirst.size(), 1u);
  ASSERT_EQ(atThird.size(), 1u);
  EXPECT_EQ(atFirst[0].bytes, (Bytes{0x90, 0x3C, 0x40}));
  EXPECT_EQ(atThird[0].bytes, (Bytes{0xB0, 0x07, 0x64}));
  EXPECT_EQ(atFirst[0].time, atFirst[0].at - 2 * kMs);
  EXPECT_EQ(atThird[0].time, atFirst[0].time) << "one transfer, one stamp";

  // Looped back, output comes home on its own port.
  OutputOwner sender;
  const Bytes clock = {0xF8};
  interface_->SetMidiLoopback(true);
  EXPECT_EQ(Submit(Output(&sender, 2), static_cast<LONGLONG>(QpcNow100ns()), clock), 0);
  Ms(3);
  EXPECT_TRUE(first.Take().empty());
  const std::vector<Received> back = third.Take();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].bytes, (Bytes{0xF8}));
}

// A tick that finds no hub, or a hub with no active client, stops the MIDI side through a work item
// (running, stopping, stopped): its pipes stop, it keeps no transfer, and the next request starts it again.
TEST_F(MidiEngineTest, TickWithoutListenerStopsTheMidiSide) {
  InputOwner owner;
  MidiInputClient* client = Input(&owner, 0);
  const struct {
    const char* name;
    std::function<void()> leave;
    std::function<void()> back;
  } rows[] = {
      {"no hub attached", [&] { Engine()->midiEndpoint.SetListener(nullptr); },
       [&] { Engine()->midiEndpoint.SetListener(Hub()); }},
      // The client leaving asks the running side again, which changes nothing: the tick stops it.
      {"the last client left", [&] { EXPECT_EQ(Hub()->SetClientActive(client, false), 1); }, [] {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Activate(client);
    ASSERT_TRUE(Running());
    row.leave();
    EXPECT_TRUE(Engine()->IsMidiRunning()) << "until the next tick";
    Ms(3);
    EXPECT_FALSE(Engine()->IsMidiRunning());
    EXPECT_FALSE(Engine()->transport.MidiPipesRunning());
    EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_TRANSFER).blocks, 0u) << "a stopped side holds no transfer";
    interface_->QueueMidiInput({0x09, 0x90, 0x3C, 0x40});
    Ms(2);
    EXPECT_TRUE(owner.Take().empty()) << "nothing reads while stopped";
    row.back();
    Activate(client, false);
  }
  Activate(client);
  EXPECT_TRUE(Running()) << "a stopped side starts again";
}

// What the last client left queued goes out with the tick that stops the side, due or not, rather than
// whenever MIDI next starts: a note-off held back would leave its note sounding.
TEST_F(MidiEngineTest, TheStoppingTickSendsWhatTheClientsLeftQueued) {
  OutputOwner owner;
  MidiOutputClient* client = Output(&owner, 2);
  const Bytes noteOff = {0x80, 0x3C, 0x00};
  Stepping([&] { EXPECT_EQ(Submit(client, static_cast<LONGLONG>(QpcNow100ns()) + 500 * kMs, noteOff), 0); });
  ASSERT_TRUE(Running());
  Ms(3);
  EXPECT_TRUE(interface_->TakeMidiOutput().empty()) << "not due yet";
  Stepping([&] { Hub()->DeactivateOutputClient(client); });
  Ms(3);
  EXPECT_FALSE(Engine()->IsMidiRunning());
  EXPECT_EQ(interface_->TakeMidiOutput(), (std::vector<hw::MidiPacket>{{0x28, 0x80, 0x3C, 0x00}}));
}

// Input arriving while those ticks still send (here the device's own echo of them) leaves the stop to the
// ticks: they stop the side once everything is out, not with messages still queued.
TEST_F(MidiEngineTest, InputWhileTheStoppingTicksSendLeavesTheStopToThem) {
  OutputOwner owner;
  MidiOutputClient* client = Output(&owner, 0);
  // More than the transfers a tick may have in flight hold (4 of 16 packets at full speed).
  const Notes notes = NoteOns(200);
  interface_->SetMidiLoopback(true);
  Stepping([&] { EXPECT_EQ(Submit(client, static_cast<LONGLONG>(QpcNow100ns()) + 500 * kMs, notes.bytes), 0); });
  ASSERT_TRUE(Running());
  Ms(3);
  EXPECT_TRUE(interface_->TakeMidiOutput().empty()) << "not due yet";
  Stepping([&] { Hub()->DeactivateOutputClient(client); });
  Ms(20);
  EXPECT_FALSE(Engine()->IsMidiRunning());
  const std::vector<hw::MidiPacket> sent = interface_->TakeMidiOutput();
  EXPECT_EQ(sent.size(), notes.packets.size());
  EXPECT_EQ(sent, notes.packets);
}

// Closing keeps the running state with the timer and the pipes off; opening again resumes.
TEST_F(MidiEngineTest, CloseKeepsTheStateAndOpenResumes) {
  InputOwner owner;
  Activate(Input(&owner, 0));
  ASSERT_TRUE(Running());
  Stepping([&] { Context()->model->ModelClose(ModelCloseStop); });
  EXPECT_TRUE(Engine()->IsMidiRunning());
  EXPECT_FALSE(Engine()->transport.MidiPipesRunning());
  Stepping([&] { EXPECT_EQ(Context()->model->ModelOpen(), STATUS_SUCCESS); });
  EXPECT_TRUE(Running());
  interface_->QueueMidiInput({0x09, 0x90, 0x3C, 0x40});
  Ms(2);
  EXPECT_EQ(owner.Take().size(), 1u);
}

// While the MIDI side runs the configuration stays; once it stopped, a new one reaches the hub, its
// clients and the engine, which stamps input with the new sequence (the hub would refuse the old one).
TEST_F(MidiEngineTest, ConfigurationKeptWhileMidiRuns) {
  auto* model = static_cast<MidiTestModel*>(Context()->model);
  const ULONG old = Hub()->ConfigurationSequence();
  InputOwner owner;
  MidiInputClient* client = Input(&owner, 0);
  Activate(client);
  EXPECT_EQ(model->Reconfigure(old + 5), E_FAIL);
  EXPECT_EQ(Hub()->ConfigurationSequence(), old);

  Activate(client, false);
  Ms(3);
  ASSERT_FALSE(Engine()->IsMidiRunning());
  EXPECT_EQ(model->Reconfigure(old + 5), S_OK);
  EXPECT_EQ(Hub()->ConfigurationSequence(), old + 5);
  InputOwner current;
  Activate(Input(&current, 0));
  ASSERT_TRUE(Running());
  interface_->QueueMidiInput({0x09, 0x90, 0x3C, 0x40});
  Ms(2);
  EXPECT_EQ(current.Take().size(), 1u);
  EXPECT_TRUE(Engine()->IsMidiRunning()) << "the hub took the input";
  EXPECT_EQ(owner.Reconfigured(), old + 5) << "the stale client heard of it";
}

// Closing a control filter frees whatever set D ports it held and raises the driver-control event on every
// control filter still open.
TEST_F(MidiEngineTest, ControlFilterCloseRaisesTheControlEvent) {
  void* staying = usermode::Open(ControlPath());
  void* leaving = usermode::Open(ControlPath());
  ASSERT_NE(staying, nullptr);
  ASSERT_NE(leaving, nullptr);
  void* changed = usermode::EnableEvent(staying, KSPROPSETID_DriverControl, 0);
  ASSERT_NE(changed, nullptr);
  const ULONG port = 1;
  bool opened = false;
  Stepping([&] {
    opened = usermode::SetProperty(leaving, KSPROPSETID_MidiPorts, KSPROPERTY_MIDIPORTS_OPEN_INPUT_PORT, &port,
                                   sizeof(port));
  });
  ASSERT_TRUE(opened);
  EXPECT_TRUE(Running());
  usermode::TakeEvent(changed);

  usermode::Close(leaving);
  EXPECT_TRUE(usermode::TakeEvent(changed));
  Ms(3);
  EXPECT_FALSE(Engine()->IsMidiRunning()) << "the port's client went with the filter";
  usermode::Close(changed);
  usermode::Close(staying);
}

// ---------------------------------------------------------------------------------------------------------
// Output the device cannot take at once: a whole patch dump or firmware file, or a dense burst.

// USB MIDI 1.0 event packets of one system-exclusive message on `cable`, cut into threes: Code Index 4
// while it goes on, 5, 6 or 7 for the packet that ends it with 1, 2 or 3 bytes.
std::vector<hw::MidiPacket> SysexPackets(const Bytes& message, UCHAR cable) {
  std::vector<hw::MidiPacket> packets;
  for (size_t at = 0; at < message.size(); at += 3) {
    const size_t left = std::min<size_t>(3, message.size() - at);
    const UCHAR code = at + left == message.size() ? static_cast<UCHAR>(4 + left) : 4;
    hw::MidiPacket packet = {static_cast<UCHAR>(cable << 4 | code), 0, 0, 0};
    std::copy_n(message.begin() + static_cast<ptrdiff_t>(at), left, packet.begin() + 1);
    packets.push_back(packet);
  }
  return packets;
}

struct LoadRow {
  const char* name;
  Bytes bytes;
  size_t writeBytes;  // the bytes go in writes of this size; 0: one write
  std::vector<hw::MidiPacket> packets;
};

// A system-exclusive message of `size` bytes, F0 and F7 included.
Bytes Sysex(size_t size) {
  Bytes sysex(size);
  for (size_t i = 0; i < sysex.size(); ++i) sysex[i] = static_cast<UCHAR>(i & 0x7F);
  sysex.front() = 0xF0;
  sysex.back() = 0xF7;
  return sysex;
}

std::vector<LoadRow> LoadRows() {
  const Bytes sysex = Sysex(1 << 20);
  const std::vector<hw::MidiPacket> sysexPackets = SysexPackets(sysex, 0);
  // 100,000 note-ons after one status byte.
  Bytes notes = {0x90};
  std::vector<hw::MidiPacket> notePackets;
  for (ULONG i = 0; i < 100000; ++i) {
    const UCHAR key = static_cast<UCHAR>(i % 128), velocity = static_cast<UCHAR>(1 + i % 127);
    notes.insert(notes.end(), {key, velocity});
    notePackets.push_back({0x09, 0x90, key, velocity});
  }
  return {
      {"a 1 MB system-exclusive message in one write", sysex, 0, sysexPackets},
      {"the same in 4,096-byte writes", sysex, 4096, sysexPackets},
      {"100,000 notes with running status in one write", notes, 0, notePackets},
  };
}

class MidiEngineLoadTest : public MidiEngineTest, public ::testing::WithParamInterface<hw::UsbSpeed> {
 protected:
  MidiEngineLoadTest() { options_.speed = GetParam(); }
};

// Everything due at once arrives whole and in order, paced out over as many ticks as the transport needs
// with one transfer in flight (a megabyte takes 22 s at full speed); a note on another port meanwhile is
// not held back behind it, and every buffer goes back to its owner.
TEST_P(MidiEngineLoadTest, MoreThanTheEndpointTakesAtOnceArrivesWholeAndInOrder) {
  OutputOwner owner;
  MidiOutputClient* bulk = Output(&owner, 0);
  MidiOutputClient* other = Output(&owner, 2);
  const Bytes note = {0x91, 0x3C, 0x40};
  Stepping([&] { EXPECT_EQ(Submit(other, static_cast<LONGLONG>(QpcNow100ns()), note), 0); });
  ASSERT_TRUE(Running());
  Ms(2);
  ASSERT_EQ(interface_->TakeMidiOutput(), (std::vector<hw::MidiPacket>{{0x29, 0x91, 0x3C, 0x40}}));

  for (const LoadRow& row : LoadRows()) {
    SCOPED_TRACE(row.name);
    std::vector<Bytes> writes;
    const size_t step = row.writeBytes != 0 ? row.writeBytes : row.bytes.size();
    for (size_t at = 0; at < row.bytes.size(); at += step) {
      writes.emplace_back(row.bytes.begin() + static_cast<ptrdiff_t>(at),
                          row.bytes.begin() + static_cast<ptrdiff_t>(std::min(at + step, row.bytes.size())));
    }
    const size_t doneBefore = owner.Done().size();
    const LONGLONG now = static_cast<LONGLONG>(QpcNow100ns());
    size_t kept = 0;
    for (const Bytes& write : writes) kept += Submit(bulk, now, write) == 1 ? 1 : 0;
    EXPECT_EQ(Submit(other, now, note), 0);

    std::vector<hw::MidiPacket> received;
    bool otherArrived = false;
    int ms = 0;
    size_t transfers = 0;
    for (; ms < 30000 && received.size() < row.packets.size(); ++ms) {
      Ms(1);
      transfers = std::max<size_t>(transfers, kernel::PoolUsageOfTag(POOL_TAG_TRANSFER).blocks);
      for (const hw::MidiPacket& packet : interface_->TakeMidiOutput()) {
        if (packet[0] >> 4 == 0) {
          received.push_back(packet);
        } else {
          EXPECT_EQ(packet, (hw::MidiPacket{0x29, 0x91, 0x3C, 0x40}));
          EXPECT_LE(ms, 2) << "the note on port 2 waited behind port 0";
          otherArrived = true;
        }
      }
    }
    EXPECT_TRUE(otherArrived);
    ASSERT_EQ(received.size(), row.packets.size()) << "after " << ms << " ms";
    const auto mismatch = std::mismatch(received.begin(), received.end(), row.packets.begin());
    EXPECT_TRUE(mismatch.first == received.end()) << "packet " << (mismatch.first - received.begin()) << " differs";
    // Two reading transfers and a few sending ones.
    EXPECT_LE(transfers, 8u);
    Ms(3);
    EXPECT_TRUE(interface_->TakeMidiOutput().empty()) << "nothing more";
    EXPECT_EQ(owner.Done().size() - doneBefore, kept) << "every buffer kept came back";
  }
  EXPECT_EQ(interface_->Midi().unknownCable, 0u);
}

INSTANTIATE_TEST_SUITE_P(BothSpeeds, MidiEngineLoadTest, ::testing::Values(hw::UsbSpeed::Full, hw::UsbSpeed::High),
                         [](const ::testing::TestParamInfo<hw::UsbSpeed>& info) {
                           return info.param == hw::UsbSpeed::High ? "HighSpeed" : "FullSpeed";
                         });

// ---------------------------------------------------------------------------------------------------------
// Output the device never took. An abort (a stop, a close or a power-down that waited a second for a
// device that answers NAK, or someone else's abort of the pipe) and a close drop it; nothing of it is sent
// again. A system-exclusive message it cut short ends there, and so does one that a close or a power-down
// (the device loses its state) finds part sent, or whose sender leaves: the rest of it is dropped and its
// buffer goes back to its sender at once, and a device that holds the message's head gets an 0xF7 on its
// cable before anything else. A stop that lost nothing (nobody listens, and the device took all that went)
// ends nothing: the sender writes the rest later, and the device gets the message whole.

// Where the message stands when the row interrupts.
enum class Cut {
  kMiddle,  // the device has its head; the transfer it holds carries more, and more is queued
  kEnd,     // the device has its head; the transfer it holds carries the rest, 0xF7 included
  kHead,    // the transfer the device holds carries its head; the device has nothing of it
  kTaken,   // the device takes all that goes; more is queued
  kOpen,    // the device takes all that goes; the sender has not written the rest yet
  kLate,    // the device has its head and holds the next write's start; the sender's last write came since
};

// Stands in for the device's hub on the USB-MIDI endpoint and runs `hook` in the first tick that asks it
// whether anyone listens (at DISPATCH_LEVEL, after the tick settled what was lost, before it sends), then
// answers as the hub does.
class HookedListener final : public MidiListener {
 public:
  HookedListener(MidiListener* hub, std::function<void()> hook) : hub_(hub), hook_(std::move(hook)) {}

  VOID OnConfigurationChanged(const MidiConfiguration* configuration) override {
    hub_->OnConfigurationChanged(configuration);
  }
  LONG OnInput(ULONG sequence, ULONGLONG time, ULONG port, const UCHAR packet[4]) override {
    return hub_->OnInput(sequence, time, port, packet);
  }
  bool IsActive() override {
    if (!fired_.exchange(true)) hook_();
    return hub_->IsActive();
  }
  VOID OnOutputBufferDone(MidiOutputClient* client, const UCHAR* buffer) override {
    hub_->OnOutputBufferDone(client, buffer);
  }
  MidiOutputParseState* GetOutputParseState(MidiOutputClient* client) override {
    return hub_->GetOutputParseState(client);
  }

 private:
  MidiListener* hub_;
  std::function<void()> hook_;
  std::atomic<bool> fired_{false};
};

// An abort of a pipe sent without waiting: the bus cancels what the device holds at once, and the
// cancellations complete after (on the machine's one DPC thread), as they may on another processor.
class PipeAbort {
 public:
  PipeAbort(PDEVICE_OBJECT pdo, USBD_PIPE_HANDLE pipe) : pdo_(pdo) {
    urb_.UrbHeader.Length = sizeof(struct _URB_PIPE_REQUEST);
    urb_.UrbHeader.Function = URB_FUNCTION_ABORT_PIPE;
    urb_.UrbPipeRequest.PipeHandle = pipe;
  }
  bool Aborted() const { return aborted_.load(); }
  void Send() {
    PIRP irp = IoAllocateIrp(static_cast<CCHAR>(pdo_->StackSize + 1), FALSE);
    ASSERT_NE(irp, nullptr);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = &urb_;
    IoSetCompletionRoutine(irp, Done, this, TRUE, TRUE, TRUE);
    IoCallDriver(pdo_, irp);
  }

 private:
  static NTSTATUS Done(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* self = static_cast<PipeAbort*>(context);
    self->aborted_ = NT_SUCCESS(irp->IoStatus.Status);
    IoFreeIrp(irp);
    return STATUS_MORE_PROCESSING_REQUIRED;
  }

  PDEVICE_OBJECT pdo_;
  URB urb_ = {};
  std::atomic<bool> aborted_{false};
};

class MidiEngineInterruptTest;
struct InterruptRow {
  const char* name;
  Cut cut;
  // Runs with the message part sent; whatever it stops, the next submission starts again.
  void (*interrupt)(MidiEngineInterruptTest& test);
  // The message is not ended: the sender writes the rest (kOpen) after the interruption.
  bool goesOn = false;
};
void PrintTo(const InterruptRow& row, std::ostream* os) { *os << row.name; }

class MidiEngineInterruptTest : public MidiEngineTest,
                                public ::testing::WithParamInterface<std::tuple<InterruptRow, hw::UsbSpeed>> {
 protected:
  MidiEngineInterruptTest() { options_.speed = std::get<1>(GetParam()); }

 public:
  void PowerCycle() {
    Stepping([&] { Context()->SetPower(PowerTransitionLeaveD0); });
    EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_TRANSFER).blocks, 0u) << "output kept across the power-down";
    Stepping([&] { Context()->SetPower(PowerTransitionEnterD0); });
  }
  void CloseAndOpen() {
    Stepping([&] { Context()->model->ModelClose(ModelCloseStop); });
    EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_TRANSFER).blocks, 0u) << "output kept across the close";
    Stepping([&] { EXPECT_EQ(Context()->model->ModelOpen(), STATUS_SUCCESS); });
  }
  // Nobody listens any more: the side gives the device a second, then stops.
  void StopForNobodyListening() {
    Stepping([&] { Hub()->DeactivateOutputClient(sender_); });
    Ms(2300);
    EXPECT_FALSE(Engine()->IsMidiRunning());
    EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_TRANSFER).blocks, 0u) << "output kept after the stop";
  }
  // The sender goes while someone else still listens, so the side runs on; a new client of the same port
  // sends what follows.
  void SenderLeaves() {
    Activate(Input(&listener_, 0));
    Stepping([&] { Hub()->DestroyOutputClient(sender_); });
    std::erase(outputs_, sender_);
    sender_ = Output(owner_, 0);
    Ms(3);
    EXPECT_TRUE(Running());
  }
  void AbortWhileRunning() {
    ASSERT_NE(OutputPipe(), nullptr);
    {
      // The clock stands still: no tick comes between the abort and its completions.
      sim::MachineThread abort("abort", [&] { AbortOutput(); });
    }
    // The next tick ends the message.
    Ms(1);
    EXPECT_TRUE(Running());
  }
  // The tick finds the device's transfer cancelled by the bus but not yet completed, with more of the
  // message queued; the tick after ends the message.
  void AbortDuringATick() {
    ASSERT_NE(OutputPipe(), nullptr);
    PipeAbort abort(bus_->Pdo(), OutputPipe());
    HookedListener listener(Hub(), [&] { abort.Send(); });
    Engine()->midiEndpoint.SetListener(&listener);
    Ms(1);
    Engine()->midiEndpoint.SetListener(Hub());
    EXPECT_TRUE(abort.Aborted());
    Ms(1);
    EXPECT_TRUE(Running());
  }

  OutputOwner* owner_ = nullptr;
  MidiOutputClient* sender_ = nullptr;
  InputOwner listener_;
};

const InterruptRow kInterruptRows[] = {
    {"close under NAK", Cut::kMiddle, [](MidiEngineInterruptTest& t) { t.CloseAndOpen(); }},
    {"close under NAK, the end held", Cut::kEnd, [](MidiEngineInterruptTest& t) { t.CloseAndOpen(); }},
    {"close under NAK, the head held", Cut::kHead, [](MidiEngineInterruptTest& t) { t.CloseAndOpen(); }},
    {"power cycle", Cut::kMiddle, [](MidiEngineInterruptTest& t) { t.PowerCycle(); }},
    {"stop for nobody listening and start", Cut::kMiddle,
     [](MidiEngineInterruptTest& t) { t.StopForNobodyListening(); }},
    {"abort while running", Cut::kMiddle, [](MidiEngineInterruptTest& t) { t.AbortWhileRunning(); }},
    {"abort while running, the end held", Cut::kEnd, [](MidiEngineInterruptTest& t) { t.AbortWhileRunning(); }},
    {"abort during a tick that has more of the message", Cut::kLate,
     [](MidiEngineInterruptTest& t) { t.AbortDuringATick(); }},
    {"power cycle, the device taking all", Cut::kTaken, [](MidiEngineInterruptTest& t) { t.PowerCycle(); }},
    {"close and open, the device taking all", Cut::kTaken, [](MidiEngineInterruptTest& t) { t.CloseAndOpen(); }},
    {"the sender leaving between two writes", Cut::kOpen, [](MidiEngineInterruptTest& t) { t.SenderLeaves(); }},
    {"stop for nobody listening between two writes, then a power cycle", Cut::kOpen,
     [](MidiEngineInterruptTest& t) {
       t.StopForNobodyListening();
       t.PowerCycle();
     }},
    {"stop for nobody listening between two writes", Cut::kOpen,
     [](MidiEngineInterruptTest& t) { t.StopForNobodyListening(); }, true},
};

// Where the packets the device got part from those expected: empty when they are the same. A failure
// then names the first difference instead of printing thousands of packets.
std::string FirstDifference(const std::vector<hw::MidiPacket>& sent, const std::vector<hw::MidiPacket>& expected) {
  const auto [at, _] = std::mismatch(sent.begin(), sent.end(), expected.begin(), expected.end());
  const size_t index = static_cast<size_t>(at - sent.begin());
  if (index == sent.size() && sent.size() == expected.size()) return {};
  const auto show = [](const std::vector<hw::MidiPacket>& list, size_t i) {
    if (i >= list.size()) return std::string("nothing");
    char text[24];
    snprintf(text, sizeof text, "%02X %02X %02X %02X", list[i][0], list[i][1], list[i][2], list[i][3]);
    return std::string(text);
  };
  return "packet " + std::to_string(index) + " of " + std::to_string(sent.size()) + " is " + show(sent, index) +
         ", expected " + show(expected, index) + " of " + std::to_string(expected.size());
}

// The device takes the start of a long system-exclusive message, then (unless it takes all) answers NAK
// with a transfer in flight; the row interrupts; the device takes again, the sender writes the rest where
// the message goes on, and a note and a short message follow. Byte for byte, the device gets the message's
// packets up to where the interruption left it, then an 0xF7 when it held the head, then what followed
// (all of the message, and no 0xF7 of the driver's, where it goes on); every buffer of the message comes
// back once, by the time the interruption is over.
TEST_P(MidiEngineInterruptTest, WhatTheDeviceNeverTookIsDroppedAndAMessageCutShortEnds) {
  const InterruptRow& row = std::get<0>(GetParam());
  OutputOwner owner;
  owner_ = &owner;
  sender_ = RunningOutput(&owner, 0);
  // More than a few ticks send at either speed (16 or 128 packets each).
  const Bytes message = Sysex(3 * 2000);
  const std::vector<hw::MidiPacket> packets = SysexPackets(message, 0);
  const LONGLONG now = static_cast<LONGLONG>(QpcNow100ns());
  std::vector<Bytes> writes;
  if (row.cut == Cut::kMiddle || row.cut == Cut::kTaken) {
    writes = {message};
    EXPECT_EQ(Submit(sender_, now, writes[0]), 1);
    Ms(1);
    if (row.cut == Cut::kMiddle) interface_->HoldMidiOutput(true);
  } else if (row.cut == Cut::kLate) {
    // 30 packets each for the first two writes: the device takes the first and holds the second's start.
    writes = {Bytes(message.begin(), message.begin() + 90), Bytes(message.begin() + 90, message.begin() + 180),
              Bytes(message.begin() + 180, message.end())};
    EXPECT_EQ(Submit(sender_, now, writes[0]), 1);
    Ms(3);
    interface_->HoldMidiOutput(true);
    EXPECT_EQ(Submit(sender_, now, writes[1]), 1);
  } else if (row.cut == Cut::kEnd) {
    // The last 30 bytes come once the device holds: they fit one transfer.
    writes = {Bytes(message.begin(), message.end() - 30), Bytes(message.end() - 30, message.end())};
    EXPECT_EQ(Submit(sender_, now, writes[0]), 1);
    Ms(150);
    interface_->HoldMidiOutput(true);
    EXPECT_EQ(Submit(sender_, now, writes[1]), 1);
  } else if (row.cut == Cut::kOpen) {
    // 50 packets, none of them the message's last.
    writes = {Bytes(message.begin(), message.begin() + 150)};
    EXPECT_EQ(Submit(sender_, now, writes[0]), 1);
  } else {
    writes = {message};
    interface_->HoldMidiOutput(true);
    EXPECT_EQ(Submit(sender_, now, writes[0]), 1);
  }
  if (row.cut != Cut::kTaken) Ms(3);
  std::vector<hw::MidiPacket> taken = interface_->TakeMidiOutput();
  EXPECT_EQ(taken.empty(), row.cut == Cut::kHead);
  if (row.cut == Cut::kEnd) {
    EXPECT_EQ(taken.size(), packets.size() - 10) << "the device holds only the end";
  }
  if (row.cut != Cut::kTaken && row.cut != Cut::kOpen) {
    EXPECT_GT(kernel::PoolUsageOfTag(POOL_TAG_TRANSFER).blocks, 2u) << "the device holds output";
  }
  if (row.cut == Cut::kLate) {
    EXPECT_EQ(Submit(sender_, now, writes[2]), 1);
  }

  row.interrupt(*this);
  // Every write of the message came back, the one the device holds part of too.
  const std::vector<const UCHAR*> done = owner.Done();
  for (const Bytes& write : writes) EXPECT_EQ(std::count(done.begin(), done.end(), write.data()), 1);

  interface_->HoldMidiOutput(false);
  const Bytes rest(message.begin() + 150, message.end());
  const Bytes after = {0x90, 0x3C, 0x40, 0xF0, 0x01, 0x02, 0xF7};
  Stepping([&] {
    const LONGLONG at = static_cast<LONGLONG>(QpcNow100ns());
    if (row.goesOn) {
      EXPECT_EQ(Submit(sender_, at, rest), 1);
    }
    EXPECT_EQ(Submit(sender_, at, after), 1);
  });
  // The rest of the message takes 122 ms at full speed.
  Ms(row.goesOn ? 300 : 5);
  const std::vector<hw::MidiPacket> sent = interface_->TakeMidiOutput();
  taken.insert(taken.end(), sent.begin(), sent.end());
  const size_t got = static_cast<size_t>(
      std::mismatch(taken.begin(), taken.end(), packets.begin(), packets.end()).first - taken.begin());
  if (row.goesOn) {
    EXPECT_EQ(got, packets.size()) << "the message reached the device whole";
  } else {
    ASSERT_LT(got, packets.size()) << "the device got the message's start, never all of it";
  }
  std::vector<hw::MidiPacket> expected(packets.begin(), packets.begin() + static_cast<ptrdiff_t>(got));
  if (got != 0 && !row.goesOn) expected.push_back({0x05, 0xF7, 0, 0});
  expected.insert(expected.end(), {{0x09, 0x90, 0x3C, 0x40}, {0x04, 0xF0, 0x01, 0x02}, {0x05, 0xF7, 0, 0}});
  EXPECT_EQ(FirstDifference(taken, expected), "");
  EXPECT_EQ(owner.Done().size(), writes.size() + (row.goesOn ? 2 : 1));
  // A write still queued goes back to its owner with its client, while both are there.
  DestroyClients();
}

// A device pulled out while it holds output, running or after a power-down closed the engine: the timer
// and pipes stop without hanging, its transfers are freed and every system-exclusive buffer goes back, once
// and at once (the one it held part of, and one queued for later), not when the last handle on the device
// closes; nothing more reaches it.
class MidiEngineRemovalTest : public MidiEngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MidiEngineRemovalTest, RemovalDropsWhatWaitsForTheDevice) {
  const bool closedFirst = GetParam();
  // A file open on the device holds off its removal while the clients go.
  void* file = usermode::Open(ControlPath());
  ASSERT_NE(file, nullptr);
  OutputOwner owner;
  MidiOutputClient* sender = RunningOutput(&owner, 0);
  const Bytes later = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  EXPECT_EQ(Submit(Output(&owner, 2), static_cast<LONGLONG>(QpcNow100ns()) + 10000 * kMs, later), 1);
  const Bytes message = Sysex(3 * 2000);
  EXPECT_EQ(Submit(sender, static_cast<LONGLONG>(QpcNow100ns()), message), 1);
  Ms(1);
  interface_->HoldMidiOutput(true);
  Ms(3);
  interface_->TakeMidiOutput();
  ASSERT_GT(kernel::PoolUsageOfTag(POOL_TAG_TRANSFER).blocks, 2u) << "the device holds output transfers";
  if (closedFirst) Stepping([&] { Context()->SetPower(PowerTransitionLeaveD0); });

  bus_->Unplug();
  for (int ms = 0; ms < 2000 && Node().State() != kernel::DeviceNodeState::SurpriseRemoved; ++ms) Ms(1);
  Ms(5);
  EXPECT_FALSE(Engine()->transport.MidiPipesRunning());
  EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_TRANSFER).blocks, 0u);
  std::vector<const UCHAR*> done = owner.Done();
  std::sort(done.begin(), done.end());
  std::vector<const UCHAR*> expected = {message.data(), later.data()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(done, expected);
  EXPECT_TRUE(interface_->TakeMidiOutput().empty());
  DestroyClients();
  usermode::Close(file);
}

INSTANTIATE_TEST_SUITE_P(WhileRunningOrClosed, MidiEngineRemovalTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "AfterAPowerDown" : "WhileRunning";
                         });

// Two ports inside system exclusive, one of them open (its client has more to write), and a clock due
// meanwhile; the device holds output and the pipe is aborted while the side runs. Each cable's message
// ends with an 0xF7 before anything else, every buffer comes back once, and the open client's next write
// is not sent as data without a status: only the note after it goes.
TEST_F(MidiEngineTest, AnAbortEndsTheMessageOfEachCable) {
  OutputOwner owner;
  MidiOutputClient* first = RunningOutput(&owner, 0);
  MidiOutputClient* second = Output(&owner, 1);
  const Bytes message = Sysex(3 * 2000);
  const Bytes open(message.begin(), message.begin() + 3000);
  const Bytes rest(message.begin() + 3000, message.end());
  const LONGLONG now = static_cast<LONGLONG>(QpcNow100ns());
  EXPECT_EQ(Submit(first, now, message), 1);
  EXPECT_EQ(Submit(second, now, open), 1);
  Ms(1);
  interface_->HoldMidiOutput(true);
  const Bytes clock = {0xF8};
  EXPECT_EQ(Submit(first, static_cast<LONGLONG>(QpcNow100ns()), clock), 0);
  Ms(3);
  ASSERT_FALSE(interface_->TakeMidiOutput().empty());
  {
    sim::MachineThread abort("abort", [&] { AbortOutput(); });
  }
  Ms(1);
  const std::vector<const UCHAR*> done = owner.Done();
  EXPECT_EQ(std::count(done.begin(), done.end(), message.data()), 1);
  EXPECT_EQ(std::count(done.begin(), done.end(), open.data()), 1);

  interface_->HoldMidiOutput(false);
  const Bytes noteA = {0x90, 0x3C, 0x40};
  Bytes restAndNote = rest;
  restAndNote.insert(restAndNote.end(), {0x90, 0x3D, 0x40});
  Stepping([&] {
    const LONGLONG at = static_cast<LONGLONG>(QpcNow100ns());
    Submit(second, at, restAndNote);
    Submit(first, at, noteA);
  });
  Ms(5);
  std::vector<hw::MidiPacket> sent = interface_->TakeMidiOutput();
  std::erase(sent, hw::MidiPacket{0x0F, 0xF8, 0, 0});
  const std::vector<hw::MidiPacket> expected = {
      {0x05, 0xF7, 0, 0}, {0x15, 0xF7, 0, 0}, {0x09, 0x90, 0x3C, 0x40}, {0x19, 0x90, 0x3D, 0x40}};
  EXPECT_EQ(sent, expected);
}

// An abort of the pipe completes on another processor while the tick works, the device holding output of
// port 0: what the abort never took on port 1 (a note-off, the head of a system-exclusive message) reaches
// the device whole and once and its buffer comes back once, whether the abort came after the tick queued
// the packet or after the transport promised room for it (the output it took then cut a message short). A
// machine thread does the tick's work here, the clock standing still; like the tick, it takes a packet
// from its queue only once the transport has promised room for it.
TEST_F(MidiEngineTest, AnAbortDuringTheTickLosesNothingItNeverTook) {
  struct Row {
    const char* name;
    Bytes held;  // port 0's, which the device holds
    Bytes bytes;
    std::vector<hw::MidiPacket> packets;  // what the device gets on cable 1
    bool abortAfterQueueing;
  };
  const Bytes noteOff = {0x80, 0x3C, 0x00};
  const Bytes sysex = Sysex(600);
  const Bytes heldSysex = Sysex(60);
  const Row rows[] = {
      {"a note-off, the abort after it was queued", NoteOns(20).bytes, noteOff, {{0x18, 0x80, 0x3C, 0x00}}, true},
      {"a system-exclusive message, the abort after its head was queued", NoteOns(20).bytes, sysex,
       SysexPackets(sysex, 1), true},
      {"a note-off, the abort after room was promised for it", heldSysex, noteOff, {{0x18, 0x80, 0x3C, 0x00}},
       false},
  };
  OutputOwner owner;
  MidiOutputClient* held = RunningOutput(&owner, 0);
  MidiOutputClient* other = Output(&owner, 1);
  const auto atDispatch = [](const std::function<void()>& body) {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    body();
    KeLowerIrql(old);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    interface_->HoldMidiOutput(true);
    Submit(held, static_cast<LONGLONG>(QpcNow100ns()), row.held);
    Ms(3);
    ASSERT_GT(kernel::PoolUsageOfTag(POOL_TAG_TRANSFER).blocks, 2u) << "the device holds output";
    LONG kept = 0;
    {
      sim::MachineThread tick("tick and abort", [&] {
        const LONGLONG now = static_cast<LONGLONG>(QpcNow100ns());
        kept = Submit(other, now, row.bytes);
        NTSTATUS status;
        ULONG room = 0;
        atDispatch([&] { status = Engine()->transport.MidiOutRoom(&room); });
        if (status == STATUS_SUCCESS && room > 0) {
          if (!row.abortAfterQueueing) AbortOutput();
          atDispatch([&] {
            UCHAR packet[4];
            LONGLONG wait;
            EXPECT_EQ(Engine()->midiEndpoint.BuildPackets(1, now + 2 * kMs, packet, &wait), 0);
            Engine()->transport.QueueMidiOutPacket(packet, 1);
          });
        }
        if (row.abortAfterQueueing || status != STATUS_SUCCESS || room == 0) AbortOutput();
        atDispatch([&] { Engine()->transport.FlushMidiOut(); });
      });
    }
    interface_->HoldMidiOutput(false);
    Ms(30);
    std::vector<hw::MidiPacket> sent = interface_->TakeMidiOutput();
    std::erase_if(sent, [](const hw::MidiPacket& packet) { return packet[0] >> 4 != 1; });
    EXPECT_EQ(sent, row.packets);
    if (kept == 1) {
      const std::vector<const UCHAR*> done = owner.Done();
      EXPECT_EQ(std::count(done.begin(), done.end(), row.bytes.data()), 1);
    }
  }
}

// The last client that listens leaves in the middle of its system-exclusive message during a tick, and
// another client's note (that client no longer active) waited behind the message on the same port. The
// stopping ticks end the message on the wire and send the note before the side stops, rather than leave
// the note for the side's next start.
TEST_F(MidiEngineTest, TheStoppingTicksEndAMessageItsClientLeftAndSendWhatWaitedBehindIt) {
  OutputOwner owner;
  MidiOutputClient* leaving = RunningOutput(&owner, 0);
  MidiOutputClient* waiting = Output(&owner, 0);
  const Bytes message = Sysex(300);
  const std::vector<hw::MidiPacket> packets = SysexPackets(message, 0);
  const Bytes head(message.begin(), message.begin() + 150);
  const Bytes note = {0x90, 0x3C, 0x40};
  EXPECT_EQ(Submit(leaving, static_cast<LONGLONG>(QpcNow100ns()), head), 1);
  EXPECT_EQ(Submit(waiting, static_cast<LONGLONG>(QpcNow100ns()), note), 0);
  Stepping([&] { Hub()->DeactivateOutputClient(waiting); });
  Ms(6);
  ASSERT_EQ(interface_->TakeMidiOutput(), std::vector<hw::MidiPacket>(packets.begin(), packets.begin() + 50));

  HookedListener listener(Hub(), [&] { Hub()->DestroyOutputClient(leaving); });
  Engine()->midiEndpoint.SetListener(&listener);
  Ms(1);
  Engine()->midiEndpoint.SetListener(Hub());
  std::erase(outputs_, leaving);
  Ms(10);
  EXPECT_FALSE(Engine()->IsMidiRunning());
  EXPECT_EQ(interface_->TakeMidiOutput(), (std::vector<hw::MidiPacket>{{0x05, 0xF7, 0, 0}, {0x09, 0x90, 0x3C, 0x40}}));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MidiEngineInterruptTest,
    ::testing::Combine(::testing::ValuesIn(kInterruptRows), ::testing::Values(hw::UsbSpeed::Full, hw::UsbSpeed::High)),
    [](const ::testing::TestParamInfo<std::tuple<InterruptRow, hw::UsbSpeed>>& info) {
      std::string name = std::get<0>(info.param).name;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name + (std::get<1>(info.param) == hw::UsbSpeed::High ? "_HighSpeed" : "_FullSpeed");
    });

}  // namespace
