// The KS MIDI filters on the driver plugged in through the PnP manager with a test model that has MIDI
// ports: a two-way filter for a port pair sharing id 3, reached from user mode (filter and pins opened by
// path, properties, frames read and written), with the MIDI hub's input fed as the engine hands it over and
// its output read as the 1 ms tick would build it; and both pins of a two-way filter end to end over the
// interface's USB MIDI function in loopback.
#include <DeviceContext.h>
#include <FilterContext.h>
#include <HardwareModel.h>
#include <MidiFilter.h>
#include <MidiBytes.h>
#include <MidiHub.h>
#include <PoolTags.h>
#include <QpcTime.h>
#include <dmusicks.h>
#include <dmusprop.h>
#include <gtest/gtest.h>
#include <hardware/EmulatedInterface.h>
#include <km/UserIo.h>
#include <km/Verifier.h>
#include <ks.h>
#include <ksmedia.h>
#include <sim/Clock.h>
#include <sim/MachineThread.h>
#include <sim/UsbBus.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MidiTestModel.h"
#include "PluggedDevice.h"
#include "UserModeClient.h"

namespace {

using Packet = std::array<UCHAR, 4>;

LONGLONG Now100ns() {
  LARGE_INTEGER frequency;
  const LARGE_INTEGER now = KeQueryPerformanceCounter(&frequency);
  return static_cast<LONGLONG>(QpcTo100ns(static_cast<ULONGLONG>(frequency.QuadPart), static_cast<ULONGLONG>(now.QuadPart)));
}

// Waits in real time for what a request's own thread brings about: a busy machine may hold that thread back
// for long, so only a hang (a minute) ends the wait.
bool Eventually(const std::function<bool()>& condition) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::yield();
  }
  return true;
}

// One frame streamed from user mode on a thread of its own, as a client's synchronous request.
class Frame {
 public:
  Frame(HANDLE pin, bool write, std::vector<UCHAR> bytes, ULONG extent, LONGLONG presentation = 0)
      : buffer_(std::move(bytes)) {
    buffer_.resize(extent);
    header_ = {};
    header_.Size = sizeof(header_);
    header_.FrameExtent = extent;
    header_.DataUsed = write ? extent : 0;
    header_.Data = buffer_.data();
    header_.PresentationTime = {presentation, 1, 1};
    thread_ = std::thread([this, pin, write] {
      ULONG_PTR information = 0;
      status_ = kernel::UserDeviceIoControl(pin, write ? IOCTL_KS_WRITE_STREAM : IOCTL_KS_READ_STREAM, nullptr, 0,
                                            &header_, sizeof(header_), {}, &information);
      done_ = true;
    });
  }
  ~Frame() { Wait(); }
  NTSTATUS Wait() {
    if (thread_.joinable()) thread_.join();
    return status_;
  }
  bool Done() const { return done_; }
  const KSSTREAM_HEADER& Header() const { return header_; }
  const std::vector<UCHAR>& Bytes() const { return buffer_; }

 private:
  std::vector<UCHAR> buffer_;
  KSSTREAM_HEADER header_;
  std::atomic<bool> done_{false};
  NTSTATUS status_ = STATUS_PENDING;
  std::thread thread_;
};

// The plugged-in driver with the two-way filter whose reference string is "PORTA" open from user mode.
class MidiFilterFixture : public PluggedDeviceTest {
 protected:
  void SetUp() override {
    PluggedDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    context_ = Context();
    ASSERT_NE(context_, nullptr);
    filter_ = usermode::Open(Path(KSCATEGORY_RENDER));
    ASSERT_NE(filter_, nullptr);
  }
  void TearDown() override {
    for (void* pin : pins_) usermode::Close(pin);
    if (filter_ != nullptr) usermode::Close(filter_);
    kernel::Drain();
    PluggedDeviceTest::TearDown();
  }

