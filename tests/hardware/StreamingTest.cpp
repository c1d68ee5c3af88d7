#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>
#include <hardware/ConfigurationLayout.h>
#include <hardware/DelayLine.h>
#include <hardware/DescriptorBuilder.h>
#include <hardware/EmulatedInterface.h>
#include <hardware/PlaybackFifo.h>
#include <hardware/SampleWire.h>
#include <hardware/SignalGenerator.h>

#include "ToyHost.h"

namespace {

using hw::EmulatedInterface;
using hw::InterfaceOptions;
using hw::UsbSpeed;
using hwtest::ToyHost;

constexpr uint32_t kFrameBytes = 8;  // 2 channels x 4-byte subslots

std::unique_ptr<EmulatedInterface> Device(UsbSpeed speed) {
  InterfaceOptions options;
  options.speed = speed;
  return std::make_unique<EmulatedInterface>(options);
}

// Frames per capture packet over `intervals` intervals.
std::vector<uint32_t> CaptureSizes(ToyHost& host, size_t intervals) {
  std::vector<uint32_t> sizes;
  for (size_t i = 0; i < intervals; ++i) {
    const std::vector<uint8_t> packet = host.Interval(nullptr);
    EXPECT_EQ(packet.size() % kFrameBytes, 0u);
    sizes.push_back(static_cast<uint32_t>(packet.size() / kFrameBytes));
  }
  return sizes;
}

// Frames per (micro)frame at each rate and speed, from the device's own clock: per 10 ms the exact
// rate / 100, spread by the remainder.
TEST(Pacing, PacketSizesPerRateAtBothSpeeds) {
  struct Row {
    UsbSpeed speed;
    uint32_t rate;
    uint32_t low, high;            // the two sizes in use
    std::vector<uint32_t> opening;  // the first packets
  };
  const Row rows[] = {
      // 44100 / 1000 = 44.1: nine 44s, then a 45.
      {UsbSpeed::Full, 44100, 44, 45, {44, 44, 44, 44, 44, 44, 44, 44, 44, 45}},
      {UsbSpeed::Full, 48000, 48, 48, {48, 48, 48}},
      // 88.2: fraction 200/1000, one 89 in five.
      {UsbSpeed::Full, 88200, 88, 89, {88, 88, 88, 88, 89, 88, 88, 88, 88, 89}},
      {UsbSpeed::Full, 96000, 96, 96, {96, 96, 96}},
      // 5.5125 per microframe: fraction 4100/8000.
      {UsbSpeed::High, 44100, 5, 6, {5, 6, 5, 6, 5, 6, 5, 6, 5, 6}},
      {UsbSpeed::High, 48000, 6, 6, {6, 6, 6}},
      // 11.025: fraction 200/8000, one 12 in forty.
      {UsbSpeed::High, 88200, 11, 12, {11, 11, 11, 11, 11}},
      {UsbSpeed::High, 96000, 12, 12, {12, 12, 12}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.rate) + (row.speed == UsbSpeed::High ? " high speed" : " full speed"));
    auto device = Device(row.speed);
    ToyHost host(*device);
    host.StartStreams(row.rate);
    const uint32_t perTenMs = row.speed == UsbSpeed::High ? 80 : 10;
    const std::vector<uint32_t> sizes = CaptureSizes(host, perTenMs * 100);
    EXPECT_TRUE(std::equal(row.opening.begin(), row.opening.end(), sizes.begin()));
    for (size_t window = 0; window < 100; ++window) {
      const auto begin = sizes.begin() + window * perTenMs;
      ASSERT_EQ(std::accumulate(begin, begin + perTenMs, 0u), row.rate / 100) << "window " << window;
    }
    EXPECT_EQ(*std::min_element(sizes.begin(), sizes.end()), row.low);
    EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()), row.high);
    if (row.speed == UsbSpeed::High && row.rate == 88200) {
      EXPECT_EQ(std::count(sizes.begin(), sizes.begin() + 40, 12u), 1) << "one 12 in forty microframes";
    }
  }
}

