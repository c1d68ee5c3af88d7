// The product's own descriptors with one field changed, through the whole system: each variant either
// streams or fails where a client sees it (the pins' RUN through the audio stack client, the ASIO start
// and the ASIO set-up through Sarnel with the text a host shows), or the driver publishes no filter at all and says why on the
// debugger. Nothing stalls (every call runs under a machine-time limit) and the driver unloads with no
// pool left, whatever the variant.
#include <gtest/gtest.h>

#include <ksmedia.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <AudioStackClient.h>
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
     }, Outcome::NoFilter},
    // The device sends and takes 3-byte subslots; the driver's streams carry 4.
    {"subslot 3 bytes", Subslot3(), [](Bytes&) {}, Outcome::NoFilter},
    // The clock source answers to another id: every clock request of the driver stalls.
    {"no clock entity", {}, [](Bytes& c) {
       const size_t clock = hw::DescriptorEditor::Find(c, USB_AUDIO_CS_INTERFACE, kClockSourceSubtype);
       ASSERT_NE(clock, hw::DescriptorEditor::kNotFound);
       c[clock + kClockId] = 0x30;
     }, Outcome::FailsAtTheClient},
    // The capture endpoint turned OUT: two outputs, no input.
    {"output only", {}, [](Bytes& c) { FlipDirection(c, 1); }, Outcome::NoFilter},
    // Capture on the playback interface and playback on the capture interface.
    {"directions reversed", {}, [](Bytes& c) {
       FlipDirection(c, 0);
       FlipDirection(c, 1);
     }, Outcome::NoFilter},
    // And a real device's whole configuration in place of the product's: output only, explicit feedback.
    {"a real output-only device", {}, [](Bytes& c) {
       std::string error;
       ASSERT_TRUE(hw::DescriptorFile::Load(std::string(DESCRIPTOR_DIR) + "/capture-a.config.bin", c, &error)) << error;
     }, Outcome::NoFilter},
};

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
    machine::SimulatedMachine machine(row.options, [&](hw::EmulatedInterface& device) {
      Bytes configuration = hw::DescriptorBuilder::Configuration(row.options, row.options.speed);
      row.arrange(configuration);
      device.SetConfigurations({configuration});
    });
    EXPECT_EQ(machine.Ready(), row.outcome != Outcome::NoFilter);
    EXPECT_EQ(DebugLinesSaying(kRefusal) - refusalsBefore, row.outcome == Outcome::NoFilter ? 1u : 0u);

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
        EXPECT_EQ(wave.error, "the system lists no render or no capture filter");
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
        EXPECT_TRUE(Contains(session.Error(), "No hardware found")) << session.Error();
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

}  // namespace