  // The interface path of a MIDI filter in a category, by its reference string.
  static std::u16string Path(const GUID& category, std::u16string_view reference = u"PORTA") {
    for (const std::u16string& path : kernel::DeviceInterfacePaths(category)) {
      const size_t at = path.rfind(u'\\');
      if (at != std::u16string::npos && path.substr(at + 1) == reference) return path;
    }
    return {};
  }
  HANDLE Pin(ULONG id, const GUID& subFormat) {
    unsigned long error = 0;
    void* pin = usermode::CreateMusicPin(filter_, id, subFormat, &error);
    EXPECT_NE(pin, nullptr) << "error " << error;
    if (pin != nullptr) pins_.push_back(pin);
    return pin;
  }
  NTSTATUS Property(HANDLE handle, const void* request, ULONG requestSize, void* data, ULONG dataSize) {
    ULONG_PTR information = 0;
    return kernel::UserDeviceIoControl(handle, IOCTL_KS_PROPERTY, const_cast<void*>(request), requestSize, data,
                                       dataSize, {}, &information);
  }
  NTSTATUS SetState(HANDLE pin, KSSTATE state) {
    KSPROPERTY request = {KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET};
    return Property(pin, &request, sizeof(request), &state, sizeof(state));
  }

  // The filter's pin of a kind, from the device's list of open MIDI filters.
  PKSPIN KernelPin(bool capture) {
    PKSPIN found = nullptr;
    for (FilterListNode* node = context_->midiFilters; node != nullptr && found == nullptr; node = node->next) {
      auto* filter = static_cast<FilterContext*>(node->filter->Context);
      PinListNode* pins = capture ? filter->capturePins : filter->renderPins;
      if (pins != nullptr) found = pins->pin;
    }
    return found;
  }
  // Waits (real time) for the capture pin to hold `count` frames.
  bool WaitForClones(ULONG count) {
    return Eventually([&] {
      ULONG clones = 0;
      PKSPIN pin = KernelPin(true);
      for (PKSSTREAM_POINTER clone = pin ? KsPinGetFirstCloneStreamPointer(pin) : nullptr; clone != nullptr;
           clone = KsStreamPointerGetNextClone(clone)) {
        ++clones;
      }
      return clones >= count;
    });
  }
  // The pin of a kind holds a frame (the capture pin one waiting for input, the render pin one whose bytes
  // the hub still sends).
  bool HoldsFrame(bool capture) {
    PKSPIN pin = KernelPin(capture);
    return pin != nullptr && KsPinGetFirstCloneStreamPointer(pin) != nullptr;
  }
  // Waits (real time) for the render pin to hold a frame for the hub.
  bool WaitForRenderClone() {
    return Eventually([&] { return HoldsFrame(false); });
  }

  DeviceContext* context_ = nullptr;
  void* filter_ = nullptr;
  std::vector<void*> pins_;
};

class MidiFilterTest : public MidiFilterFixture {
 protected:
  // Input on the port, as the engine hands it over at DISPATCH_LEVEL.
  LONG Input(Packet packet, ULONGLONG time) {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    const LONG answer = context_->midiHub->OnInput(context_->midiHub->ConfigurationSequence(), time, 0, packet.data());
    KeLowerIrql(old);
    return answer;
  }
  // The packets of the output port due by `deadline`, as the tick builds them.
  std::vector<Packet> Output(LONGLONG deadline) {
    std::vector<Packet> packets;
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    for (;;) {
      Packet packet;
      LONGLONG wait;
      if (context_->model->ModelGetEngine()->midiEndpoint.BuildPackets(0, deadline, packet.data(), &wait) < 0) break;
      if (packet[0] == 0xFF) break;
      packets.push_back(packet);
    }
    KeLowerIrql(old);
    return packets;
  }

  // Inputs {3, -1, 5}, outputs {3, 7}: a two-way filter for id 3 (named after its output), an output-only
  // one for 7, an input-only one for 5; -1 is a user-mode port. The interface has no MIDI function: the
  // test feeds the hub's input as the engine hands it over and reads its output as the 1 ms tick would
  // build it, with the clock standing still, so the engine's own tick never runs.
  MidiTestModelScope model_{{3, -1, 5}, {3, 7}, {u"Port A In", u"Editor", u"Port-C"}, {u"Port A", u"Port b"}};
};