TEST(Pacing, DriftShowsInTheSampleCount) {
  struct Row {
    UsbSpeed speed;
    uint32_t rate;
    int32_t ppm;
    size_t intervals;
    uint64_t frames;
  };
  const Row rows[] = {
      {UsbSpeed::Full, 48000, 100, 10000, 480048},  // 10 s at +100 ppm: 48 frames more
      {UsbSpeed::High, 96000, -250, 8000, 95976},   // 1 s at -250 ppm: 24 frames fewer
  };
  for (const Row& row : rows) {
    auto device = Device(row.speed);
    ToyHost host(*device);
    host.StartStreams(row.rate);
    device->SetDriftPpm(row.ppm);
    const std::vector<uint32_t> sizes = CaptureSizes(host, row.intervals);
    EXPECT_EQ(std::accumulate(sizes.begin(), sizes.end(), uint64_t{0}), row.frames) << row.ppm;
  }
}

// A host that sends a ramp and sizes each OUT packet like the capture packet before it (implicit
// feedback, as the driver paces), the first one at the nominal size.
struct LoopbackRun {
  std::vector<int32_t> sent;
  std::vector<int32_t> captured;
};

// Distinct, non-zero, and exact at 24 bits.
int32_t ExactAt24Bits(size_t index) { return static_cast<int32_t>((index + 1) << 8); }

LoopbackRun RunLoopback(ToyHost& host, uint32_t rate, size_t intervals, int32_t (*sample)(size_t) = ExactAt24Bits) {
  LoopbackRun run;
  const uint32_t perInterval = host.Device().Speed() == UsbSpeed::High ? 8000 : 1000;
  uint32_t nextFrames = rate / perInterval;
  for (size_t i = 0; i < intervals; ++i) {
    std::vector<int32_t> samples;
    for (uint32_t s = 0; s < nextFrames * 2; ++s) {
      samples.push_back(sample(run.sent.size()));
      run.sent.push_back(samples.back());
    }
    const std::vector<uint8_t> out = hwtest::Packet(samples);
    const std::vector<int32_t> in = hwtest::Samples(host.Interval(&out));
    run.captured.insert(run.captured.end(), in.begin(), in.end());
    nextFrames = static_cast<uint32_t>(in.size() / 2);
  }
  return run;
}

TEST(Loopback, SampleExactWithTheDocumentedDelay) {
  struct Row {
    UsbSpeed speed;
    uint32_t rate;
    int64_t expectedOffset;  // -1: only by the formula
  };
  const Row rows[] = {
      // Interval 0 brings the first packet: the converter starts a millisecond's 48 frames later, at tick
      // 48 with interval 1. The converters add 38 + 39 frames: captured frame j is played frame j - 125.
      {UsbSpeed::Full, 48000, 125},
      // A millisecond at either speed: the converter starts 48 frames after microframe 0, with microframe 8.
      {UsbSpeed::High, 48000, 125},
      {UsbSpeed::Full, 44100, -1},
      {UsbSpeed::High, 96000, -1},
      {UsbSpeed::High, 44100, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.rate) + (row.speed == UsbSpeed::High ? " high speed" : " full speed"));
    auto device = Device(row.speed);
    ToyHost host(*device);
    device->RecordPlayback(1 << 20);
    host.StartStreams(row.rate);
    const LoopbackRun run = RunLoopback(host, row.rate, row.speed == UsbSpeed::High ? 16000 : 2000);

    const hw::PlaybackStats playback = device->Playback();
    const hw::CaptureStats capture = device->Capture();
    const int64_t offset = device->LoopbackDelay() +
                           static_cast<int64_t>(playback.firstPlayTick - capture.firstPacketTick);
    EXPECT_EQ(device->LoopbackDelay(), EmulatedInterface::ConverterLoopDelay(row.rate));
    if (row.expectedOffset >= 0) {
      EXPECT_EQ(offset, row.expectedOffset);
    }
    ASSERT_GT(offset, 0);
    for (size_t j = 0; j < run.captured.size(); ++j) {
      const size_t frame = j / 2;
      const int32_t expected = frame < static_cast<size_t>(offset) ? 0 : run.sent[j - 2 * offset];
      ASSERT_EQ(run.captured[j], expected) << "sample " << j;
    }
    EXPECT_EQ(device->Recording(), run.sent) << "the recorder holds everything received";

    // The FIFO stayed bounded: no overflow, no underrun, within a packet of its start delay.
    EXPECT_EQ(playback.overflows, 0u);
    EXPECT_EQ(playback.underruns, 0u);
    EXPECT_EQ(playback.starts, 1u);
    const uint32_t packet = row.rate / (row.speed == UsbSpeed::High ? 8000 : 1000) + 1;
    EXPECT_LE(playback.maxLevel, playback.startDelay + packet);
    EXPECT_GE(playback.minLevelPlaying, 1u);
  }
}

