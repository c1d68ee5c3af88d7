// The USB transport against the emulated interface on the simulated bus, in manual clock mode: opening
// (descriptors, configuration, alternate settings) with the device's faults, and isochronous streaming
// (priming, steady state, packet sizes, missing packets, the ways a ring fails, unplugging, the peak delay).
// The engine's side is a recorder of the four callbacks.
#include <UsbTransport.h>
#include <PoolTags.h>
#include <gtest/gtest.h>
#include <hardware/DescriptorBuilder.h>
#include <hardware/DescriptorEditor.h>
#include <hardware/EmulatedInterface.h>
#include <hardware/SampleWire.h>
#include <km/Verifier.h>
#include <sim/Clock.h>
#include <sim/MachineThread.h>
#include <sim/UsbBus.h>
#include <usbaudio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr ULONG kRemoveLockTag = 0x74736554;  // "Test"
constexpr ULONG kIrpTag = 0x20707249;         // the I/O manager's IRPs
constexpr ULONG kStereoFrameBytes = 8;
// Entity 0x29 (the clock source) on interface 1, sampling frequency control.
constexpr USHORT kSamplingFrequency = UAC2_CS_SAM_FREQ_CONTROL << 8;
constexpr USHORT kClockSource = hw::kClockSourceId << 8 | 1;

Bytes ProductConfiguration() { return hw::DescriptorBuilder::Configuration(hw::InterfaceOptions{}, hw::UsbSpeed::High); }

std::string DescriptorFile(const char* name) { return std::string(DESCRIPTOR_DIR) + "/" + name; }

// The engine's side of streaming, reduced to recording what the transport hands it. The callbacks run at
// DISPATCH_LEVEL on the bus's completions; the test reads the records once the machine has settled.
class EngineCallbackRecorder {
 public:
  struct Capture {
    ULONG startFrame;
    ULONG samples;
    bool hasBuffer;
    ULONG flags;
    ULONG outputSamples;
    LONG peakDelay;
    std::vector<int32_t> left;  // channel 0 of every frame, as the device sent it
  };
  struct Render {
    ULONG startFrame;
    ULONG samples;
  };

  UsbStreamCallbacks Callbacks() { return {RenderFill, RenderDone, this, OnCapture, this, OnFailure, this}; }

  std::vector<Capture> Captures() {
    std::lock_guard lock(mutex_);
    return captures_;
  }
  std::vector<Render> Fills() {
    std::lock_guard lock(mutex_);
    return fills_;
  }
  size_t Dones() {
    std::lock_guard lock(mutex_);
    return dones_;
  }
  int Failures() const { return failures_.load(); }

 private:
  static VOID RenderFill(PVOID context, ULONG startFrame, ULONG samples, ULONG pairIndex, PVOID* buffer,
                         ULONG previousStartFrame, ULONG previousSamples) {
    auto* self = static_cast<EngineCallbackRecorder*>(context);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    EXPECT_EQ(pairIndex, 0u);
    std::lock_guard lock(self->mutex_);
    self->fills_.push_back({startFrame, samples});
  }
  static VOID RenderDone(PVOID context, ULONG startFrame, ULONG samples, ULONG pairIndex, PVOID buffer) {
    auto* self = static_cast<EngineCallbackRecorder*>(context);
    std::lock_guard lock(self->mutex_);
    ++self->dones_;
  }
  static VOID OnCapture(PVOID context, ULONG startFrame, ULONG samples, ULONG pairIndex, PVOID buffer, ULONG flags,
                        ULONG outputSamples, LONG peakDelay) {
    auto* self = static_cast<EngineCallbackRecorder*>(context);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    Capture capture{startFrame, samples, buffer != nullptr, flags, outputSamples, peakDelay, {}};
    for (ULONG i = 0; buffer != nullptr && i < samples; ++i) {
      capture.left.push_back(hw::DecodeSample(static_cast<const uint8_t*>(buffer) + i * kStereoFrameBytes, 4));
    }
    std::lock_guard lock(self->mutex_);
    self->captures_.push_back(std::move(capture));
  }
  static VOID OnFailure(PVOID context) { ++static_cast<EngineCallbackRecorder*>(context)->failures_; }

  std::mutex mutex_;
  std::vector<Capture> captures_;
  std::vector<Render> fills_;
  size_t dones_ = 0;
  std::atomic<int> failures_{0};
};

class TransportTest : public ::testing::Test {
 protected:
  void Boot(hw::UsbSpeed speed = hw::UsbSpeed::High, bool refuseBusInterface = false, uint8_t midiCables = 0) {
    hw::InterfaceOptions options;
    options.speed = speed;
    options.midiCables = midiCables;
    device = std::make_unique<hw::EmulatedInterface>(options);
    sim::usb::BusOptions busOptions;
    busOptions.refuseBusInterface = refuseBusInterface;
    bus = std::make_unique<sim::usb::UsbBus>(*device, busOptions);
    engine = std::make_unique<EngineCallbackRecorder>();
    IoInitializeRemoveLock(&removeLock, kRemoveLockTag, 0, 0);
    transport = std::make_unique<UsbTransport>(bus->Pdo(), &removeLock, 3);
  }

  // Opens and sets `rate` on the device.
  void OpenAt(ULONG rate) {
    EXPECT_EQ(transport->Open(&kDriverAltSettingPlan), STATUS_SUCCESS);
    transport->InterfaceCurRequest(kSamplingFrequency, kClockSource, &rate, sizeof rate, TRUE);
    transport->SetSampleRate(rate);
    transport->SetCallbacks(engine->Callbacks());
  }

  // Opens, sets `rate` on the device and starts the streams; answers the ring's first frame.
  ULONG StartAt(ULONG rate) {
    OpenAt(rate);
    ULONG frame = 0;
    EXPECT_EQ(transport->GetCurrentFrame(&frame), STATUS_SUCCESS);
    EXPECT_EQ(transport->StartStreams(), STATUS_SUCCESS);
    return frame + UsbTransport::kStartLeadFrames;
  }

  void Run(ULONG frames) {
    for (ULONG i = 0; i < frames; ++i) sim::AdvanceClock(sim::usb::UsbBus::kFrameTicks);
    kernel::Drain();
  }

  // Runs `body` on a machine thread (it may block in platform waits) while stepping the clock a frame at a
  // time until it is done; answers the frames it took.
  int RunStepping(const std::function<void()>& body) {
    std::atomic<bool> done{false};
    int frame = 0;
    {
      sim::MachineThread thread("caller", [&] {
        body();
        done = true;
      });
      for (; frame < 10000 && !done; ++frame) sim::AdvanceClock(sim::usb::UsbBus::kFrameTicks);
    }
    EXPECT_TRUE(done.load());
    return frame;
  }

