// The product's own descriptors with one field changed, through the whole system: each variant either
// streams or fails where a client sees it (the pins' RUN through the audio stack client, the ASIO start
// and the ASIO set-up through Sarnel with the text a host shows), or the driver publishes no filter at all
// and says why where a user looks: the device node's problem, the reason in the device's key, which both
// clients print, and the debugger. Nothing stalls (every call runs under a machine-time limit) and the
// driver unloads with no pool left, whatever the variant. Endpoints with less room than the product's
// offer the rates that fit and no others, at full and at high speed.
#include <gtest/gtest.h>

#include <ksmedia.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <AudioStackClient.h>
#include <DriverStartFailures.h>
#include <LoopbackSession.h>
#include <SimulatedMachine.h>
#include <hardware/DescriptorBuilder.h>
#include <hardware/DescriptorEditor.h>
#include <hardware/DescriptorFile.h>
#include <sim/Clock.h>
#include <sim/MessageBoxes.h>
#include <usbaudio.h>
#include <usbspec.h>

#include "HostSession.h"
#include "ProductInstall.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Arrange = std::function<void(Bytes&)>;

// Offsets inside the descriptors edited here.
constexpr size_t kEndpointAddress = 2;
constexpr size_t kEndpointMaxPacket = 4;
constexpr size_t kEndpointInterval = 6;
constexpr size_t kClockId = 3;
constexpr uint8_t kClockSourceSubtype = 0x0A;

// The product's endpoints in descriptor order: playback (OUT 0x01), then capture (IN 0x82).
size_t Endpoint(const Bytes& configuration, size_t nth) {
  const size_t at = hw::DescriptorEditor::Find(configuration, USB_ENDPOINT_DESCRIPTOR_TYPE, -1, nth);
  EXPECT_NE(at, hw::DescriptorEditor::kNotFound);
  return at;
}

void FlipDirection(Bytes& configuration, size_t nth) { configuration[Endpoint(configuration, nth) + kEndpointAddress] ^= 0x80; }

// Offsets inside an interface descriptor and the class-specific ones of a streaming setting.
constexpr size_t kInterfaceNumber = 2;
constexpr size_t kAlternateSetting = 3;
constexpr uint8_t kAsGeneral = 1;
constexpr size_t kAsGeneralChannels = 10;
constexpr uint8_t kFormatType = 2;
constexpr size_t kSubslotSize = 4;
constexpr size_t kBitResolution = 5;

// The interface setting (number, alternate).
size_t Setting(const Bytes& configuration, uint8_t number, uint8_t alternate) {
  for (size_t nth = 0;; ++nth) {
    const size_t at = hw::DescriptorEditor::Find(configuration, USB_INTERFACE_DESCRIPTOR_TYPE, -1, nth);
    if (at == hw::DescriptorEditor::kNotFound) ADD_FAILURE() << "no interface " << +number << " setting " << +alternate;
    if (at == hw::DescriptorEditor::kNotFound ||
        (configuration[at + kInterfaceNumber] == number && configuration[at + kAlternateSetting] == alternate)) {
      return at;
    }
  }
}

// Where the setting at `setting` ends: at the next interface or association descriptor, or the end.
size_t SettingEnd(const Bytes& configuration, size_t setting) {
  size_t at = setting + configuration[setting];
  while (at < configuration.size() && configuration[at + 1] != USB_INTERFACE_DESCRIPTOR_TYPE &&
         configuration[at + 1] != USB_INTERFACE_ASSOCIATION_DESCRIPTOR_TYPE) {
    at += configuration[at];
  }
  return at;
}

// The setting's class-specific interface descriptor of `subtype`.
size_t ClassSpecific(const Bytes& configuration, size_t setting, uint8_t subtype) {
  for (size_t at = setting + configuration[setting]; at < SettingEnd(configuration, setting); at += configuration[at]) {
    if (configuration[at + 1] == USB_AUDIO_CS_INTERFACE && configuration[at + 2] == subtype) return at;
  }
  ADD_FAILURE() << "no class-specific descriptor " << +subtype;
  return 0;
}