// At 44.1 kHz an interval holds 44 or 45 frames by the clock's phase; the playback delay counts converter
// ticks, so where in that pattern the streams start does not move the loopback by a frame.
TEST(Loopback, TheDelayIsTheSameWhereverTheClocksPatternStands) {
  for (uint32_t idle = 0; idle < 10; ++idle) {
    SCOPED_TRACE(std::to_string(idle) + " intervals between the rate and the streams");
    auto device = Device(UsbSpeed::Full);
    ToyHost host(*device);
    host.SetConfiguration(1);
    host.SetRate(44100);
    for (uint32_t i = 0; i < idle; ++i) host.Interval(nullptr);
    host.SetInterface(hw::kPlaybackInterface, 1);
    host.SetInterface(hw::kCaptureInterface, 1);
    const LoopbackRun run = RunLoopback(host, 44100, 50);
    const hw::PlaybackStats playback = device->Playback();
    EXPECT_EQ(device->LoopbackDelay() + playback.firstPlayTick - device->Capture().firstPacketTick,
              44 + EmulatedInterface::ConverterLoopDelay(44100));
    EXPECT_EQ(playback.underruns, 0u);
  }
}

TEST(Loopback, DelayIsSettable) {
  auto device = Device(UsbSpeed::Full);
  ToyHost host(*device);
  device->SetLoopbackDelay(5);
  host.StartStreams(48000);
  const LoopbackRun run = RunLoopback(host, 48000, 20);
  // Played from tick 48 (see above), heard 5 frames later.
  ASSERT_EQ(run.captured[2 * 52], 0);
  EXPECT_EQ(run.captured[2 * 53], run.sent[0]);
}