  // Stops and closes (followers are not cancelled: they drain as their frames pass), then checks that the
  // transport gave back everything it took.
  void Shutdown() {
    if (transport == nullptr) return;
    RunStepping([&] { transport->StopStreams(); });
    transport->Close();
    EXPECT_EQ(bus->BusInterfaceReferences(), 0);
    transport.reset();
    kernel::Drain();
    bus.reset();
    device.reset();
    for (ULONG tag : {POOL_TAG_PIPE, POOL_TAG_DATA, POOL_TAG_DESCRIPTOR, POOL_TAG_INTERFACE_LIST, POOL_TAG_URB,
                      POOL_TAG_TRANSFER, kIrpTag}) {
      EXPECT_EQ(kernel::PoolUsageOfTag(tag).blocks, 0u) << "pool tag " << std::hex << tag;
    }
  }

  void TearDown() override { Shutdown(); }

  sim::ManualClockScope clock;
  std::unique_ptr<hw::EmulatedInterface> device;
  std::unique_ptr<sim::usb::UsbBus> bus;
  std::unique_ptr<EngineCallbackRecorder> engine;
  IO_REMOVE_LOCK removeLock;
  std::unique_ptr<UsbTransport> transport;
};

const char* SpeedName(hw::UsbSpeed speed) { return speed == hw::UsbSpeed::High ? "high speed" : "full speed"; }

// ---------------------------------------------------------------------------------------------------------
// Open

TEST_F(TransportTest, OpenFindsTwoInTwoOutAtBothSpeeds) {
  for (hw::UsbSpeed speed : {hw::UsbSpeed::Full, hw::UsbSpeed::High}) {
    SCOPED_TRACE(SpeedName(speed));
    Boot(speed);
    ASSERT_EQ(transport->Open(&kDriverAltSettingPlan), STATUS_SUCCESS);
    EXPECT_EQ(transport->IsHighSpeed(), speed == hw::UsbSpeed::High);
    ULONG in = 0, out = 0;
    EXPECT_EQ(transport->PrepareStreams(&kDriverAltSettingPlan, &in, &out), STATUS_SUCCESS);
    EXPECT_EQ(in, 2u);
    EXPECT_EQ(out, 2u);
    UsbStream* input = transport->FindInputStream();
    UsbStream* output = transport->FindOutputStream();
    ASSERT_NE(input, nullptr);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(input->format.bytesPerSlot, 4u);
    EXPECT_EQ(output->format.bytesPerSlot, 4u);
    EXPECT_EQ(input->channelBase, 0u);
    EXPECT_EQ(output->channelBase, 0u);
    // Buffers hold one frame's packets: 8 at high speed, 1 at full speed.
    EXPECT_EQ(input->bytesPerFrame, (speed == hw::UsbSpeed::High ? 8 : 1) * input->MaxPacketSize());
    EXPECT_EQ(device->AlternateSetting(hw::kPlaybackInterface), 1);
    EXPECT_EQ(device->AlternateSetting(hw::kCaptureInterface), 1);
    // With the plan in force nothing is selected anew; the channels are only counted again.
    EXPECT_EQ(transport->PrepareStreams(&kDriverAltSettingPlan, &in, &out), STATUS_SUCCESS);
    EXPECT_EQ(transport->FindInputStream(), input);
    EXPECT_EQ(in + out, 4u);
    transport->Close();
    EXPECT_EQ(device->ConfigurationValue(), 0);
    Shutdown();
  }
}

// What a damaged or foreign device description does to the open. Rows that open report the channels the
// plan's settings give.
TEST_F(TransportTest, DescriptorFaults) {
  using Fault = hw::EmulatedInterface::DescriptorReadFault;
  auto loadFile = [](const char* name) {
    return [name](hw::EmulatedInterface& d) { ASSERT_TRUE(d.LoadConfigurationFile(DescriptorFile(name))); };
  };
  auto patchDevice = [](size_t offset, uint8_t value) {
    return [offset, value](hw::EmulatedInterface& d) {
      Bytes descriptor = d.DeviceDescriptor();
      descriptor[offset] = value;
      d.SetDeviceDescriptor(descriptor);
    };
  };
  struct Row {
    const char* what;
    std::function<void(hw::EmulatedInterface&)> arrange;
    NTSTATUS status;
    ULONG in;
    ULONG out;
  };
  const Row rows[] = {
      {"intact", [](hw::EmulatedInterface&) {}, STATUS_SUCCESS, 2, 2},
      // One attempt and ten retries: ten short answers still open, eleven do not.
      {"device descriptor short 10 times", [](hw::EmulatedInterface& d) { d.InjectDescriptorReadFault(1, Fault::Short, 10); },
       STATUS_SUCCESS, 2, 2},
      {"device descriptor short 11 times", [](hw::EmulatedInterface& d) { d.InjectDescriptorReadFault(1, Fault::Short, 11); },
       STATUS_DEVICE_DATA_ERROR, 0, 0},
      {"configuration of another type", [](hw::EmulatedInterface& d) { d.InjectDescriptorReadFault(2, Fault::WrongType, 11); },
       STATUS_DEVICE_DATA_ERROR, 0, 0},
      {"wTotalLength 8", [](hw::EmulatedInterface& d) {
         Bytes configuration = ProductConfiguration();
         hw::DescriptorEditor::SetTotalLength(configuration, 8);
         d.SetConfigurations({configuration});
       }, STATUS_DEVICE_DATA_ERROR, 0, 0},
      {"no manufacturer string", patchDevice(offsetof(USB_DEVICE_DESCRIPTOR, iManufacturer), 0), STATUS_SUCCESS, 2, 2},
      {"no configuration", patchDevice(offsetof(USB_DEVICE_DESCRIPTOR, bNumConfigurations), 0),
       STATUS_DEVICE_DATA_ERROR, 0, 0},
      // Four configurations are kept and the rest ignored; the last one kept is used. Only the fourth of six
      // has usable formats here.
      {"six configurations", [](hw::EmulatedInterface& d) {
         std::vector<Bytes> configurations;
         for (uint8_t value = 1; value <= 6; ++value) {
           Bytes configuration = ProductConfiguration();
           configuration[offsetof(USB_CONFIGURATION_DESCRIPTOR, bConfigurationValue)] = value;
           if (value != 4) hw::DescriptorEditor::ZeroSubslotSize(configuration);
           configurations.push_back(configuration);
         }
         d.SetConfigurations(configurations);
       }, STATUS_SUCCESS, 2, 2},
      {"bLength 0", loadFile("bad-blength0.config.bin"), STATUS_DEVICE_DATA_ERROR, 0, 0},
      {"truncated tail", loadFile("bad-truncated-tail.config.bin"), STATUS_DEVICE_DATA_ERROR, 0, 0},
      {"wTotalLength beyond the data", loadFile("bad-total-length.config.bin"), STATUS_DEVICE_DATA_ERROR, 0, 0},
      // A zero subslot is refused as a format: the streams exist but carry no audio.
      {"subslot 0", [](hw::EmulatedInterface& d) {
         Bytes configuration = ProductConfiguration();
         ASSERT_EQ(hw::DescriptorEditor::ZeroSubslotSize(configuration), 2u);
         d.SetConfigurations({configuration});
       }, STATUS_SUCCESS, 0, 0},
      // Real output-only devices open and show that they are not this product's layout.
      {"capture-a", loadFile("capture-a.config.bin"), STATUS_SUCCESS, 0, 2},
      {"capture-b", loadFile("capture-b.config.bin"), STATUS_SUCCESS, 0, 2},
      // Its OUT endpoint asks for a packet every second microframe, which the transport does not send.
      {"capture-c", loadFile("capture-c.config.bin"), STATUS_SUCCESS, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Boot();
    row.arrange(*device);
    EXPECT_EQ(transport->Open(&kDriverAltSettingPlan), row.status);
    if (NT_SUCCESS(row.status)) {
      ULONG in = 0, out = 0;
      transport->PrepareStreams(&kDriverAltSettingPlan, &in, &out);
      EXPECT_EQ(in, row.in);
      EXPECT_EQ(out, row.out);
    }
    Shutdown();
  }
}

TEST_F(TransportTest, StringsAndDeviceDescriptorAsRead) {
  Boot();
  Bytes descriptor = device->DeviceDescriptor();
  descriptor[offsetof(USB_DEVICE_DESCRIPTOR, iManufacturer)] = 0;
  device->SetDeviceDescriptor(descriptor);
  ASSERT_EQ(transport->Open(&kDriverAltSettingPlan), STATUS_SUCCESS);
  EXPECT_EQ(std::u16string(transport->ManufacturerString()), u"");
  EXPECT_EQ(std::u16string(transport->ProductString()), u"Tarvix");
  EXPECT_EQ(transport->DeviceDescriptor()->idVendor, hw::kProductVendorId);
  EXPECT_EQ(transport->DeviceDescriptor()->bcdDevice, hw::kProductFirmwareVersion);
}

TEST_F(TransportTest, RefusedBusInterfaceMeansFullSpeed) {
  Boot(hw::UsbSpeed::High, true);
  ASSERT_EQ(transport->Open(&kDriverAltSettingPlan), STATUS_SUCCESS);
  EXPECT_FALSE(transport->IsHighSpeed());
  UsbStream* input = transport->FindInputStream();
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->bytesPerFrame, input->MaxPacketSize());
}