void SetSlots(Bytes& configuration, size_t setting, uint8_t bytes) {
  const size_t format = ClassSpecific(configuration, setting, kFormatType);
  configuration[format + kSubslotSize] = bytes;
  configuration[format + kBitResolution] = static_cast<uint8_t>(bytes == 4 ? 24 : 8 * bytes);
}

// A class-compliant USB MIDI keyboard's whole configuration (101 bytes): an empty AudioControl interface
// and a MIDI-streaming one with an embedded and an external jack each way on a bulk endpoint pair.
const Bytes kKeyboardConfiguration = {
    0x09, 0x02, 0x65, 0x00, 0x02, 0x01, 0x00, 0x80, 0x32,  // configuration: wTotalLength 101, 2 interfaces
    0x09, 0x04, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00,  // interface 0: AudioControl
    0x09, 0x24, 0x01, 0x00, 0x01, 0x09, 0x00, 0x01, 0x01,  // its header: one streaming interface, 1
    0x09, 0x04, 0x01, 0x00, 0x02, 0x01, 0x03, 0x00, 0x00,  // interface 1: MIDI streaming, 2 endpoints
    0x07, 0x24, 0x01, 0x00, 0x01, 0x41, 0x00,              // its header: 65 bytes of class descriptors
    0x06, 0x24, 0x02, 0x01, 0x01, 0x00,                    // MIDI IN jack 1, embedded
    0x06, 0x24, 0x02, 0x02, 0x02, 0x00,                    // MIDI IN jack 2, external
    0x09, 0x24, 0x03, 0x01, 0x03, 0x01, 0x02, 0x01, 0x00,  // MIDI OUT jack 3, embedded, from jack 2
    0x09, 0x24, 0x03, 0x02, 0x04, 0x01, 0x01, 0x01, 0x00,  // MIDI OUT jack 4, external, from jack 1
    0x09, 0x05, 0x01, 0x02, 0x40, 0x00, 0x00, 0x00, 0x00,  // bulk OUT 0x01, 64 bytes
    0x05, 0x25, 0x01, 0x01, 0x01,                          // its jack: 1
    0x09, 0x05, 0x81, 0x02, 0x40, 0x00, 0x00, 0x00, 0x00,  // bulk IN 0x81, 64 bytes
    0x05, 0x25, 0x01, 0x01, 0x03,                          // its jack: 3
};

// Every streaming setting's format as Audio Class 1.0 gives it: a FORMAT_TYPE I of 11 bytes (channels,
// subframe size, bit resolution, one discrete rate of 48 kHz) in place of Audio Class 2.0's 6.
void MakeAudioClass1(Bytes& configuration) {
  for (size_t nth = 0;; ++nth) {
    const size_t at = hw::DescriptorEditor::Find(configuration, USB_AUDIO_CS_INTERFACE, kFormatType, nth);
    if (at == hw::DescriptorEditor::kNotFound) break;
    const Bytes format = {11, USB_AUDIO_CS_INTERFACE, kFormatType, 1, 2, configuration[at + kSubslotSize],
                          configuration[at + kBitResolution], 1, 0x80, 0xBB, 0x00};
    configuration.erase(configuration.begin() + static_cast<ptrdiff_t>(at),
                        configuration.begin() + static_cast<ptrdiff_t>(at + configuration[at]));
    configuration.insert(configuration.begin() + static_cast<ptrdiff_t>(at), format.begin(), format.end());
  }
  hw::DescriptorEditor::SetTotalLength(configuration, static_cast<uint16_t>(configuration.size()));
}

enum class Outcome {
  Streams,           // the control row: both paths stream
  FailsAtTheClient,  // the pins' RUN fails with a status; the ASIO driver's set-up, which sets the rate, fails
                     // with the rate message
  NoFilter,          // the device does not start: nothing published, a debug line says why
};

struct Row {
  const char* what;
  hw::InterfaceOptions options;
  Arrange arrange;  // on the product's high-speed configuration
  Outcome outcome;
  const char* reason = nullptr;  // NoFilter: what the driver says blocks
};

hw::InterfaceOptions Subslot3() {
  hw::InterfaceOptions options;
  options.subslotBytes = 3;
  return options;
}

