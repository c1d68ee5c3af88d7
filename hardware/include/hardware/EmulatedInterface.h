// The emulated two-in, two-out USB audio interface: a self-contained device model behind the bus-facing
// UsbFunction contract, plus the test-facing controls (signals, checks, recordings, faults).
//
// Firmware behaviour:
// - Standard requests: GET_DESCRIPTOR (device, configuration by index, strings in language 0x0409 with
//   the language list at index 0, device qualifier, other-speed configuration), SET/GET_CONFIGURATION,
//   SET/GET_INTERFACE, GET_STATUS, CLEAR/SET_FEATURE, SET_ADDRESS. Descriptor answers are cut to wLength.
// - Audio class requests to an interface of the audio function, by entity id in the high byte of wIndex
//   (whichever audio interface number the low byte names): CUR and RANGE of the sampling frequency and CUR
//   of clock validity at each clock source the configuration declares (0x29 here); CUR of each clock
//   selector (0x28 here; values 1 to its pin count). Rates: 44100, 48000, 88200, 96000. Everything else,
//   vendor requests included, stalls.
// - One sample clock drives both converters; it runs at the set rate, optionally off by a drift in ppm,
//   and gives each bus interval its sample count (SampleClock).
// - Capture (the first isochronous IN data endpoint of the selected settings) sends each interval's
//   frames in the interval's packet; a packet nobody polls is lost. Playback (the first isochronous OUT
//   endpoint) goes through a bounded, checked FIFO (PlaybackFifo). A feedback endpoint, when a loaded
//   configuration declares one, reports the clock's samples per interval.
// - Playback starts a millisecond's whole frames (rate / 1000 rounded down) of converter ticks after the
//   interval that brought its first packet began, at either bus speed (PlaybackFifo's start delay): the
//   same number of frames whatever the clock's phase, so a stream's round trip does not depend on whether
//   its first interval held 44 or 45 frames.
// - The capture source is the loopback by default: what the playback converter takes at device tick t is
//   captured at tick t + LoopbackDelay(), quantized to the converters' resolution. The analog loop adds
//   nothing to the converters' own delays, so unless set the delay is the playback and capture converter
//   delays at the current rate (kConverterDelays). So frame k of the capture stream a host received is
//   frame k - D of the playback stream it sent, with D = LoopbackDelay() + Playback().firstPlayTick -
//   Capture().firstPacketTick, fixed while both streams run without underrun. The generator (ramp, sine) or
//   silence can replace the loopback.
//
// Thread-safety: every call takes the device's lock, so the bus and a test may call from different threads;
// RunIntervals takes it once for all its intervals.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <hardware/ConfigurationLayout.h>
#include <hardware/DelayLine.h>
#include <hardware/InterfaceOptions.h>
#include <hardware/MidiFunction.h>
#include <hardware/PlaybackFifo.h>
#include <hardware/SampleClock.h>
#include <hardware/SampleRecorder.h>
#include <hardware/SignalGenerator.h>
#include <sim/BusFaults.h>
#include <sim/UsbFunction.h>

namespace hw {

struct CaptureStats {
  uint64_t framesProduced = 0;      // by the converter while the capture endpoint was selected
  uint64_t packetsSent = 0;         // non-empty packets delivered
  uint64_t framesSent = 0;
  uint64_t framesNotCollected = 0;  // intervals nobody polled
  uint64_t framesClipped = 0;       // did not fit in wMaxPacketSize
  uint32_t emptyPackets = 0;        // injected
  uint32_t crcPackets = 0;          // injected
  uint64_t startTick = 0;           // device tick of the first frame of the current capture stream
  // Device tick of the first frame of the first packet the host took from the current stream (UINT64_MAX
  // until then): capture frame k of what the host received was converted at this tick + k.
  uint64_t firstPacketTick = UINT64_MAX;
};

class EmulatedInterface final : public UsbFunction {
 public:
  // The loopback's delay unless one is set: both converters' delays at `rate` (0 for a rate not listed).
  static uint32_t ConverterLoopDelay(uint32_t rate);

  enum class CaptureSource : uint8_t { Silence, Loopback, Generator };
  enum class DescriptorReadFault : uint8_t { Short, WrongType };
  enum class InPacketFault : uint8_t { Empty, Crc };