TEST_F(TransportTest, HungControlRequestTimesOutCancelledAndWaitedFor) {
  Boot();
  ASSERT_EQ(transport->Open(&kDriverAltSettingPlan), STATUS_SUCCESS);
  device->Faults().HangControlRequests(1);
  NTSTATUS status = STATUS_PENDING;
  ULONG rate = 96000;
  const sim::Ticks start = sim::Now();
  RunStepping([&] { status = transport->InterfaceCurRequest(kSamplingFrequency, kClockSource, &rate, sizeof rate, TRUE); });
  EXPECT_EQ(status, STATUS_IO_TIMEOUT);
  EXPECT_GE(sim::Now() - start, 2500 * sim::kTicksPerMillisecond);
  EXPECT_EQ(device->SampleRate(), 48000u) << "it never reached the device";
  EXPECT_EQ(kernel::PoolUsageOfTag(kIrpTag).blocks, 0u) << "the IRP came back and was freed";
  EXPECT_EQ(transport->InterfaceCurRequest(kSamplingFrequency, kClockSource, &rate, sizeof rate, TRUE), STATUS_SUCCESS);
  EXPECT_EQ(device->SampleRate(), 96000u);
}

// ---------------------------------------------------------------------------------------------------------
// Streaming

// The ring primes for one turn (capture dropped, output silent), then runs: capture of every frame in order
// with the device's samples contiguous, render requests for the same frames, the device's playback never
// starved or flooded.
TEST_F(TransportTest, PrimingAndSteadyState) {
  for (hw::UsbSpeed speed : {hw::UsbSpeed::Full, hw::UsbSpeed::High}) {
    SCOPED_TRACE(SpeedName(speed));
    Boot(speed);
    device->GenerateRamp();
    const ULONG first = StartAt(48000);
    EXPECT_EQ(transport->SlotCount(), 10u);
    Run(200);
    const auto captures = engine->Captures();
    ASSERT_GT(captures.size(), 150u);
    EXPECT_EQ(captures.front().startFrame, first + transport->SlotCount());
    ULONGLONG total = 0;
    for (size_t i = 0; i < captures.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& c = captures[i];
      EXPECT_EQ(c.samples, 48u);
      EXPECT_EQ(c.outputSamples, 48u);
      EXPECT_EQ(c.flags, 0u);
      EXPECT_EQ(c.peakDelay, 3);
      ASSERT_EQ(c.left.size(), c.samples);
      total += c.samples;
      // Ramp frames follow each other within a transfer and across transfers (channel 0 counts by 2).
      for (size_t k = 1; k < c.left.size(); ++k) ASSERT_EQ(c.left[k] - c.left[k - 1], 2 << 8);
      if (i > 0) {
        ASSERT_EQ(c.startFrame, captures[i - 1].startFrame + 1);
        ASSERT_EQ(c.left.front() - captures[i - 1].left.back(), 2 << 8);
      }
    }
    EXPECT_EQ(transport->TotalSamples(), total);
    const auto fills = engine->Fills();
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(fills.front().startFrame, first + transport->SlotCount());
    for (size_t i = 1; i < fills.size(); ++i) ASSERT_EQ(fills[i].startFrame, fills[i - 1].startFrame + 1);
    EXPECT_GT(engine->Dones(), 0u);
    const hw::PlaybackStats playback = device->Playback();
    EXPECT_GT(playback.framesPlayed, 0u);
    EXPECT_EQ(playback.underruns, 0u);
    EXPECT_EQ(playback.overflows, 0u);
    EXPECT_EQ(engine->Failures(), 0);
    Shutdown();
  }
}

// Steady streaming allocates nothing: the master resubmits its IRPs and followers are recycled per slot.
TEST_F(TransportTest, SteadyStateAllocatesNothing) {
  Boot();
  StartAt(96000);
  Run(40);
  const ULONGLONG before = kernel::PoolAllocationCount();
  Run(100);
  EXPECT_EQ(kernel::PoolAllocationCount(), before);
  EXPECT_EQ(engine->Failures(), 0);
}

