// The operating system's audio path end to end: the audio stack client plays through the render filter and
// records through the capture filter of the driver on the emulated interface, which loops its output back
// to its input. What comes back must be what was played, sample for sample, after the loopback delay; and
// once the pins are gone the driver holds no transfer and, unloaded, no pool.
#include <windows.h>

#include <LoopbackSession.h>
#include <SimulatedMachine.h>
#include <gtest/gtest.h>
#include <sim/Clock.h>

#include <string>

namespace {

using wavestream::CompareLoopback;
using wavestream::Integrity;
using wavestream::RunLoopback;
using wavestream::SessionOptions;
using wavestream::SessionResult;

constexpr uint32_t kTagTransfer = 0x624F7254;  // "TrOb"
constexpr uint32_t kTagUrb = 0x20627255;       // "Urb "

struct StreamRow {
  const char* what;
  hw::UsbSpeed speed;
  uint32_t rate;
  uint16_t bits;
  uint32_t bufferFrames;  // 0: 10 ms
};

std::string Name(const testing::TestParamInfo<StreamRow>& info) {
  std::string name = info.param.what;
  for (char& c : name) {
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class WaveStreamTest : public ::testing::TestWithParam<StreamRow> {
 protected:
  static hw::InterfaceOptions Options(hw::UsbSpeed speed) {
    hw::InterfaceOptions options;
    options.speed = speed;
    return options;
  }
  sim::ManualClockScope clock_;
};

TEST_P(WaveStreamTest, TheCaptureIsTheRenderedSignal) {
  const StreamRow& row = GetParam();
  machine::SimulatedMachine machine(Options(row.speed));
  ASSERT_TRUE(machine.Ready());
  SessionOptions options;
  options.rate = row.rate;
  options.bits = row.bits;
  options.bufferFrames = row.bufferFrames;
  options.tailMs = 100;
  // An eighth of a second: long enough for every buffer size's steady state, short enough for the sanitizers.
  const std::vector<int32_t> signal = wavestream::TestSignal(row.rate, row.rate / 8, row.bits == 16 ? 16 : 24);
  const SessionResult result = RunLoopback(signal, options);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.failedBuffers, 0u);
  const Integrity integrity = CompareLoopback(signal, result.captured);
  ASSERT_TRUE(integrity.aligned) << "the played signal came back";
  EXPECT_EQ(integrity.compared, signal.size() / 2);
  EXPECT_EQ(integrity.mismatches, 0u) << "first difference at frame " << integrity.firstMismatch;

  // With both pins closed the device stops streaming and every transfer comes home.
  sim::AdvanceClock(500 * sim::kTicksPerMillisecond);
  EXPECT_EQ(machine.PoolBlocks(kTagTransfer), 0u);
  EXPECT_EQ(machine.PoolBlocks(kTagUrb), 0u);
  EXPECT_TRUE(machine.Unload()) << "no pool left by tag";
}

const StreamRow kStreamRows[] = {
    {"full speed, 44.1 kHz, 16 bit", hw::UsbSpeed::Full, 44100, 16, 0},
    {"full speed, 48 kHz, 32 bit", hw::UsbSpeed::Full, 48000, 32, 0},
    {"high speed, 44.1 kHz, 32 bit", hw::UsbSpeed::High, 44100, 32, 0},
    {"high speed, 48 kHz, 16 bit", hw::UsbSpeed::High, 48000, 16, 0},
    // Capture frames shorter than the hardware's minimum period (128 at 96 kHz) fill through the bounce buffer.
    {"high speed, 96 kHz, 64-frame buffers", hw::UsbSpeed::High, 96000, 16, 64},
    // A render frame longer than the largest period goes out in 512-frame pieces.
    {"high speed, 48 kHz, 4096-frame buffers", hw::UsbSpeed::High, 48000, 32, 4096},
};

INSTANTIATE_TEST_SUITE_P(Streams, WaveStreamTest, ::testing::ValuesIn(kStreamRows), Name);

}  // namespace