  explicit EmulatedInterface(const InterfaceOptions& options = InterfaceOptions{});
  EmulatedInterface(const EmulatedInterface&) = delete;
  EmulatedInterface& operator=(const EmulatedInterface&) = delete;

  // ---- UsbFunction ----
  UsbSpeed Speed() const override { return options_.speed; }
  void BusReset() override;
  ControlResult Control(const SetupPacket& setup, uint8_t* data) override;
  void RunIntervals(uint32_t intervals, IsochronousPacket* packets, size_t count) override;
  BulkResult BulkOut(uint8_t endpoint, const uint8_t* data, uint32_t length) override;
  BulkResult BulkIn(uint8_t endpoint, uint8_t* buffer, uint32_t capacity) override;
  BusFaults& Faults() override { return faults_; }

  const InterfaceOptions& Options() const { return options_; }

  // ---- Descriptors ----
  // Presents these configurations instead of the built-in one (configuration index i answers entry i);
  // the device returns to the unconfigured state. A configuration shorter than its wTotalLength is sent
  // as it is, so a host asking for wTotalLength gets a short answer.
  void SetConfigurations(std::vector<std::vector<uint8_t>> configurations);
  // The built-in configuration `count` times (bConfigurationValue 1 to count).
  void SetConfigurationCount(uint8_t count);
  // Loads a configuration from a file (binary or hex text) and presents it alone.
  bool LoadConfigurationFile(const std::string& path, std::string* error = nullptr);
  std::vector<uint8_t> ConfigurationDescriptor(size_t index = 0) const;
  size_t ConfigurationCount() const;
  // Replaces the device descriptor as sent (bNumConfigurations included).
  void SetDeviceDescriptor(std::vector<uint8_t> bytes);
  std::vector<uint8_t> DeviceDescriptor() const;
  // The next `count` GET_DESCRIPTOR answers of `descriptorType` come back one byte short, or with a wrong
  // bDescriptorType.
  void InjectDescriptorReadFault(uint8_t descriptorType, DescriptorReadFault kind, uint32_t count);

  // ---- USB state ----
  uint8_t ConfigurationValue() const;  // 0 while unconfigured
  uint8_t AlternateSetting(uint8_t interfaceNumber) const;

  // ---- Clock ----
  uint32_t SampleRate() const;
  uint8_t ClockSelectorValue() const;
  void SetDriftPpm(int32_t ppm);
  // Runs `hook` with the rate each time a request sets the clock's rate, once the device took it and before
  // the host has the answer, on the thread that sent the request (tests: what happens at that moment,
  // such as another unit pulled out). An empty hook removes it.
  void OnRateTaken(std::function<void(uint32_t rate)> hook);
  // Device ticks (samples of the clock) and bus intervals since power-on.
  uint64_t Tick() const;
  uint64_t Intervals() const;

  // ---- Signals ----
  void SetCaptureSource(CaptureSource source);
  // Turn the generator on as the capture source.
  void GenerateRamp();
  void GenerateSine(double frequency, double amplitude);
  // A fixed delay at every rate, in place of the converters' delays.
  void SetLoopbackDelay(uint32_t frames);
  uint32_t LoopbackDelay() const;

  // ---- Playback checks ----
  // FIFO size and start delay in frames; 0 keeps the default (start delay: a millisecond's whole frames at
  // the rate; capacity: the clock's largest count of one millisecond plus 1, plus 4 ms). Applies from the
  // next stream start.
  void SetPlaybackBuffer(uint32_t capacityFrames, uint32_t startDelayFrames);
  PlaybackStats Playback() const;
  // Records up to `maxFrames` frames of everything the playback endpoint receives from now on.
  void RecordPlayback(size_t maxFrames);
  std::vector<int32_t> Recording() const;
  uint64_t RecordingDropped() const;

  // ---- Capture ----
  CaptureStats Capture() const;
  // After `afterPackets` more capture packets, the next `count` come out empty or CRC-damaged.
  void InjectInPacketFault(InPacketFault kind, uint32_t count, uint32_t afterPackets = 0);
  // From now on about one capture packet in `oneIn` comes out empty or CRC-damaged, here and there as a
  // poor link loses them: which ones follows from `seed`, so a run can be repeated. 0 stops it. Independent
  // of the faults above: a burst still comes in full, each with its own kind.
  void InjectScatteredInPacketFaults(InPacketFault kind, uint32_t oneIn, uint32_t seed);