// Output packet sizes per rate: whole samples per frame with the remainder spread as the device's own clock
// spreads it (the output replays the input's packet sizes).
TEST_F(TransportTest, PacketSizesPerRate) {
  struct Row {
    hw::UsbSpeed speed;
    ULONG rate;
    ULONG small;       // samples of most frames
    ULONG largeEvery;  // one frame in this many carries one more (0: never)
  };
  const Row rows[] = {
      {hw::UsbSpeed::Full, 48000, 48, 0},  {hw::UsbSpeed::Full, 88200, 88, 5}, {hw::UsbSpeed::Full, 44100, 44, 10},
      {hw::UsbSpeed::High, 96000, 96, 0},  {hw::UsbSpeed::High, 44100, 44, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.rate << " Hz at " << SpeedName(row.speed));
    Boot(row.speed);
    StartAt(row.rate);
    Run(120);
    const auto fills = engine->Fills();
    ASSERT_GE(fills.size(), 100u);
    ULONG large = 0;
    for (size_t i = 0; i < 100; ++i) {
      ASSERT_TRUE(fills[i].samples == row.small || fills[i].samples == row.small + 1) << fills[i].samples;
      large += fills[i].samples == row.small + 1;
    }
    EXPECT_EQ(large, row.largeEvery == 0 ? 0 : 100 / row.largeEvery);
    Shutdown();
  }
}

// At high speed a received packet further than 2 samples from the base is a glitch: the output sends the
// base instead. The device's clock jumps by 80 % for one frame (9 or 10 samples a microframe at 44.1 kHz,
// base 5), too short to move the measured rate.
TEST_F(TransportTest, HighSpeedGlitchesAreClampedToTheBase) {
  Boot();
  StartAt(44100);
  Run(50);
  device->SetDriftPpm(800000);
  Run(1);
  device->SetDriftPpm(0);
  Run(30);
  const auto fills = engine->Fills();
  ASSERT_GT(fills.size(), 60u);
  size_t clamped = 0;
  for (const auto& fill : fills) {
    EXPECT_LE(fill.samples, 45u);
    clamped += fill.samples == 8 * 5;
  }
  EXPECT_GE(clamped, 1u);
  EXPECT_EQ(engine->Failures(), 0);
}

// A packet the device never delivered becomes silence of the expected length, and the capture says so.
TEST_F(TransportTest, MissingInputPacketsBecomeSilence) {
  using Fault = hw::EmulatedInterface::InPacketFault;
  for (Fault fault : {Fault::Empty, Fault::Crc}) {
    for (hw::UsbSpeed speed : {hw::UsbSpeed::Full, hw::UsbSpeed::High}) {
      SCOPED_TRACE(testing::Message() << (fault == Fault::Empty ? "empty" : "damaged") << " at " << SpeedName(speed));
      Boot(speed);
      device->GenerateRamp();
      StartAt(48000);
      Run(50);
      device->InjectInPacketFault(fault, 1);
      Run(50);
      size_t flagged = 0;
      for (const auto& c : engine->Captures()) {
        EXPECT_EQ(c.samples, 48u);
        if (c.flags == 0) continue;
        ++flagged;
        EXPECT_EQ(c.flags, kCaptureInputError);
        // One packet's frames are silent: the whole frame at full speed, 6 of 48 at high speed.
        EXPECT_EQ(std::count(c.left.begin(), c.left.end(), 0), speed == hw::UsbSpeed::High ? 6 : 48);
      }
      EXPECT_EQ(flagged, 1u);
      // The output keeps its rate through the gap.
      for (const auto& fill : engine->Fills()) EXPECT_EQ(fill.samples, 48u);
      EXPECT_EQ(engine->Failures(), 0);
      Shutdown();
    }
  }
}

// A long burst of lost input packets at high speed (1000 packets, 125 ms) is silence to the capture, but
// not a slower device: the measured rate stays, the output keeps its packet sizes through and after it, and
// the stream goes on without a restart.
TEST_F(TransportTest, ABurstOfLostInputPacketsLeavesTheRateAndTheOutput) {
  Boot(hw::UsbSpeed::High);
  StartAt(48000);
  Run(200);
  ASSERT_EQ(transport->EffectiveRate(), 48000u);
  device->InjectInPacketFault(hw::EmulatedInterface::InPacketFault::Crc, 1000);
  Run(300);
  EXPECT_EQ(transport->EffectiveRate(), 48000u);
  for (const auto& fill : engine->Fills()) EXPECT_EQ(fill.samples, 48u);
  size_t flagged = 0;
  for (const auto& c : engine->Captures()) flagged += c.flags != 0;
  EXPECT_GE(flagged, 125u) << "each frame of the burst says so";
  EXPECT_TRUE(transport->IsStreaming());
  EXPECT_EQ(engine->Failures(), 0);
  Shutdown();
}

// Lost input packets cost their own frames and nothing after them, at the rates whose packets alternate in
// size: the capture gets as many frames of silence as the device sent in them, and the output as many
// frames as it sends without the loss (it replays the input's sizes), so the stream runs on exactly as the
// same stream does without it. Compared with that stream: every capture outside the loss is the same,
// sample for sample, the captures that the loss touched hold as many frames in all, and the output sends
// as many. (Within the loss a device's larger packet may be placed one packet off.) A clock off by 300 ppm
// needs the seconds it takes to measure it; at the nominal rate the first hundred milliseconds do.
TEST_F(TransportTest, LostInputPacketsCostOnlyTheirOwnFrames) {
  struct Row {
    hw::UsbSpeed speed;
    ULONG rate;
    int32_t driftPpm;
    ULONG framesBefore;
  };
  const Row rows[] = {
      {hw::UsbSpeed::High, 44100, 0, 100},     {hw::UsbSpeed::High, 88200, 0, 100},
      {hw::UsbSpeed::Full, 44100, 0, 100},     {hw::UsbSpeed::Full, 88200, 0, 100},
      {hw::UsbSpeed::High, 44100, 300, 4000},  {hw::UsbSpeed::High, 88200, -300, 4000},
      {hw::UsbSpeed::Full, 44100, -300, 4000},
  };
  struct Stream {
    std::vector<EngineCallbackRecorder::Capture> captures;
    ULONGLONG sent = 0;
  };
  auto stream = [&](const Row& row, uint32_t lost) {
    Boot(row.speed);
    device->GenerateRamp();
    device->SetDriftPpm(row.driftPpm);
    StartAt(row.rate);
    Run(row.framesBefore);
    if (lost != 0) device->InjectInPacketFault(hw::EmulatedInterface::InPacketFault::Empty, lost);
    Run(500);
    Stream result{engine->Captures()};
    for (const auto& fill : engine->Fills()) result.sent += fill.samples;
    EXPECT_EQ(engine->Failures(), 0);
    Shutdown();
    return result;
  };
  for (const Row& row : rows) {
    const Stream whole = stream(row, 0);
    for (uint32_t lost : {1u, 16u, 400u}) {
      SCOPED_TRACE(testing::Message() << row.rate << " Hz at " << SpeedName(row.speed) << ", " << row.driftPpm
                                      << " ppm: " << lost << " packets lost");
      const Stream broken = stream(row, lost);
      ASSERT_EQ(broken.captures.size(), whole.captures.size());
      EXPECT_EQ(broken.sent, whole.sent);
      ULONGLONG touched = 0, touchedWhole = 0, silent = 0;
      for (size_t i = 0; i < whole.captures.size(); ++i) {
        const auto& was = whole.captures[i];
        const auto& is = broken.captures[i];
        if (is.flags == 0) {
          ASSERT_EQ(is.left, was.left) << "capture " << i;
          continue;
        }
        EXPECT_EQ(is.flags, kCaptureInputError);
        touched += is.samples;
        touchedWhole += was.samples;
        silent += std::count(is.left.begin(), is.left.end(), 0);
      }
      EXPECT_EQ(touched, touchedWhole);
      const double perPacket = double(row.rate) / (row.speed == hw::UsbSpeed::High ? 8000 : 1000);
      EXPECT_GE(silent, ULONGLONG(std::floor(lost * perPacket * 0.999)));
      EXPECT_LE(silent, ULONGLONG(std::ceil(lost * perPacket * 1.001)));
    }
  }
}