const Row kRows[] = {
    {"intact", {}, [](Bytes&) {}, Outcome::Streams},
    // One packet every eighth microframe on both streams.
    {"bInterval 4", {}, [](Bytes& c) {
       c[Endpoint(c, 0) + kEndpointInterval] = 4;
       c[Endpoint(c, 1) + kEndpointInterval] = 4;
     }, Outcome::NoFilter,
     "its output endpoint is serviced every 8 microframes; the driver needs a packet every microframe"},
    // Audio Class 1.0, serviced every eighth microframe too: a packet every microframe would not make it
    // work, so the class is what is named.
    {"Audio Class 1.0 and bInterval 4", {}, [](Bytes& c) {
       MakeAudioClass1(c);
       c[Endpoint(c, 0) + kEndpointInterval] = 4;
       c[Endpoint(c, 1) + kEndpointInterval] = 4;
     }, Outcome::NoFilter,
     "its output stream on interface 1 is of Audio Class 1.0; the driver needs Audio Class 2.0, whose clock entity "
     "sets the rate"},
    // The device sends and takes 3-byte subslots; the driver's streams carry 4.
    {"subslot 3 bytes", Subslot3(), [](Bytes&) {}, Outcome::NoFilter,
     "its output stream carries 3-byte sample slots; the driver needs 4-byte slots"},
    // The clock source answers to another id: every clock request of the driver stalls.
    {"no clock entity", {}, [](Bytes& c) {
       const size_t clock = hw::DescriptorEditor::Find(c, USB_AUDIO_CS_INTERFACE, kClockSourceSubtype);
       ASSERT_NE(clock, hw::DescriptorEditor::kNotFound);
       c[clock + kClockId] = 0x30;
     }, Outcome::FailsAtTheClient},
    // The capture endpoint turned OUT: two outputs, no input.
    {"output only", {}, [](Bytes& c) { FlipDirection(c, 1); }, Outcome::NoFilter,
     "its interface 2 carries an output stream; the driver plays through interface 1 and records from interface 2"},
    // Capture on the playback interface and playback on the capture interface.
    {"directions reversed", {}, [](Bytes& c) {
       FlipDirection(c, 0);
       FlipDirection(c, 1);
     }, Outcome::NoFilter,
     "its interface 1 carries an input stream; the driver plays through interface 1 and records from interface 2"},
    // The capture stream on interface 4, with six channels.
    {"six inputs on interface 4", {}, [](Bytes& c) {
       c[Setting(c, 2, 0) + kInterfaceNumber] = 4;
       const size_t capture = Setting(c, 2, 1);
       c[capture + kInterfaceNumber] = 4;
       c[ClassSpecific(c, capture, kAsGeneral) + kAsGeneralChannels] = 6;
     }, Outcome::NoFilter, "its 6 input channels are on interface 4; the driver records 2 from interface 2"},
    // The playback stream on interface 3, where the driver plays through interface 1.
    {"outputs on interface 3", {}, [](Bytes& c) {
       c[Setting(c, 1, 0) + kInterfaceNumber] = 3;
       c[Setting(c, 1, 1) + kInterfaceNumber] = 3;
     }, Outcome::NoFilter, "its 2 output channels are on interface 3; the driver plays 2 through interface 1"},
    // 3-byte input slots in every setting, while the output's 4-byte slots are at alternate setting 3 (its
    // alternate setting 1 carries 2 bytes): the input is what blocks.
    {"output slots at alternate 3, input slots of 3 bytes", Subslot3(), [](Bytes& c) {
       const size_t playback = Setting(c, 1, 1);
       const size_t end = SettingEnd(c, playback);
       Bytes third(c.begin() + static_cast<ptrdiff_t>(playback), c.begin() + static_cast<ptrdiff_t>(end));
       third[kAlternateSetting] = 3;
       SetSlots(third, 0, 4);
       SetSlots(c, playback, 2);
       c.insert(c.begin() + static_cast<ptrdiff_t>(end), third.begin(), third.end());
       hw::DescriptorEditor::SetTotalLength(c, static_cast<uint16_t>(c.size()));
     }, Outcome::NoFilter, "its input stream carries 3-byte sample slots; the driver needs 4-byte slots"},
    // A keyboard's configuration that stops after 64 of its bytes.
    {"a keyboard's configuration cut short", {}, [](Bytes& c) {
       c.assign(kKeyboardConfiguration.begin(), kKeyboardConfiguration.begin() + 64);
     }, Outcome::NoFilter, "its configuration is 64 bytes long, shorter than the 101 bytes its wTotalLength says"},
    // And a real device's whole configuration in place of the product's: output only, explicit feedback.
    {"a real output-only device", {}, [](Bytes& c) {
       std::string error;
       ASSERT_TRUE(hw::DescriptorFile::Load(std::string(DESCRIPTOR_DIR) + "/capture-a.config.bin", c, &error)) << error;
     }, Outcome::NoFilter, "it offers no input stream; the driver records 2 channels from interface 2"},
};