// Each converter keeps its own resolution of what a host sends: the capture stream hears the playback
// converter's bits, cut again to the capture converter's, while the recording keeps every bit sent.
TEST(Loopback, EachConverterKeepsItsResolution) {
  struct Row {
    const char* what;
    uint8_t playbackBits;
    uint8_t captureBits;
    bool record;
  };
  const Row rows[] = {
      {"24 bits each way", 24, 24, false},
      {"24 bits each way, recorded", 24, 24, true},
      {"32 bits played, 16 captured", 32, 16, false},
      {"16 bits played, 24 captured", 16, 24, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    InterfaceOptions options;
    options.bitResolution = row.playbackBits;
    auto device = std::make_unique<EmulatedInterface>(options);
    std::vector<uint8_t> configuration = hw::DescriptorBuilder::Configuration(options, options.speed);
    // bBitResolution of each format of the capture interface's settings.
    uint8_t interfaceNumber = 0;
    for (size_t at = 0; at + 6 <= configuration.size() && configuration[at] != 0; at += configuration[at]) {
      if (configuration[at + 1] == USB_INTERFACE_DESCRIPTOR_TYPE) interfaceNumber = configuration[at + 2];
      if (interfaceNumber == hw::kCaptureInterface && configuration[at + 1] == USB_AUDIO_CS_INTERFACE &&
          configuration[at + 2] == UAC_AS_FORMAT_TYPE) {
        configuration[at + 5] = row.captureBits;
      }
    }
    const hw::ConfigurationLayout layout = hw::ConfigurationLayout::Parse(configuration.data(), configuration.size());
    ASSERT_NE(layout.Find(hw::kCaptureInterface, 1), nullptr);
    ASSERT_EQ(layout.Find(hw::kCaptureInterface, 1)->format.bitResolution, row.captureBits);
    ASSERT_EQ(layout.Find(hw::kPlaybackInterface, 1)->format.bitResolution, row.playbackBits);
    device->SetConfigurations({configuration});
    if (row.record) device->RecordPlayback(1 << 20);
    ToyHost host(*device);
    host.StartStreams(48000);
    // Every bit of every subslot in use.
    const LoopbackRun run = RunLoopback(host, 48000, 200, [](size_t index) {
      return static_cast<int32_t>((index + 1) * 0x9E3779B9u);
    });

    const int64_t offset = device->LoopbackDelay() +
                           static_cast<int64_t>(device->Playback().firstPlayTick - device->Capture().firstPacketTick);
    ASSERT_GT(offset, 0);
    ASSERT_LT(static_cast<size_t>(2 * offset), run.captured.size());
    for (size_t j = 2 * offset; j < run.captured.size(); ++j) {
      const int32_t heard = hw::Quantize(hw::Quantize(run.sent[j - 2 * offset], row.playbackBits), row.captureBits);
      ASSERT_EQ(run.captured[j], heard) << "sample " << j;
    }
    EXPECT_EQ(device->Recording(), row.record ? run.sent : std::vector<int32_t>{});
  }
}

// Hosts that pace their output wrong are caught by the FIFO's checks.
TEST(PlaybackFifo, ReportsHostsThatPaceWrong) {
  struct Row {
    const char* what;
    int32_t drift;     // device clock drift
    int32_t extra;     // frames added to the nominal size of every OUT packet
    bool overflow;
  };
  const Row rows[] = {
      {"nominal sizes against a fast device clock", 2000, 0, false},
      {"one frame too many per packet", 0, 1, true},
      {"one frame too few per packet", 0, -1, false},
  };
  for (const Row& row : rows) {
    auto device = Device(UsbSpeed::Full);
    ToyHost host(*device);
    host.StartStreams(48000);
    device->SetDriftPpm(row.drift);
    const std::vector<uint8_t> out(static_cast<size_t>(48 + row.extra) * kFrameBytes);
    for (int i = 0; i < 2000; ++i) host.Interval(&out);
    const hw::PlaybackStats stats = device->Playback();
    EXPECT_EQ(stats.overflows > 0, row.overflow) << row.what;
    EXPECT_EQ(stats.underruns > 0, !row.overflow) << row.what;
    EXPECT_LE(stats.maxLevel, stats.capacity) << row.what;
    EXPECT_EQ(stats.framesReceived, stats.framesPlayed + stats.framesDropped + stats.level) << row.what;
  }
}

// A packet coded at once reads as its samples coded one by one, for every subslot size, at full scale and
// across each byte's sign; nothing is written past the packet's last subslot.
TEST(SampleWire, PacketCodingMatchesTheSampleBySampleCoding) {
  const std::vector<int32_t> values = {
      0, 1, -1, INT32_MIN, INT32_MAX, 0x12345678, -0x12345678, 0x00807F80, static_cast<int32_t>(0x80FF7F01u)};
  for (uint8_t subslot : {uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{4}}) {
    std::vector<uint8_t> packet(values.size() * subslot + 1, 0xA5), oneByOne(packet);
    hw::EncodeSamples(values.data(), values.size(), subslot, packet.data());
    for (size_t i = 0; i < values.size(); ++i) hw::EncodeSample(values[i], subslot, &oneByOne[i * subslot]);
    EXPECT_EQ(packet, oneByOne) << int(subslot) << "-byte subslots";

    std::vector<int32_t> decoded(values.size() + 1, 0x5A5A5A5A);
    hw::DecodeSamples(packet.data(), values.size(), subslot, decoded.data());
    for (size_t i = 0; i < values.size(); ++i)
      EXPECT_EQ(decoded[i], hw::DecodeSample(&packet[i * subslot], subslot)) << int(subslot) << "-byte, sample " << i;
    EXPECT_EQ(decoded.back(), 0x5A5A5A5A) << int(subslot) << "-byte subslots";
  }
  std::vector<int32_t> quantized = values;
  hw::QuantizeSamples(quantized.data(), quantized.size(), 20);
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(quantized[i], hw::Quantize(values[i], 20)) << i;

  // Decoding at a converter's resolution is decoding, then keeping its bits.
  for (uint8_t subslot : {uint8_t{2}, uint8_t{3}, uint8_t{4}}) {
    for (uint8_t bits : {uint8_t{0}, uint8_t{16}, uint8_t{20}, uint8_t{24}, uint8_t{32}}) {
      std::vector<uint8_t> packet(values.size() * subslot);
      hw::EncodeSamples(values.data(), values.size(), subslot, packet.data());
      std::vector<int32_t> decoded(values.size() + 1, 0x5A5A5A5A);
      hw::DecodeQuantized(packet.data(), values.size(), subslot, bits, decoded.data());
      for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(decoded[i], hw::Quantize(hw::DecodeSample(&packet[i * subslot], subslot), bits))
            << int(subslot) << "-byte subslots at " << int(bits) << " bits, sample " << i;
      }
      EXPECT_EQ(decoded.back(), 0x5A5A5A5A);
    }
  }
}