// Lost input packets cost their own frames, whether the link loses them in a burst or here and there, at a
// device clock on its nominal rate, off it as far as a crystal goes, or further off than a quarter sample a
// packet where the endpoints still carry it (full speed: 44.1 kHz 0.8 % and 2.5 % off, 96 kHz 0.4 % off):
// the capture gets, and the output sends, as many frames as in the same stream without the losses. A burst
// comes once a clock off the nominal rate is measured (shortly after the start at the nominal rate) and
// costs not a frame. Scattered losses (about one packet in ten) begin shortly after the start, while such a
// clock is still being measured: a lost packet where the device's clock then passes a whole sample may take
// a sample more or fewer than the device sent, so over 8 s the totals may differ by a few frames, where the
// follower's measurement thrown off by the losses made hundreds or thousands. A clock further off than a
// quarter sample a packet is measured over its first second, and packets lost before that may cost a frame
// each, either way: a few dozen in all, and none after.
TEST_F(TransportTest, LostInputPacketsCostTheirOwnFramesAtAnyClock) {
  struct Clock {
    hw::UsbSpeed speed;
    ULONG rate;
    int32_t driftPpm;
  };
  std::vector<Clock> clocks;
  for (hw::UsbSpeed speed : {hw::UsbSpeed::High, hw::UsbSpeed::Full}) {
    for (ULONG rate : {44100u, 48000u, 88200u, 96000u}) {
      for (int32_t ppm : {0, 100, -100, 300, -300}) clocks.push_back({speed, rate, ppm});
    }
  }
  for (int32_t ppm : {8000, -8000, 25000}) clocks.push_back({hw::UsbSpeed::Full, 44100, ppm});
  for (int32_t ppm : {4000, -4000}) clocks.push_back({hw::UsbSpeed::Full, 96000, ppm});
  constexpr ULONG kFrames = 8000;
  constexpr LONGLONG kFewFrames = 16;
  constexpr LONGLONG kFewDozenFrames = 64;
  // The samples of each capture and of each output transfer, in order.
  struct Stream {
    std::vector<ULONG> captured;
    std::vector<ULONG> sent;
  };
  enum class Loss { None, Burst, Scattered };
  auto stream = [&](const Clock& clock, Loss loss) {
    Boot(clock.speed);
    device->SetDriftPpm(clock.driftPpm);
    StartAt(clock.rate);
    const ULONG before = loss == Loss::Burst && clock.driftPpm != 0 ? 4000 : 100;
    Run(before);
    if (loss == Loss::Burst) device->InjectInPacketFault(hw::EmulatedInterface::InPacketFault::Empty, 16);
    if (loss == Loss::Scattered) {
      device->InjectScatteredInPacketFaults(hw::EmulatedInterface::InPacketFault::Empty, 10, clock.rate + clock.driftPpm);
    }
    Run(loss == Loss::Burst ? 500 : kFrames - before);
    Stream result;
    for (const auto& capture : engine->Captures()) result.captured.push_back(capture.samples);
    for (const auto& fill : engine->Fills()) result.sent.push_back(fill.samples);
    EXPECT_EQ(engine->Failures(), 0);
    if (loss != Loss::None) {
      EXPECT_GT(device->Capture().emptyPackets, 0u);
    }
    Shutdown();
    return result;
  };
  // Frames in the stream with losses less those in as many transfers of the stream without.
  const auto difference = [](const std::vector<ULONG>& lossy, const std::vector<ULONG>& whole) {
    EXPECT_LE(lossy.size(), whole.size());
    LONGLONG frames = 0;
    for (size_t i = 0; i < lossy.size() && i < whole.size(); ++i) frames += LONGLONG(lossy[i]) - LONGLONG(whole[i]);
    return frames;
  };
  for (const Clock& clock : clocks) {
    const Stream whole = stream(clock, Loss::None);
    for (Loss loss : {Loss::Burst, Loss::Scattered}) {
      SCOPED_TRACE(testing::Message() << clock.rate << " Hz at " << SpeedName(clock.speed) << ", " << clock.driftPpm
                                      << " ppm, " << (loss == Loss::Burst ? "a burst" : "scattered losses"));
      const Stream lossy = stream(clock, loss);
      const LONGLONG captured = difference(lossy.captured, whole.captured);
      const LONGLONG sent = difference(lossy.sent, whole.sent);
      const LONGLONG allowed = loss == Loss::Burst                               ? 0
                               : clock.driftPpm > 1000 || clock.driftPpm < -1000 ? kFewDozenFrames
                                                                                 : kFewFrames;
      EXPECT_LE(std::abs(captured), allowed) << "captured " << captured;
      EXPECT_LE(std::abs(sent), allowed) << "sent " << sent;
    }
  }
}