constexpr char kDidNotStart[] = "the interface's driver did not start: ";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t DebugLinesSaying(const std::string& part) {
  const std::vector<std::string> lines = machine::SimulatedMachine::DebugLines();
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return Contains(l, part); }));
}

TEST(DescriptorVariants, EachStreamsFailsAtTheClientOrPublishesNoFilter) {
  sim::ManualClockScope clock;
  std::string error;
  ASSERT_TRUE(asiohost::InstallProduct(SARNEL_FILE, HALVERN_FILE, &error)) << error;
  constexpr char kRefusal[] = "the device cannot stream";
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    const size_t refusalsBefore = DebugLinesSaying(kRefusal);
    const size_t reasonsBefore = row.reason ? DebugLinesSaying(row.reason) : 0;
    machine::SimulatedMachine machine(row.options, [&](hw::EmulatedInterface& device) {
      Bytes configuration = hw::DescriptorBuilder::Configuration(row.options, row.options.speed);
      row.arrange(configuration);
      device.SetConfigurations({configuration});
    });
    EXPECT_EQ(machine.Ready(), row.outcome != Outcome::NoFilter);
    EXPECT_EQ(DebugLinesSaying(kRefusal) - refusalsBefore, row.outcome == Outcome::NoFilter ? 1u : 0u);
    const std::string failure = row.reason ? kDidNotStart + std::string(row.reason) : std::string();
    if (row.reason != nullptr) {
      EXPECT_EQ(DebugLinesSaying(row.reason) - reasonsBefore, 1u);
      EXPECT_EQ(audiostack::DriverStartFailures(), std::vector<std::string>{failure});
      EXPECT_EQ(machine::SimulatedMachine::StartFailure(), failure);
    } else {
      EXPECT_TRUE(audiostack::DriverStartFailures().empty());
    }

    // The operating system's audio path: a short signal played and recorded.
    const wavestream::SessionResult wave = wavestream::RunLoopback(wavestream::TestSignal(48000, 2400, 16), {});
    switch (row.outcome) {
      case Outcome::Streams:
        EXPECT_TRUE(wave.ok) << wave.error;
        break;
      case Outcome::FailsAtTheClient:
        EXPECT_TRUE(Contains(wave.error, "running the pins failed, error ")) << wave.error;
        break;
      case Outcome::NoFilter:
        EXPECT_TRUE(audiostack::FilterPaths(KSCATEGORY_RENDER).empty());
        EXPECT_TRUE(audiostack::FilterPaths(KSCATEGORY_CAPTURE).empty());
        EXPECT_EQ(wave.error, "the system lists no render or no capture filter; " + failure);
        break;
    }

    // ASIO: the host loads the driver and streams.
    {
      std::optional<sim::MessageBoxCapture> boxes;
      if (row.outcome == Outcome::FailsAtTheClient) boxes.emplace(IDOK);
      asiohost::HostSession session(asiohost::kDriverName);
      if (row.outcome == Outcome::FailsAtTheClient) {
        // The unit's driver takes the rate only when its device does, which answers no clock request.
        EXPECT_FALSE(session.Open());
        EXPECT_TRUE(Contains(session.Error(), "No hardware found")) << session.Error();
        ASSERT_EQ(boxes->Boxes().size(), 1u);
        EXPECT_EQ(boxes->Boxes()[0].caption, u"Vorlane ASIO driver");
      } else if (row.outcome == Outcome::NoFilter) {
        EXPECT_FALSE(session.Open());
        EXPECT_EQ(session.Error(), "init: No hardware found or already in use!; " + failure);
      } else {
        ASSERT_TRUE(session.Open()) << session.Error();
        asiohost::StreamReport report;
        bool streamed = false;
        asiohost::RunOnHostThread([&] { streamed = session.Stream(48000, {}, 0.2, &report); }, 10);
        EXPECT_TRUE(streamed) << session.Error();
        EXPECT_EQ(report.errors, 0u) << report.firstError;
      }
    }
    EXPECT_TRUE(machine.Unload()) << "no pool left by tag";
  }
}