// One filter per published port or pair, in the categories of its directions; the two-way filter's
// synthesizer nodes tell their sides and it serves one channel group.
TEST_F(MidiFilterTest, FiltersOfTheConfigurationAndTheirSynthesizers) {
  const struct {
    const char16_t* reference;
    bool render;
    bool capture;
  } filters[] = {{u"PORTA", true, true}, {u"PORTB", true, false}, {u"PORTC", false, true}, {u"EDITOR", false, false}};
  for (const auto& filter : filters) {
    EXPECT_EQ(!Path(KSCATEGORY_RENDER, filter.reference).empty(), filter.render) << "render";
    EXPECT_EQ(!Path(KSCATEGORY_CAPTURE, filter.reference).empty(), filter.capture) << "capture";
  }
  EXPECT_EQ(MidiFilterDescriptor(MidiFilterBoth)->PinDescriptorsCount, 5u);

  for (ULONG node : {0u, 1u}) {
    KSP_NODE request = {{KSPROPSETID_Synth, KSPROPERTY_SYNTH_CAPS, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY}, node, 0};
    SYNTHCAPS caps{};
    ASSERT_EQ(Property(filter_, &request, sizeof(request), &caps, sizeof(caps)), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(caps.Description), node == 0 ? u"MIDI Out " : u"MIDI In ");
    EXPECT_EQ(caps.Guid.Data1, node == 0 ? 0xD3F0CE1Cu : 0xD3F0CE1Du);
    EXPECT_EQ(caps.Flags, static_cast<DWORD>(SYNTH_PC_EXTERNAL));
    EXPECT_EQ(caps.MaxChannelGroups, 1u);
  }

  // An input-only filter's one synthesizer is its input side.
  void* input = usermode::Open(Path(KSCATEGORY_CAPTURE, u"PORTC"));
  ASSERT_NE(input, nullptr);
  KSP_NODE node0 = {{KSPROPSETID_Synth, KSPROPERTY_SYNTH_CAPS, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY}, 0, 0};
  SYNTHCAPS inputCaps{};
  EXPECT_EQ(Property(input, &node0, sizeof(node0), &inputCaps, sizeof(inputCaps)), STATUS_SUCCESS);
  EXPECT_EQ(std::u16string(inputCaps.Description), u"MIDI In ");
  usermode::Close(input);

  struct {
    KSP_NODE node;
    SYNTH_PORTPARAMS params;
  } ask = {{{KSPROPSETID_Synth, KSPROPERTY_SYNTH_PORTPARAMETERS, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY}, 0, 0},
           {SYNTH_PORTPARAMS_CHANNELGROUPS | SYNTH_PORTPARAMS_VOICES, 32, 4, 2, 44100, 0, 0}};
  SYNTH_PORTPARAMS answer{};
  EXPECT_EQ(Property(filter_, &ask, sizeof(ask), &answer, sizeof(answer)), STATUS_NOT_ALL_ASSIGNED);
  EXPECT_EQ(answer.ChannelGroups, 1u);
  EXPECT_EQ(answer.ValidParams, static_cast<DWORD>(SYNTH_PORTPARAMS_CHANNELGROUPS));

  KSP_NODE latency = {{KSPROPSETID_Synth, KSPROPERTY_SYNTH_LATENCYCLOCK, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY}, 0, 0};
  LONGLONG time = 0;
  ASSERT_EQ(Property(filter_, &latency, sizeof(latency), &time, sizeof(time)), STATUS_SUCCESS);
  EXPECT_EQ(time, Now100ns() + 40000);
}