// Each way the ring can lose its schedule stops streaming and asks the engine for a restart exactly once.
TEST_F(TransportTest, ScheduleFailuresReportOnce) {
  struct Row {
    const char* what;
    std::function<void(hw::BusFaults&)> arm;
  };
  const Row rows[] = {
      // The ring is 10 frames deep: completions 8 frames late leave the slot's next transfer less than 2
      // frames ahead of the bus (7 frames late still streams, LateStartShiftsTheRingOnce).
      {"late ring", [](hw::BusFaults& f) { f.SetCompletionLatency(8); }},
      {"bad start frame", [](hw::BusFaults& f) { f.RejectStartFrame(1); }},
      {"completed inside its submission", [](hw::BusFaults& f) { f.CompleteInsideSubmit(1); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Boot();
    StartAt(48000);
    Run(30);
    ASSERT_TRUE(transport->IsStreaming());
    row.arm(device->Faults());
    Run(60);
    EXPECT_FALSE(transport->IsStreaming());
    EXPECT_EQ(engine->Failures(), 1);
    device->Faults().Clear();
    Run(20);
    EXPECT_EQ(engine->Failures(), 1);
    Shutdown();
  }
}

// The device's clock against the room in the endpoints' packets, which must hold a frame more than the
// clock's whole frames a microframe: 300 ppm fast or slow over 56-byte packets (7 stereo frames at 48 kHz)
// streams with nothing cut or missing on the device; a clock too fast for a 56-byte packet on either side
// stops the ring and asks for a restart once, rather than losing what the packets cannot hold (the device
// cuts its input packets, or the output falls behind the device's clock).
TEST_F(TransportTest, AClockTooFastForTheEndpointsPacketsStopsTheRing) {
  constexpr unsigned kOutput = 1, kInput = 2;
  struct Row {
    const char* what;
    unsigned endpoints;  // cut to 56 bytes
    int32_t ppm;
    bool stops;
  };
  const Row rows[] = {
      {"both of 56 bytes, 300 ppm fast", kOutput | kInput, 300, false},
      {"both of 56 bytes, 300 ppm slow", kOutput | kInput, -300, false},
      {"output of 56 bytes, 20 % fast", kOutput, 200000, true},
      {"input of 56 bytes, 20 % fast", kInput, 200000, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Boot();
    Bytes configuration = ProductConfiguration();
    for (size_t nth : {size_t{0}, size_t{1}}) {
      if ((row.endpoints & (nth == 0 ? kOutput : kInput)) == 0) continue;
      const size_t at = hw::DescriptorEditor::Find(configuration, USB_ENDPOINT_DESCRIPTOR_TYPE, -1, nth);
      ASSERT_NE(at, hw::DescriptorEditor::kNotFound);
      configuration[at + offsetof(USB_ENDPOINT_DESCRIPTOR, wMaxPacketSize)] = 7 * kStereoFrameBytes;
      configuration[at + offsetof(USB_ENDPOINT_DESCRIPTOR, wMaxPacketSize) + 1] = 0;
    }
    device->SetConfigurations({configuration});
    device->SetDriftPpm(row.ppm);
    StartAt(48000);
    Run(300);
    EXPECT_EQ(transport->IsStreaming(), !row.stops);
    EXPECT_EQ(engine->Failures(), row.stops ? 1 : 0);
    // The clock that stopped the ring is kept for the rate when the rate is set again, which forgets what
    // the packets measured.
    transport->SetSampleRate(44100);
    transport->SetSampleRate(48000);
    EXPECT_EQ(transport->DeviceClock(48000) > 48000u * 11 / 10, row.stops);
    EXPECT_EQ(transport->DeviceClock(44100), 44100u);
    if (!row.stops) {
      EXPECT_EQ(device->Capture().framesClipped, 0u);
      EXPECT_EQ(device->Playback().underruns, 0u);
      EXPECT_EQ(device->Playback().overflows, 0u);
    }
    Shutdown();
  }
}

// A late first completion shifts the ring once by its lateness plus a ring turn; that lag does not count as
// a peak during the warm-up.
TEST_F(TransportTest, LateStartShiftsTheRingOnce) {
  Boot();
  device->Faults().SetCompletionLatency(7);
  const ULONG first = StartAt(48000);
  Run(100);
  const auto captures = engine->Captures();
  ASSERT_FALSE(captures.empty());
  // The first completion came 8 frames after its frame: the ring moves by 8 + 10 - 1 frames.
  EXPECT_EQ(captures.front().startFrame, first + 10 + 17);
  for (const auto& c : captures) EXPECT_EQ(c.peakDelay, 3);
  EXPECT_TRUE(transport->IsStreaming());
  EXPECT_EQ(engine->Failures(), 0);
}

// The peak follows the measured lag only once the warm-up after a start is over. (That it falls back when
// a window of 300000 frames ends without a new peak is PeakDelayTest's.)
TEST_F(TransportTest, PeakDelayRisesAfterTheWarmUp) {
  Boot(hw::UsbSpeed::Full);
  // Every completion 4 frames late: a lag of 5 frames.
  device->Faults().SetCompletionLatency(4);
  StartAt(48000);
  Run(PeakDelay::kWarmUpFrames + 100);
  const auto captures = engine->Captures();
  ASSERT_GT(captures.size(), static_cast<size_t>(PeakDelay::kWarmUpFrames));
  for (LONG i = 0; i < PeakDelay::kWarmUpFrames - 1; ++i) ASSERT_EQ(captures[i].peakDelay, 3) << i;
  EXPECT_EQ(captures[PeakDelay::kWarmUpFrames - 1].peakDelay, 5);
  EXPECT_EQ(transport->GetPeakDelay(), 5);
  EXPECT_EQ(engine->Failures(), 0);
}

TEST_F(TransportTest, SlotCountFollowsPeakDelay) {
  struct Row {
    LONG peak;
    ULONG slots;
  };
  // A damaged saved value (negative) counts as 0.
  for (const Row& row : {Row{3, 10}, Row{20, 15}, Row{1, 8}, Row{-20, 7}}) {
    SCOPED_TRACE(row.peak);
    Boot();
    transport->SetPeakDelay(row.peak);
    const ULONG first = StartAt(48000);
    EXPECT_EQ(transport->SlotCount(), row.slots);
    Run(40);
    const auto captures = engine->Captures();
    ASSERT_FALSE(captures.empty());
    EXPECT_EQ(captures.front().startFrame, first + row.slots);
    Shutdown();
  }
}

// Control requests while the ring runs at high speed wait for a master completion and go through, each
// within a frame or two of it rather than after the wait's 15 ms limit; the alternate settings cannot
// change under the streams.
TEST_F(TransportTest, ControlRequestWhileStreaming) {
  Boot();
  StartAt(48000);
  Run(20);
  for (int request = 0; request < 3; ++request) {
    ULONG rate = 0;
    NTSTATUS status = STATUS_PENDING;
    const int frames = RunStepping(
        [&] { status = transport->InterfaceCurRequest(kSamplingFrequency, kClockSource, &rate, sizeof rate, FALSE); });
    EXPECT_EQ(status, STATUS_SUCCESS);
    EXPECT_EQ(rate, 48000u);
    EXPECT_LE(frames, 3) << "request " << request;
  }
  ULONG in = 0, out = 0;
  EXPECT_EQ(transport->PrepareStreams(&kDriverAltSettingPlan, &in, &out), STATUS_UNSUCCESSFUL);
  Run(20);
  EXPECT_TRUE(transport->IsStreaming());
  EXPECT_EQ(engine->Failures(), 0);
}

// Unplugged while streaming: every transfer ends with a device-gone status, streaming stops without a
// restart request, and the stop finishes without its 5 s wait.
TEST_F(TransportTest, UnplugStopsWithoutTheDrainWait) {
  Boot();
  StartAt(48000);
  Run(30);
  bus->Unplug();
  Run(2);
  EXPECT_FALSE(transport->IsStreaming());
  std::atomic<bool> stopped{false};
  {
    sim::MachineThread stopper("stop", [&] {
      transport->StopStreams();
      stopped = true;
    });
    kernel::Drain();
    EXPECT_TRUE(stopped.load()) << "the stop waited for transfers that had all ended";
    if (!stopped) sim::AdvanceClock(6 * sim::kTicksPerSecond);
  }
  EXPECT_EQ(engine->Failures(), 0);
}

// Without an input stream the output is the master: its completions move the position and drive the capture
// callback without a buffer.
TEST_F(TransportTest, OutputOnlyDeviceRunsOnItsOutput) {
  Boot();
  ASSERT_TRUE(device->LoadConfigurationFile(DescriptorFile("capture-a.config.bin")));
  StartAt(48000);
  Run(60);
  const auto captures = engine->Captures();
  ASSERT_GT(captures.size(), 30u);
  for (const auto& c : captures) {
    EXPECT_FALSE(c.hasBuffer);
    EXPECT_EQ(c.samples, 48u);
  }
  EXPECT_GT(engine->Dones(), 0u);
  EXPECT_EQ(transport->TotalSamples(), 48u * captures.size());
}

// The engine restarts a ring that failed by itself; whatever that ring still held is drained and freed
// (the fixture's pool check), and the new ring runs.
TEST_F(TransportTest, StartsAgainAfterAFailure) {
  Boot();
  StartAt(48000);
  Run(30);
  device->Faults().RejectStartFrame(1);
  Run(5);
  ASSERT_EQ(engine->Failures(), 1);
  NTSTATUS status = STATUS_PENDING;
  RunStepping([&] { status = transport->StartStreams(); });
  EXPECT_EQ(status, STATUS_SUCCESS);
  const size_t before = engine->Captures().size();
  Run(40);
  EXPECT_GT(engine->Captures().size(), before + 20);
  EXPECT_EQ(engine->Failures(), 1);
}

// A start held up between reading the bus's frame and submitting its ring (the machine busy elsewhere)
// finds the bus past the ring's first frames: it says so, the start made again runs from where the bus is,
// and the engine hears of no failure. A device that refuses a ring submitted in time fails the start as
// before, and does not say it was overtaken.
TEST_F(TransportTest, AStartTheBusOvertookSaysSoAndTheNextRunsFromTheFrameTheBusReached) {
  struct Row {
    const char* what;
    std::function<void(hw::BusFaults&)> arm;
    BOOLEAN overtaken;
    NTSTATUS status;
  };
  const Row rows[] = {
      // Past the first transfer's frame (8 ahead) and the frame of its next flight (a ring of 10 later).
      {"held up for 20 frames", [](hw::BusFaults& f) { f.HoldSubmitter(20); }, TRUE, STATUS_SUCCESS},
      // Not past the first transfer's frame: the first start runs.
      {"held up for 5 frames", [](hw::BusFaults& f) { f.HoldSubmitter(5); }, FALSE, STATUS_SUCCESS},
      {"every start frame refused", [](hw::BusFaults& f) { f.RejectStartFrame(hw::BusFaults::kUntilCleared); }, FALSE,
       STATUS_UNSUCCESSFUL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Boot();
    OpenAt(48000);
    row.arm(device->Faults());
    NTSTATUS status = STATUS_PENDING;
    BOOLEAN overtaken = FALSE;
    RunStepping([&] { status = transport->StartStreams(&overtaken); });
    EXPECT_EQ(overtaken, row.overtaken);
    EXPECT_EQ(status, row.overtaken ? STATUS_UNSUCCESSFUL : row.status);
    if (overtaken) RunStepping([&] { status = transport->StartStreams(&overtaken); });
    EXPECT_EQ(status, row.status);
    EXPECT_FALSE(overtaken);
    device->Faults().Clear();
    const size_t before = engine->Captures().size();
    Run(40);
    EXPECT_EQ(transport->IsStreaming(), row.status == STATUS_SUCCESS);
    if (row.status == STATUS_SUCCESS) {
      EXPECT_GT(engine->Captures().size(), before + 20);
    }
    EXPECT_EQ(engine->Failures(), 0);
    Shutdown();
  }
}

TEST_F(TransportTest, StartsAgainAfterAStop) {
  Boot();
  StartAt(48000);
  Run(30);
  RunStepping([&] { transport->StopStreams(); });
  const size_t before = engine->Captures().size();
  EXPECT_EQ(transport->StartStreams(), STATUS_SUCCESS);
  Run(40);
  EXPECT_GT(engine->Captures().size(), before + 20);
  EXPECT_EQ(engine->Failures(), 0);
}

// ---------------------------------------------------------------------------------------------------------
// MIDI pipes

// What the MIDI input pipe delivered, one entry per callback.
class MidiInputRecorder {
 public:
  static VOID Deliver(PVOID context, const UCHAR* data, ULONG length) {
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    auto* self = static_cast<MidiInputRecorder*>(context);
    std::lock_guard lock(self->mutex_);
    self->deliveries_.emplace_back(data, data + length);
  }
  std::vector<Bytes> Take() {
    std::lock_guard lock(mutex_);
    return std::move(deliveries_);
  }

 private:
  std::mutex mutex_;
  std::vector<Bytes> deliveries_;
};

class MidiPipesTest : public TransportTest {
 protected:
  // The product with a two-cable MIDI function, opened, its MIDI pipes running.
  void BootWithMidi(hw::UsbSpeed speed) {
    Boot(speed, false, 2);
    ASSERT_EQ(transport->Open(&kDriverAltSettingPlan), STATUS_SUCCESS);
    transport->SetMidiInputCallback(MidiInputRecorder::Deliver, &input);
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    RunStepping([&] { status = transport->StartMidiPipes(); });
    ASSERT_EQ(status, STATUS_SUCCESS);
    ASSERT_TRUE(transport->MidiPipesRunning());
  }
  // The MIDI tick's calls, at DISPATCH_LEVEL as it makes them.
  NTSTATUS QueueOut(std::array<UCHAR, 4> packet, ULONG cable) {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    const NTSTATUS status = transport->QueueMidiOutPacket(packet.data(), cable);
    KeLowerIrql(old);
    return status;
  }
  void Flush() {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    EXPECT_EQ(transport->FlushMidiOut(), STATUS_SUCCESS);
    KeLowerIrql(old);
  }
  void TearDown() override {
    if (transport != nullptr) RunStepping([&] { transport->StopMidiPipes(); });
    TransportTest::TearDown();
  }

  MidiInputRecorder input;
};

// Full speed (64-byte packets): the 16th event packet fills a transfer, which goes at once; the 17th
// starts the next, which waits for the flush. The cable goes in the upper half of byte 0, in order.
TEST_F(MidiPipesTest, OutputBatchesIntoTransfersOfThePacketSize) {
  BootWithMidi(hw::UsbSpeed::Full);
  for (UCHAR i = 0; i < 16; ++i) ASSERT_EQ(QueueOut({0x09, 0x90, i, 0x40}, i % 2), STATUS_SUCCESS);
  Run(3);
  EXPECT_EQ(device->TakeMidiOutputLengths(), (std::vector<uint32_t>{64}));
  ASSERT_EQ(QueueOut({0x08, 0x80, 0x10, 0x00}, 1), STATUS_SUCCESS);
  Run(3);
  EXPECT_TRUE(device->TakeMidiOutputLengths().empty()) << "a partial transfer waits for the flush";
  Flush();
  Flush();  // nothing pending: nothing sent
  Run(3);
  EXPECT_EQ(device->TakeMidiOutputLengths(), (std::vector<uint32_t>{4}));
  const std::vector<hw::MidiPacket> received = device->TakeMidiOutput();
  ASSERT_EQ(received.size(), 17u);
  for (UCHAR i = 0; i < 16; ++i) EXPECT_EQ(received[i], (hw::MidiPacket{UCHAR((i % 2) << 4 | 0x09), 0x90, i, 0x40}));
  EXPECT_EQ(received[16], (hw::MidiPacket{0x18, 0x80, 0x10, 0x00}));
}

// Input keeps two reads in flight: what the device sends in one bulk packet arrives in one delivery, and
// later packets keep arriving. Looped back, output comes home.
TEST_F(MidiPipesTest, InputArrivesAsTheDeviceSendsIt) {
  BootWithMidi(hw::UsbSpeed::High);
  device->QueueMidiInput({0x09, 0x90, 0x3C, 0x40});
  device->QueueMidiInput({0x19, 0x90, 0x3E, 0x40});
  Run(2);
  std::vector<Bytes> deliveries = input.Take();
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0], (Bytes{0x09, 0x90, 0x3C, 0x40, 0x19, 0x90, 0x3E, 0x40}));

  device->SetMidiLoopback(true);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(QueueOut({0x0F, 0xF8, 0, 0}, 0), STATUS_SUCCESS);
    Flush();
    Run(2);
    deliveries = input.Take();
    ASSERT_EQ(deliveries.size(), 1u) << "round " << round;
    EXPECT_EQ(deliveries[0], (Bytes{0x0F, 0xF8, 0, 0}));
  }
}

// A new alternate setting rebuilds the stream records and reselects the MIDI interface: the pipes stop
// around it and run again after, on the new records, and a packet taken before it goes with the next flush
// after it; once stopped, output is refused.
TEST_F(MidiPipesTest, AlternateSettingChangeKeepsThePipesRunning) {
  BootWithMidi(hw::UsbSpeed::High);
  ASSERT_EQ(QueueOut({0x09, 0x90, 0x3F, 0x40}, 0), STATUS_SUCCESS);
  RunStepping([&] { transport->SelectAlternateSetting(hw::kPlaybackInterface, 0); });
  EXPECT_TRUE(transport->MidiPipesRunning());
  device->QueueMidiInput({0x09, 0x90, 0x3C, 0x40});
  ASSERT_EQ(QueueOut({0x09, 0x90, 0x40, 0x40}, 0), STATUS_SUCCESS);
  Flush();
  Run(2);
  EXPECT_EQ(input.Take().size(), 1u);
  EXPECT_EQ(device->TakeMidiOutput(),
            (std::vector<hw::MidiPacket>{{0x09, 0x90, 0x3F, 0x40}, {0x09, 0x90, 0x40, 0x40}}));

  RunStepping([&] { transport->StopMidiPipes(); });
  EXPECT_FALSE(transport->MidiPipesRunning());
  EXPECT_EQ(QueueOut({0x09, 0x90, 0x40, 0x40}, 0), STATUS_UNSUCCESSFUL);
  device->QueueMidiInput({0x09, 0x90, 0x3C, 0x40});
  Run(2);
  EXPECT_TRUE(input.Take().empty());
}

// A system-exclusive message whose head waits in a transfer while the pipes pause is given up (its sender
// left): the 0xF7 that ends it on the device goes in that transfer right after the head, before the room
// the next tick is promised, and so before anything newer on its cable.
TEST_F(MidiPipesTest, AnEndOwedWhileTheHeadWaitsForThePipesFollowsTheHead) {
  BootWithMidi(hw::UsbSpeed::Full);
  ASSERT_EQ(QueueOut({0x04, 0xF0, 0x01, 0x02}, 0), STATUS_SUCCESS);
  RunStepping([&] { transport->StopMidiPipes(); });
  transport->GiveUpMidiOut(1);
  EXPECT_EQ(transport->SettleMidiOut(), 1u);
  RunStepping([&] { ASSERT_EQ(transport->StartMidiPipes(), STATUS_SUCCESS); });
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  ULONG room = 0;
  EXPECT_EQ(transport->MidiOutRoom(&room), STATUS_SUCCESS);
  KeLowerIrql(old);
  EXPECT_EQ(room, 14u) << "16 packets, less the head and the end";
  ASSERT_EQ(QueueOut({0x09, 0x90, 0x3C, 0x40}, 0), STATUS_SUCCESS);
  Flush();
  Run(2);
  EXPECT_EQ(device->TakeMidiOutput(),
            (std::vector<hw::MidiPacket>{{0x04, 0xF0, 0x01, 0x02}, {0x05, 0xF7, 0, 0}, {0x09, 0x90, 0x3C, 0x40}}));
}

// Unplugged: the reading transfers end with the device gone and retire, so the stop does not hang, and
// an output transfer that fails is freed by its completion (the fixture checks the pool).
TEST_F(MidiPipesTest, UnplugRetiresTheReads) {
  BootWithMidi(hw::UsbSpeed::High);
  bus->Unplug();
  Run(2);
  QueueOut({0x09, 0x90, 0x40, 0x40}, 0);
  Flush();
  Run(2);
  RunStepping([&] { transport->StopMidiPipes(); });
  EXPECT_FALSE(transport->MidiPipesRunning());
}

}  // namespace