// The product's descriptors with less room in their endpoints' packets (wMaxPacketSize), the device's clock
// running off by a realistic amount: a rate is offered where every endpoint holds one frame more than the
// rate's whole (micro)frame: the frame a 44.1 and 88.2 kHz stream adds now and then, the frame a 48 or
// 96 kHz device sends while its clock runs fast.
constexpr unsigned kOutput = 1;
constexpr unsigned kInput = 2;

struct RoomRow {
  const char* what;
  hw::UsbSpeed speed;
  unsigned endpoints;  // kOutput, kInput or both
  uint16_t maxPacket;  // 0: as built
  int32_t driftPpm;
  std::vector<uint32_t> rates;  // offered; none: the device is refused
  const char* reason;
};

const RoomRow kRoomRows[] = {
    {"full speed, as built", hw::UsbSpeed::Full, kOutput, 0, 0, {44100, 48000, 88200, 96000}, nullptr},
    // 75 frames: 45 at 44.1 kHz and 49 at 48 kHz fit, 89 at 88.2 kHz do not.
    {"full speed, output of 600 bytes", hw::UsbSpeed::Full, kOutput, 600, 0, {44100, 48000}, nullptr},
    // 48 kHz needs 392 bytes a frame: 383 leave 44.1 kHz alone.
    {"full speed, input of 383 bytes", hw::UsbSpeed::Full, kInput, 383, 0, {44100}, nullptr},
    // 8 frames a microframe: 6 at 44.1 kHz and 7 at 48 kHz fit, 12 at 88.2 kHz do not.
    {"high speed, input of 64 bytes", hw::UsbSpeed::High, kInput, 64, 0, {44100, 48000}, nullptr},
    {"high speed, output of 16 bytes", hw::UsbSpeed::High, kOutput, 16, 0, {},
     "its output endpoint takes at most 16 bytes a microframe; the driver needs 48 (6 frames of 8 bytes, one more "
     "than the rate's whole frames) at 44100 Hz, its lowest rate"},
    // Exactly the 48 kHz packet, with no frame to spare: 48 kHz is not offered, 44.1 kHz streams.
    {"high speed, output of 48 bytes, clock 300 ppm fast", hw::UsbSpeed::High, kOutput, 48, 300, {44100}, nullptr},
    {"high speed, input of 48 bytes, clock 300 ppm fast", hw::UsbSpeed::High, kInput, 48, 300, {44100}, nullptr},
    {"high speed, both of 48 bytes, clock 300 ppm slow", hw::UsbSpeed::High, kOutput | kInput, 48, -300, {44100},
     nullptr},
    {"full speed, both of 384 bytes, clock 300 ppm fast", hw::UsbSpeed::Full, kOutput | kInput, 384, 300, {44100},
     nullptr},
    // One frame to spare carries 48 kHz exactly with the clock fast or slow.
    {"high speed, both of 56 bytes, clock 300 ppm fast", hw::UsbSpeed::High, kOutput | kInput, 56, 300,
     {44100, 48000}, nullptr},
    {"high speed, both of 56 bytes, clock 300 ppm slow", hw::UsbSpeed::High, kOutput | kInput, 56, -300,
     {44100, 48000}, nullptr},
    {"full speed, both of 392 bytes, clock 300 ppm fast", hw::UsbSpeed::Full, kOutput | kInput, 392, 300,
     {44100, 48000}, nullptr},
};

// The product's configuration at `speed` with every endpoint of `endpoints` cut to `maxPacket` bytes.
Bytes WithRoom(const hw::InterfaceOptions& options, unsigned endpoints, uint16_t maxPacket) {
  Bytes configuration = hw::DescriptorBuilder::Configuration(options, options.speed);
  for (size_t nth : {size_t{0}, size_t{1}}) {
    if (maxPacket == 0 || (endpoints & (nth == 0 ? kOutput : kInput)) == 0) continue;
    const size_t at = Endpoint(configuration, nth) + kEndpointMaxPacket;
    configuration[at] = static_cast<uint8_t>(maxPacket);
    configuration[at + 1] = static_cast<uint8_t>(maxPacket >> 8);
  }
  return configuration;
}