// Blocks that cross the ring's end come out whole and in order, from the FIFO and from the delay line (with
// its own channel count or another, and silence before the delay has passed).
TEST(Rings, BlocksAcrossTheEndKeepTheirFrames) {
  constexpr uint32_t kChannels = 2;
  auto frame = [](uint64_t tick, uint32_t channel) { return static_cast<int32_t>(tick * 16 + channel + 1); };
  auto block = [&](uint64_t tick, uint32_t count) {
    std::vector<int32_t> frames;
    for (uint64_t t = tick; t < tick + count; ++t)
      for (uint32_t c = 0; c < kChannels; ++c) frames.push_back(frame(t, c));
    return frames;
  };

  hw::PlaybackFifo fifo;
  fifo.Reset(kChannels, 10, 0);  // plays from the first packet's interval on
  for (uint64_t tick = 0; tick < 40; tick += 7) {
    fifo.Push(block(tick, 7).data(), 7, tick);
    std::vector<int32_t> played(7 * kChannels);
    fifo.Play(tick, 7, played.data());
    ASSERT_EQ(played, block(tick, 7)) << "FIFO at tick " << tick;
  }

  hw::DelayLine line;
  line.Reset(kChannels, 3, 6);  // a ring of 16 frames
  for (uint64_t tick = 0; tick < 40; tick += 6) {
    line.Write(tick, block(tick, 6).data(), 6);
    std::vector<int32_t> same(6 * kChannels), more(6 * 3);
    line.Read(tick, 6, kChannels, same.data());
    line.Read(tick, 6, 3, more.data());
    for (uint32_t f = 0; f < 6; ++f) {
      const uint64_t at = tick + f;
      for (uint32_t c = 0; c < 3; ++c) {
        const int32_t heard = at < 3 ? 0 : frame(at - 3, c % kChannels);
        if (c < kChannels) {
          EXPECT_EQ(same[f * kChannels + c], heard) << "tick " << at << " channel " << c;
        }
        EXPECT_EQ(more[f * 3 + c], heard) << "tick " << at << " of 3 channels, channel " << c;
      }
    }
    // In place: one run of the ring, across its end as well.
    if (tick >= 3) {
      const int32_t* heard = line.Heard(tick);
      EXPECT_EQ(std::vector<int32_t>(heard, heard + 6 * kChannels), same) << "in place at tick " << tick;
    }
  }
}

TEST(Generator, RampAndSineOnTheCaptureStream) {
  auto device = Device(UsbSpeed::High);
  ToyHost host(*device);
  host.StartStreams(48000);
  device->GenerateRamp();
  std::vector<int32_t> captured;
  for (int i = 0; i < 100; ++i) {
    const std::vector<int32_t> in = hwtest::Samples(host.Interval(nullptr));
    captured.insert(captured.end(), in.begin(), in.end());
  }
  ASSERT_EQ(captured.size(), 1200u);
  for (size_t j = 0; j < captured.size(); ++j) {
    ASSERT_EQ(captured[j], hw::SignalGenerator::RampSample(j / 2, j % 2, 2, 24)) << j;
    ASSERT_EQ(captured[j], static_cast<int32_t>(j << 8));
  }

  // A 1 kHz sine at half scale: 48 frames per period, peaks at half scale, 24-bit samples.
  device->GenerateSine(1000.0, 0.5);
  ToyHost(*device).SetInterface(hw::kCaptureInterface, 0);
  host.SetInterface(hw::kCaptureInterface, 1);
  captured.clear();
  for (int i = 0; i < 8; ++i) {
    const std::vector<int32_t> in = hwtest::Samples(host.Interval(nullptr));
    captured.insert(captured.end(), in.begin(), in.end());
  }
  EXPECT_EQ(captured[0], 0);
  const double full = 2147483648.0;
  EXPECT_NEAR(captured[2 * 12] / full, 0.5, 1e-6) << "a quarter period in";
  EXPECT_NEAR(captured[2 * 36] / full, -0.5, 1e-6);
  EXPECT_EQ(captured[2 * 12], captured[2 * 12 + 1]) << "both channels";
  for (int32_t sample : captured) ASSERT_EQ(sample & 0xFF, 0);
}

TEST(CaptureFaults, EmptyAndDamagedPackets) {
  struct Row {
    EmulatedInterface::InPacketFault kind;
    hw::PacketStatus status;
  };
  for (const Row row : {Row{EmulatedInterface::InPacketFault::Empty, hw::PacketStatus::Ok},
                        Row{EmulatedInterface::InPacketFault::Crc, hw::PacketStatus::CrcError}}) {
    auto device = Device(UsbSpeed::Full);
    ToyHost host(*device);
    host.StartStreams(48000);
    device->InjectInPacketFault(row.kind, 3, 5);
    for (int i = 0; i < 10; ++i) {
      hw::PacketResult result;
      const std::vector<uint8_t> in = host.Interval(nullptr, &result);
      const bool faulted = i >= 5 && i < 8;
      EXPECT_EQ(in.size(), faulted ? 0u : 48 * kFrameBytes) << i;
      EXPECT_EQ(result.status, faulted ? row.status : hw::PacketStatus::Ok) << i;
    }
    const hw::CaptureStats stats = device->Capture();
    EXPECT_EQ(stats.emptyPackets + stats.crcPackets, 3u);
    EXPECT_EQ(stats.packetsSent, 7u);
  }
}