// A note-on arriving while a MIDI-format frame waits completes that frame at once; input arriving with no
// frame waiting stays in the port ring until frames come.
TEST_F(MidiFilterTest, CaptureFillsFramesAsMessagesArrive) {
  HANDLE pin = Pin(4, KSDATAFORMAT_SUBTYPE_MIDI);
  ASSERT_EQ(SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
  const LONGLONG run = Now100ns();
  {
    Frame frame(pin, false, {}, 64);
    ASSERT_TRUE(WaitForClones(1));
    Input({0x09, 0x90, 0x3C, 0x40}, run + 30000);
    ASSERT_EQ(frame.Wait(), STATUS_SUCCESS);
    EXPECT_EQ(frame.Header().DataUsed, 20u);
    KSMUSICFORMAT music;
    memcpy(&music, frame.Bytes().data(), sizeof(music));
    EXPECT_EQ(music.TimeDeltaMs, 3u);
    EXPECT_EQ(music.ByteCount, 12u);
    EXPECT_EQ(std::vector<UCHAR>(frame.Bytes().begin() + 8, frame.Bytes().begin() + 12),
              (std::vector<UCHAR>{0x90, 0x3C, 0x40, 0x00}));
  }
  // No frame: the message waits in the ring, and the next frame drains it.
  Input({0x0B, 0xB0, 0x07, 0x64}, run + 50000);
  Frame later(pin, false, {}, 64);
  for (int i = 0; i < 1000 && !later.Done(); ++i) {
    kernel::Drain();
    std::this_thread::yield();
  }
  ASSERT_EQ(later.Wait(), STATUS_SUCCESS);
  EXPECT_EQ(later.Bytes()[8], 0xB0);
  EXPECT_EQ(later.Bytes()[10], 0x64);
  EXPECT_EQ(SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
}

// DirectMusic frames: an event header, the bytes at byte 20, the size rounded up to 8 bytes, the message's
// own time; a piece of a system-exclusive message is flagged structured.
TEST_F(MidiFilterTest, CaptureInDirectMusicFormat) {
  HANDLE pin = Pin(4, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
  ASSERT_EQ(SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
  const LONGLONG time = Now100ns() + 1234;
  struct Case {
    std::vector<Packet> packets;
    ULONG count;
    ULONG flags;
    ULONG dataUsed;
  };
  const Case cases[] = {
      {{{0x09, 0x90, 0x3C, 0x40}}, 3, 0, 24},
      // A waiting frame takes the first piece as it arrives.
      {{{0x04, 0xF0, 0x01, 0x02}}, 3, DMUS_EVENT_STRUCTURED, 24},
  };
  for (const Case& c : cases) {
    Frame frame(pin, false, {}, 64);
    ASSERT_TRUE(WaitForClones(1));
    for (const Packet& packet : c.packets) Input(packet, time);
    ASSERT_EQ(frame.Wait(), STATUS_SUCCESS);
    DMUS_EVENTHEADER header;
    memcpy(&header, frame.Bytes().data(), sizeof(header));
    EXPECT_EQ(header.cbEvent, c.count);
    EXPECT_EQ(header.dwFlags, c.flags);
    EXPECT_EQ(frame.Header().DataUsed, c.dataUsed);
    EXPECT_EQ(frame.Bytes()[20], c.packets[0][1]);
    EXPECT_EQ(frame.Header().PresentationTime.Time, time);
    EXPECT_EQ(frame.Header().OptionsFlags, static_cast<ULONG>(KSSTREAM_HEADER_OPTIONSF_TIMEVALID));
  }
}

// A MIDI-format frame of two events {delta 0} and {delta 5 ms}: both are due from the frame's time, the
// second 50000 later; short messages leave the frame at once.
TEST_F(MidiFilterTest, RenderSubmitsEventsWithTheirDueTimes) {
  HANDLE pin = Pin(0, KSDATAFORMAT_SUBTYPE_MIDI);
  ASSERT_EQ(SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
  const LONGLONG start = Now100ns() + 10000;
  std::vector<UCHAR> events = {0, 0, 0, 0, 3, 0, 0, 0, 0x90, 0x3C, 0x40, 0,  //
                               5, 0, 0, 0, 3, 0, 0, 0, 0x80, 0x3C, 0x00, 0};
  Frame frame(pin, true, events, 24, start);
  ASSERT_EQ(frame.Wait(), STATUS_SUCCESS);
  EXPECT_TRUE(Output(start - 1).empty());
  EXPECT_EQ(Output(start), (std::vector<Packet>{{0x09, 0x90, 0x3C, 0x40}}));
  EXPECT_TRUE(Output(start + 49999).empty());
  EXPECT_EQ(Output(start + 50000), (std::vector<Packet>{{0x08, 0x80, 0x3C, 0x00}}));
}

// A system-exclusive event stays in the frame's bytes: the frame is held until its last packet is built.
// Pausing or stopping with one still queued drops it before its frame goes, so nothing reads the frame's
// buffer once the client has it back (the sanitizer build would see it).
TEST_F(MidiFilterTest, RenderHoldsFramesWhoseBytesTheHubStillSends) {
  HANDLE pin = Pin(0, KSDATAFORMAT_SUBTYPE_MIDI);
  ASSERT_EQ(SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
  const std::vector<UCHAR> sysex = {0, 0, 0, 0, 6, 0, 0, 0, 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  {
    Frame frame(pin, true, sysex, 16);
    ASSERT_TRUE(WaitForRenderClone());
    EXPECT_FALSE(frame.Done()) << "the hub still refers to the frame's bytes";
    // The frame is held before the hub has its bytes: collect what processing hands over.
    std::vector<Packet> sent;
    Eventually([&] {
      for (const Packet& packet : Output(Now100ns() + 20000)) sent.push_back(packet);
      return sent.size() >= 2;
    });
    EXPECT_EQ(sent, (std::vector<Packet>{{0x04, 0xF0, 0x7E, 0x7F}, {0x07, 0x09, 0x01, 0xF7}}));
    EXPECT_EQ(frame.Wait(), STATUS_SUCCESS);
  }
  for (KSSTATE leave : {KSSTATE_PAUSE, KSSTATE_STOP}) {
    ASSERT_EQ(SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    {
      Frame frame(pin, true, sysex, 16);
      ASSERT_TRUE(WaitForRenderClone());
      ASSERT_EQ(SetState(pin, leave), STATUS_SUCCESS);
      frame.Wait();
    }
    EXPECT_TRUE(Output(Now100ns() + 20000).empty()) << "dropped before its frame went";
  }
}

// ---- the real path: both pins of the two-way filter over the interface's USB MIDI function ----

// Ports {3}/{3} on an interface with one MIDI cable that loops its output back to its input, at full
// speed: what the render pin writes goes out through the engine's tick as bulk OUT and comes back as bulk
// IN to the capture pin. The clock moves only when the test steps it.
class MidiLoopbackTest : public MidiFilterFixture {
 protected:
  MidiLoopbackTest() {
    options_.speed = hw::UsbSpeed::Full;
    options_.midiCables = 1;
  }
  void SetUp() override {
    MidiFilterFixture::SetUp();
    if (!HasFatalFailure()) interface_->SetMidiLoopback(true);
  }
  void TearDown() override {
    for (void* pin : pins_) usermode::Close(pin);
    pins_.clear();
    // With its clients gone the MIDI side stops at the next tick.
    Ms(3);
    EXPECT_FALSE(Engine()->IsMidiRunning());
    MidiFilterFixture::TearDown();
  }

  static void Ms(int count) {
    for (int i = 0; i < count; ++i) sim::AdvanceClock(10000);
  }
  // Runs `body` on a machine thread while the clock moves: starting the MIDI side waits for its input pipe
  // to settle.
  static void Stepping(const std::function<void()>& body) {
    std::atomic<bool> done{false};
    {
      sim::MachineThread thread("pin caller", [&] {
        body();
        done = true;
      });
      for (int ms = 0; ms < 5000 && !done; ++ms) Ms(1);
    }
    ASSERT_TRUE(done.load());
  }
  // Steps the clock until the frame is back (its request runs on a thread of its own).
  static bool StepUntilDone(const Frame& frame) {
    for (int ms = 0; ms < 200 && !frame.Done(); ++ms) {
      Ms(1);
      std::this_thread::yield();
    }
    return Eventually([&] { return frame.Done(); });
  }
  // The MIDI bytes of a MIDI-format capture frame: one message or one piece of system exclusive (a short
  // message's count field holds 12, and its length follows from its status).
  static std::vector<UCHAR> Message(const Frame& frame) {
    KSMUSICFORMAT music;
    memcpy(&music, frame.Bytes().data(), sizeof(music));
    const ULONG count = music.ByteCount == 12 ? MidiMessageLength(frame.Bytes()[sizeof(music)]) : music.ByteCount;
    const auto begin = frame.Bytes().begin() + sizeof(music);
    return std::vector<UCHAR>(begin, begin + count);
  }

  MidiTestModelScope model_{{3}, {3}, {u"Port A In"}, {u"Port A"}};
};

// A note-on, a six-byte system-exclusive message 1 ms later and a note-off 2 ms later, written as one
// render frame, come back to the capture pin byte for byte, in order.
TEST_F(MidiLoopbackTest, RenderedBytesComeBackToTheCapturePin) {
  HANDLE render = Pin(0, KSDATAFORMAT_SUBTYPE_MIDI);
  HANDLE capture = Pin(4, KSDATAFORMAT_SUBTYPE_MIDI);
  Stepping([&] { EXPECT_EQ(SetState(capture, KSSTATE_RUN), STATUS_SUCCESS); });
  ASSERT_TRUE(Engine()->IsMidiRunning()) << "the capture pin's client started it";
  ASSERT_EQ(SetState(render, KSSTATE_RUN), STATUS_SUCCESS);

  const std::vector<UCHAR> events = {0, 0, 0, 0, 3, 0, 0, 0, 0x90, 0x3C, 0x40, 0,                          //
                                     1, 0, 0, 0, 6, 0, 0, 0, 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0, 0,  //
                                     1, 0, 0, 0, 3, 0, 0, 0, 0x80, 0x3C, 0x00, 0};
  Frame write(render, true, events, static_cast<ULONG>(events.size()), Now100ns());
  // The system-exclusive event holds the frame once processing handed the events to the hub.
  ASSERT_TRUE(Eventually([&] { return HoldsFrame(false); }));
  std::vector<UCHAR> received;
  for (int frames = 0; frames < 8 && received.size() < 12; ++frames) {
    Frame read(capture, false, {}, 64);
    // The request reaches the pin before the clock moves: waiting there, or served from the port ring.
    if (!Eventually([&] { return read.Done() || HoldsFrame(true); }) || !StepUntilDone(read)) {
      ADD_FAILURE() << "after " << received.size() << " bytes; device received " << interface_->Midi().packetsReceived
                    << " sent " << interface_->Midi().packetsSent << "; write done " << write.Done() << " running "
                    << Engine()->IsMidiRunning() << " pipes " << Engine()->transport.MidiPipesRunning() << " capture holds " << HoldsFrame(true);
      // Closing the pins ends both requests.
      for (void* pin : pins_) usermode::Close(pin);
      pins_.clear();
      return;
    }
    ASSERT_EQ(read.Wait(), STATUS_SUCCESS);
    const std::vector<UCHAR> message = Message(read);
    received.insert(received.end(), message.begin(), message.end());
  }
  EXPECT_EQ(received, (std::vector<UCHAR>{0x90, 0x3C, 0x40, 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x80, 0x3C, 0x00}));
  ASSERT_TRUE(StepUntilDone(write));
  EXPECT_EQ(write.Wait(), STATUS_SUCCESS);
  EXPECT_EQ(interface_->Midi().packetsReceived, 4u) << "note, two system-exclusive packets, note";
}

}  // namespace