std::string RateList(const std::vector<uint32_t>& rates) {
  std::string text;
  for (size_t i = 0; i < rates.size(); ++i) {
    text += std::to_string(rates[i]) + (i + 2 < rates.size() ? ", " : i + 2 == rates.size() ? " or " : " Hz");
  }
  return text;
}

TEST(DescriptorVariants, AnEndpointOffersOnlyTheRatesItsPacketsHaveRoomForToBothClients) {
  sim::ManualClockScope clock;
  std::string error;
  ASSERT_TRUE(asiohost::InstallProduct(SARNEL_FILE, HALVERN_FILE, &error)) << error;
  for (const RoomRow& row : kRoomRows) {
    SCOPED_TRACE(row.what);
    hw::InterfaceOptions options;
    options.speed = row.speed;
    machine::SimulatedMachine machine(options, [&](hw::EmulatedInterface& device) {
      device.SetConfigurations({WithRoom(options, row.endpoints, row.maxPacket)});
      device.SetDriftPpm(row.driftPpm);
    });
    ASSERT_EQ(machine.Ready(), !row.rates.empty());

    if (row.rates.empty()) {
      const std::string failure = kDidNotStart + std::string(row.reason);
      EXPECT_EQ(audiostack::DriverStartFailures(), std::vector<std::string>{failure});
      wavestream::SessionOptions wave;
      wave.rate = 44100;
      EXPECT_EQ(wavestream::RunLoopback(wavestream::TestSignal(44100, 2400, 16), wave).error,
                "the system lists no render or no capture filter; " + failure);
      {
        asiohost::HostSession session(asiohost::kDriverName);
        EXPECT_FALSE(session.Open());
        EXPECT_EQ(session.Error(), "init: No hardware found or already in use!; " + failure);
      }
      EXPECT_TRUE(machine.Unload());
      continue;
    }
    EXPECT_TRUE(audiostack::DriverStartFailures().empty());
    const uint32_t top = row.rates.back();

    // The wave path: the highest rate offered comes back sample-exact, for long enough that a clock 300 ppm
    // off gains or loses several frames; one above it is refused, naming the rates offered.
    wavestream::SessionOptions wave;
    wave.rate = top;
    const std::vector<int32_t> signal = wavestream::TestSignal(top, top / 2, 16);
    const wavestream::SessionResult played = wavestream::RunLoopback(signal, wave);
    ASSERT_TRUE(played.ok) << played.error;
    const wavestream::Integrity integrity = wavestream::CompareLoopback(signal, played.captured);
    EXPECT_TRUE(integrity.aligned);
    EXPECT_EQ(integrity.mismatches, 0u);
    if (top != 96000) {
      wave.rate = 96000;
      EXPECT_EQ(wavestream::RunLoopback(wavestream::TestSignal(96000, 2400, 16), wave).error,
                "the render pin refused 96000 Hz: the interface runs at " + RateList(row.rates));
    }

    // ASIO: the same rates; the highest streams clean with a buffer switch per buffer of the rate.
    {
    asiohost::HostSession session(asiohost::kDriverName);
    ASSERT_TRUE(session.Open()) << session.Error();
    const asiohost::DriverFacts facts = session.Facts();
    EXPECT_EQ(facts.rates, std::vector<double>(row.rates.begin(), row.rates.end()));
    if (top != 96000) {
      EXPECT_FALSE(session.SetSampleRate(96000));
    }
    asiohost::StreamSettings settings;
    settings.bufferSize = 128;  // taken at every rate
    asiohost::StreamReport report;
    bool streamed = false;
    asiohost::RunOnHostThread([&] { streamed = session.Stream(top, settings, 0.5, &report); }, 10);
    ASSERT_TRUE(streamed) << session.Error();
    EXPECT_EQ(report.errors, 0u) << report.firstError;
    EXPECT_EQ(report.missedSwitches, 0u);
    const double due = 0.5 * top / report.bufferSize;
    EXPECT_NEAR(static_cast<double>(report.bufferSwitches), due, due / 10);
    }
    EXPECT_TRUE(machine.Unload()) << "no pool left by tag";
  }
}