// A burst of faults goes on while packets are damaged here and there, each with its own kind: the burst's
// packets come out empty in full, the scattered ones CRC-damaged.
TEST(CaptureFaults, ABurstComesInFullAmongScatteredFaults) {
  auto device = Device(UsbSpeed::Full);
  ToyHost host(*device);
  host.StartStreams(48000);
  device->InjectScatteredInPacketFaults(EmulatedInterface::InPacketFault::Crc, 2, 7);
  device->InjectInPacketFault(EmulatedInterface::InPacketFault::Empty, 3, 5);
  uint32_t damaged = 0;
  for (int i = 0; i < 20; ++i) {
    hw::PacketResult result;
    const std::vector<uint8_t> in = host.Interval(nullptr, &result);
    if (i >= 5 && i < 8) {
      EXPECT_EQ(in.size(), 0u) << i;
      EXPECT_EQ(result.status, hw::PacketStatus::Ok) << i;
    } else if (result.status == hw::PacketStatus::CrcError) {
      ++damaged;
    } else {
      EXPECT_EQ(in.size(), 48 * kFrameBytes) << i;
    }
  }
  const hw::CaptureStats stats = device->Capture();
  EXPECT_EQ(stats.emptyPackets, 3u);
  EXPECT_EQ(stats.crcPackets, damaged);
  EXPECT_GT(damaged, 0u);
}

// The bus hands the device a frame's intervals in one call: each packet is served in the interval it names,
// an interval without one is not collected, and a packet out of the intervals' order is not served.
TEST(CaptureStream, SeveralIntervalsInOneCallServeEachPacketInItsOwnInterval) {
  auto device = Device(UsbSpeed::Full);
  ToyHost host(*device);
  host.StartStreams(48000);
  std::vector<uint8_t> first(1024), third(1024), late(1024);
  hw::IsochronousPacket packets[] = {{hw::kCaptureEndpoint, 0, first.data(), 1024, {}},
                                     {hw::kCaptureEndpoint, 2, third.data(), 1024, {}},
                                     {hw::kCaptureEndpoint, 1, late.data(), 1024, {}}};
  device->RunIntervals(3, packets, 3);
  EXPECT_EQ(packets[0].result.status, hw::PacketStatus::Ok);
  EXPECT_EQ(packets[0].result.length, 48 * kFrameBytes);
  EXPECT_EQ(packets[1].result.status, hw::PacketStatus::Ok);
  EXPECT_EQ(packets[1].result.length, 48 * kFrameBytes);
  EXPECT_EQ(packets[2].result.status, hw::PacketStatus::NoResponse);
  EXPECT_EQ(device->Intervals(), 3u);
  const hw::CaptureStats stats = device->Capture();
  EXPECT_EQ(stats.framesSent, 2u * 48);
  EXPECT_EQ(stats.framesNotCollected, 48u);
}

TEST(CaptureStream, UncollectedShortBufferAndDeselected) {
  auto device = Device(UsbSpeed::Full);
  ToyHost host(*device);
  host.StartStreams(48000);
  host.IdleIntervals(3);
  EXPECT_EQ(device->Capture().framesNotCollected, 3u * 48);

  std::vector<uint8_t> small(100);
  const hw::PacketResult cut = host.InPacket(hw::kCaptureEndpoint, small.data(), 100);
  EXPECT_EQ(cut.status, hw::PacketStatus::Overrun);
  EXPECT_EQ(cut.length, 100u);

  host.SetInterface(hw::kCaptureInterface, 0);
  hw::PacketResult result;
  host.Interval(nullptr, &result);
  EXPECT_EQ(result.status, hw::PacketStatus::NoResponse);

  // A new rate restarts the stream at the new size.
  host.SetInterface(hw::kCaptureInterface, 1);
  ASSERT_TRUE(host.SetRate(96000));
  EXPECT_EQ(host.Interval(nullptr).size(), 96 * kFrameBytes);
}

}  // namespace