  // ---- MIDI ----
  void QueueMidiInput(const MidiPacket& packet);
  std::vector<MidiPacket> TakeMidiOutput();
  std::vector<uint32_t> TakeMidiOutputLengths();
  void SetMidiLoopback(bool on);
  // See MidiFunction::HoldOutput.
  void HoldMidiOutput(bool on);
  MidiStats Midi() const;

 private:
  struct AudioEndpoint {
    bool active = false;
    EndpointInfo endpoint;
    StreamFormat format;
    uint32_t maxFrames = 0;  // whole frames in wMaxPacketSize, for a usable format
  };
  struct ReadFault {
    uint8_t type;
    DescriptorReadFault kind;
    uint32_t count;
  };

  ControlResult ControlLocked(const SetupPacket& setup, uint8_t* data);
  ControlResult Standard(const SetupPacket& setup, uint8_t* data);
  ControlResult ClassInterface(const SetupPacket& setup, uint8_t* data);
  ControlResult ClockSourceRequest(const SetupPacket& setup, uint8_t* data);
  ControlResult ClockSelectorRequest(const SetupPacket& setup, uint8_t* data, const ClockSelector& selector);
  ControlResult GetDescriptor(const SetupPacket& setup, uint8_t* data);
  std::vector<uint8_t> DescriptorBytes(uint8_t type, uint8_t index, uint16_t language) const;
  const ConfigurationLayout* ActiveLayout() const;
  bool EndpointSelected(uint8_t address) const;

  // An interval's parts, under the lock.
  void BeginInterval();
  PacketResult IsochronousOut(uint8_t endpoint, const uint8_t* data, uint32_t length);
  PacketResult IsochronousIn(uint8_t endpoint, uint8_t* buffer, uint32_t capacity);
  void FinishInterval();

  void Rebind();
  void ResetPlayback();
  void SetRate(uint32_t rate);
  void ResetLine();
  void RunConverters();
  bool TakeInFault(InPacketFault& kind);
  uint32_t DefaultStartDelay() const;

  const InterfaceOptions options_;
  BusFaults faults_;
  mutable std::mutex mutex_;
  std::function<void(uint32_t)> onRateTaken_;
  // The rate the request being answered set, for the hook (0: none).
  uint32_t rateTaken_ = 0;

  std::vector<uint8_t> device_;
  bool deviceReplaced_ = false;
  std::vector<std::vector<uint8_t>> configurations_;
  std::vector<ConfigurationLayout> layouts_;
  bool builtIn_ = true;
  std::vector<ReadFault> readFaults_;

  int activeConfiguration_ = -1;
  uint8_t alternates_[256] = {};

  SampleClock clock_;
  uint8_t selector_ = 1;

  AudioEndpoint playback_;
  AudioEndpoint capture_;
  AudioEndpoint feedback_;
  PlaybackFifo fifo_;
  uint32_t capacityOverride_ = 0;
  uint32_t startDelayOverride_ = 0;
  SampleRecorder recorder_;
  DelayLine line_;
  uint32_t lineChannels_ = 0;
  // The most bits a sample on the line may carry (what the playback formats since its reset kept).
  uint8_t lineBits_ = 0;
  uint32_t loopbackDelay_ = 0;
  bool loopbackDelaySet_ = false;
  CaptureSource source_ = CaptureSource::Loopback;
  SignalGenerator generator_;
  CaptureStats captureStats_;
  InPacketFault inFaultKind_ = InPacketFault::Empty;
  uint32_t inFaultSkip_ = 0;
  uint32_t inFaultCount_ = 0;
  InPacketFault scatteredKind_ = InPacketFault::Empty;
  uint32_t scatteredOneIn_ = 0;
  uint32_t scatteredState_ = 0;
  MidiFunction midi_;

  uint64_t tick_ = 0;
  uint64_t intervalStartTick_ = 0;
  uint64_t intervals_ = 0;
  uint32_t intervalFrames_ = 0;
  bool convertersRun_ = false;
  bool captureTaken_ = false;
  std::vector<int32_t> played_;
  std::vector<int32_t> captured_;
  // This interval's capture frames: in captured_, or straight from the line.
  const int32_t* capturedFrom_ = nullptr;
  std::vector<int32_t> received_;
};

}  // namespace hw