// A device whose clock runs too fast for its endpoints' packets (full speed, room for 49 stereo frames a
// packet, the clock 2.5 % fast at 48 kHz: 49.2 frames a millisecond) is not streamed with what the packets
// cannot hold lost. Each client sees the stream stall as it sees a unit that stops streaming (the wave
// client's capture stops, an ASIO host is asked for a reset). While the device stays plugged in, 48 kHz is
// then refused as a rate the endpoints cannot carry is, naming the rates they do, and a session at 44.1 kHz,
// which they carry at that clock, is sample-exact from its first frame: nothing of the stalled one (its
// restart flag, a retry of its restart) reaches it.
TEST(DescriptorVariants, AClockTooFastForTheEndpointsStallsEachClient) {
  sim::ManualClockScope clock;
  std::string error;
  ASSERT_TRUE(asiohost::InstallProduct(SARNEL_FILE, HALVERN_FILE, &error)) << error;
  hw::InterfaceOptions options;
  options.speed = hw::UsbSpeed::Full;
  const auto arrange = [&](hw::EmulatedInterface& device) {
    device.SetConfigurations({WithRoom(options, kOutput | kInput, 392)});
    device.SetDriftPpm(25000);
  };
  // Said once per unit where a user looks, however often the driver tries the stream again. The input's
  // packets cannot show more than their 49 frames a millisecond.
  constexpr char kReason[] =
      "its output endpoint takes at most 392 bytes a frame; the driver needs 400 (50 frames of 8 bytes, one more "
      "than the clock's whole frames) at 48000 Hz, which the device's clock runs at 49000 Hz or faster";
  const size_t reasonsBefore = DebugLinesSaying(kReason);
  {
    machine::SimulatedMachine machine(options, arrange);
    ASSERT_TRUE(machine.Ready());
    wavestream::SessionOptions wave;
    wave.rate = 48000;
    const wavestream::SessionResult played = wavestream::RunLoopback(wavestream::TestSignal(48000, 24000, 16), wave);
    EXPECT_FALSE(played.ok);
    EXPECT_TRUE(Contains(played.error, "the capture stopped after ")) << played.error;
    EXPECT_EQ(wavestream::RunLoopback(wavestream::TestSignal(48000, 2400, 16), wave).error,
              "the render pin refused 48000 Hz: the interface runs at 44100 Hz");
    wave.rate = 44100;
    const std::vector<int32_t> signal = wavestream::TestSignal(44100, 44100, 16);
    const wavestream::SessionResult next = wavestream::RunLoopback(signal, wave);
    EXPECT_TRUE(next.ok) << next.error;
    const wavestream::Integrity integrity = wavestream::CompareLoopback(signal, next.captured);
    EXPECT_TRUE(integrity.aligned);
    EXPECT_EQ(integrity.mismatches, 0u);
    EXPECT_TRUE(machine.Unload()) << "no pool left by tag";
  }
  {
    machine::SimulatedMachine machine(options, arrange);
    asiohost::HostSession session(asiohost::kDriverName);
    ASSERT_TRUE(session.Open()) << session.Error();
    asiohost::StreamReport report;
    bool streamed = false;
    asiohost::RunOnHostThread([&] { streamed = session.Stream(48000, {}, 3, &report); }, 10);
    ASSERT_TRUE(streamed) << session.Error();
    EXPECT_EQ(report.resetRequests, 1u);
    EXPECT_EQ(session.Facts().rates, std::vector<double>{44100});
    EXPECT_FALSE(session.SetSampleRate(48000));
    asiohost::RunOnHostThread([&] { streamed = session.Stream(44100, {}, 1, &report); }, 10);
    ASSERT_TRUE(streamed) << session.Error();
    EXPECT_EQ(report.errors, 0u) << report.firstError;
    EXPECT_EQ(report.missedSwitches, 0u);
    EXPECT_EQ(report.resetRequests, 0u);
  }
  EXPECT_EQ(DebugLinesSaying(kReason) - reasonsBefore, 2u);
}

}  // namespace
