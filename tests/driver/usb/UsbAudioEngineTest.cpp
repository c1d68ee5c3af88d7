// The USB audio engine end to end: the product's hardware model with its real engine, buffer ring and
// transport, a stream hub with a render pin's direct client and a capture pin's buffered client, on the
// emulated interface (output looped back to input) on the simulated bus, with the manual clock.
//
// Between the engine's device and the bus sits an analyzer device of the test's own: it records the control
// requests the engine sends (clock requests, pipe resets, pass-through requests), the way a bus analyzer
// would, and passes everything on unchanged.
#include <DeviceContext.h>
#include <HardwareModel.h>
#include <PoolTags.h>
#include <StreamHub.h>
#include <UsbAudioEngine.h>
#include <sim/Activity.h>
#include <sim/BusFaults.h>
#include <gtest/gtest.h>
#include <hardware/DescriptorBuilder.h>
#include <hardware/DescriptorEditor.h>
#include <hardware/EmulatedInterface.h>
#include <km/PnpManager.h>
#include <km/Verifier.h>
#include <sim/Clock.h>
#include <sim/Dispatcher.h>
#include <sim/MachineThread.h>
#include <sim/UsbBus.h>
#include <usbaudio.h>
#include <usbioctl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DeviceFixture.h"

namespace {

constexpr ULONG kRate48 = 1;  // rate indices of the product's configuration
constexpr ULONG kRate96 = 3;
constexpr USHORT kClockSource = 0x2901;    // entity 0x29 on interface 1
constexpr USHORT kClockSelector = 0x2801;  // entity 0x28 on interface 1
constexpr USHORT kFrequencyControl = 0x0100;
constexpr USHORT kValidControl = 0x0200;
constexpr UCHAR kCur = 1;

// ---- the analyzer ----

struct ControlRequest {
  UCHAR request;
  USHORT value;
  USHORT index;
  bool in;
  ULONG length;
  ULONG data;  // the first (up to) 4 bytes sent by a set, little-endian

  bool operator==(const ControlRequest& other) const {
    return request == other.request && value == other.value && index == other.index && in == other.in &&
           length == other.length && (in || data == other.data);
  }
};

void PrintTo(const ControlRequest& r, std::ostream* out) {
  *out << (r.in ? "GET" : "SET") << " req " << int(r.request) << " wValue 0x" << std::hex << r.value
       << " wIndex 0x" << r.index << std::dec << " len " << r.length << " data " << r.data;
}

ControlRequest SetCur(USHORT value, USHORT index, ULONG length, ULONG data) {
  return {kCur, value, index, false, length, data};
}
ControlRequest GetCur(USHORT value, USHORT index, ULONG length) { return {kCur, value, index, true, length, 0}; }

// The clock requests of one rate change, in the order the device must see them.
std::vector<ControlRequest> RateChange(ULONG rate) {
  return {SetCur(kFrequencyControl, kClockSource, 4, rate), GetCur(kValidControl, kClockSource, 1),
          GetCur(kFrequencyControl, kClockSource, 4), SetCur(0x0100, kClockSelector, 1, 0)};
}

class Analyzer {
 public:
  static constexpr size_t kCapacity = 256;

  // Control requests seen (class requests to an interface); the pipe resets a stream start sends.
  std::vector<ControlRequest> Take() {
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    std::vector<ControlRequest> taken(requests_, requests_ + count_);
    count_ = 0;
    KeReleaseSpinLock(&lock_, irql);
    return taken;
  }
  LONG PipeResets() const { return pipeResets_.load(); }
  // The thread that sent the first pipe reset (a stream start), once one was sent.
  std::thread::id FirstResetThread() const { return firstResetThread_.load(); }
  // From now on the device starts leaving (its remove lock refuses) as the clock selector request passes.
  void LeaveOnSelectorRequest(DeviceContext* device) { leaving_ = device; }
  // The device is pulled out of its port as the next question of the clock's validity comes, before the
  // device sees it: the rate request before it reached the device, nothing after it does.
  void PullOutOnClockQuery(sim::usb::UsbBus* bus) { pullOut_ = bus; }
  // The next rate the engine sends waits in the analyzer, its sender holding the engine, until
  // ReleaseHeldRate; HoldingRate tells while it waits.
  void HoldNextRate() {
    KeInitializeEvent(&rateReleased_, NotificationEvent, FALSE);
    holdRate_ = true;
  }
  bool HoldingRate() const { return holdingRate_.load(); }
  void ReleaseHeldRate() { KeSetEvent(&rateReleased_, IO_NO_INCREMENT, FALSE); }
  // In each of the next `rings` rings a start submits (counted from its pipe resets), the `nth` (from 0)
  // isochronous transfer submitted at passive level waits `frames` frames on its submitting thread before the
  // bus sees it: a submitter held up anywhere in its ring. Transfers sent again from completions (at
  // DISPATCH_LEVEL) do not count.
  void HoldRingTransfer(int nth, uint32_t frames, int rings = 1) {
    holdNth_ = nth;
    holdFrames_ = frames;
    holdRings_ = rings;
  }

  PDEVICE_OBJECT lower = nullptr;

  static NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp) {
    auto* self = *static_cast<Analyzer**>(device->DeviceExtension);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MajorFunction == IRP_MJ_INTERNAL_DEVICE_CONTROL &&
        stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_INTERNAL_USB_SUBMIT_URB) {
      auto* urb = static_cast<PURB>(stack->Parameters.Others.Argument1);
      if (urb->UrbHeader.Function == URB_FUNCTION_ISOCH_TRANSFER && KeGetCurrentIrql() == PASSIVE_LEVEL &&
          self->ringSubmissions_++ == self->holdNth_.load() && self->holdRings_ > 0) {
        --self->holdRings_;
        sim::DelayUntil(sim::Now() + static_cast<sim::Ticks>(self->holdFrames_.load()) * sim::usb::UsbBus::kFrameTicks);
      }
      // The held request waits here, before the device sees it, on the thread that sent it.
      if (self->Record(static_cast<PURB>(stack->Parameters.Others.Argument1))) {
        self->holdingRate_ = true;
        KeWaitForSingleObject(&self->rateReleased_, Executive, KernelMode, FALSE, nullptr);
        self->holdingRate_ = false;
      }
    }
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(self->lower, irp);
  }

 private:
  // Whether the request is the one to hold.
  bool Record(PURB urb) {
    if (urb->UrbHeader.Function == URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL) {
      // A start resets its pipes before it submits its ring.
      ringSubmissions_ = 0;
      if (pipeResets_++ == 0) firstResetThread_ = std::this_thread::get_id();
    }
    if (urb->UrbHeader.Function != URB_FUNCTION_CLASS_INTERFACE) return false;
    const auto& control = urb->UrbControlVendorClassRequest;
    ControlRequest r{control.Request, control.Value, control.Index,
                     (control.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0, control.TransferBufferLength, 0};
    if (!r.in && control.TransferBuffer != nullptr) {
      memcpy(&r.data, control.TransferBuffer, r.length < 4 ? r.length : 4);
    }
    if (leaving_ != nullptr && r.index == kClockSelector) leaving_->removeLock.Common.Removed = TRUE;
    if (pullOut_ != nullptr && r.in && r.index == kClockSource && r.value == kValidControl) {
      pullOut_->Unplug();
      pullOut_ = nullptr;
    }
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    if (count_ < kCapacity) requests_[count_++] = r;
    KeReleaseSpinLock(&lock_, irql);
    return !r.in && r.index == kClockSource && r.value == kFrequencyControl && holdRate_.exchange(false);
  }

  KSPIN_LOCK lock_ = 0;
  ControlRequest requests_[kCapacity] = {};
  size_t count_ = 0;
  std::atomic<LONG> pipeResets_{0};
  std::atomic<std::thread::id> firstResetThread_{};
  DeviceContext* leaving_ = nullptr;
  sim::usb::UsbBus* pullOut_ = nullptr;
  KEVENT rateReleased_ = {};
  std::atomic<bool> holdRate_{false};
  std::atomic<bool> holdingRate_{false};
  std::atomic<int> ringSubmissions_{0};
  std::atomic<int> holdNth_{0};
  std::atomic<uint32_t> holdFrames_{0};
  std::atomic<int> holdRings_{0};
};

// Everything passes through the analyzer (the bus interface query too).
NTSTATUS AnalyzerDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  for (PDRIVER_DISPATCH& dispatch : driver->MajorFunction) dispatch = Analyzer::Dispatch;
  return STATUS_SUCCESS;
}

// ---- the clients' owners ----

// A render pin that always has audio: a ramp whose frame k holds k + 1 on the left and -(k + 1) on the
// right, in the top 24 bits (the device's converters keep 24).
class RenderPin : public StreamClientOwner {
 public:
  static constexpr ULONG kPeriod = 240;

  RenderPin(StreamHub* hub, const AudioConfiguration& configuration) : hub_(hub) {
    client_ = hub->HubCreatePinClient(this);
    KLOCK_QUEUE_HANDLE lock;
    KeAcquireInStackQueuedSpinLock(&client_->lock, &lock);
    client_->sequence = configuration.sequence;
    client_->period = kPeriod;
    client_->bytesPerSample = 4;
    client_->channels = 2;
    client_->interleaved = TRUE;
    client_->firstChannel = 0;
    client_->buffers = buffers_;
    KeReleaseInStackQueuedSpinLock(&lock);
  }
  ~RenderPin() { hub_->HubRemoveDirectClient(client_); }

  static int32_t Sample(ULONG frame) { return static_cast<int32_t>((frame + 1) << 8); }

  // Hands periods over until one has to wait for the capture clock.
  void Feed() {
    for (;;) {
      if (!periodReady_) {
        for (ULONG i = 0; i < kPeriod; ++i) {
          samples_[2 * i] = Sample(next_);
          samples_[2 * i + 1] = -Sample(next_);
          ++next_;
        }
        periodReady_ = true;
      }
      const HRESULT result = hub_->HubWriteDirect(client_);
      if (result == E_PENDING || result == E_FAIL) return;
      periodReady_ = false;
    }
  }
  void Stop() { hub_->HubDeactivateDirectClient(client_); }

  VOID OnPeriodComplete(StreamClient*) override {
    ++written_;
    periodReady_ = false;
    Feed();
  }
  VOID OnConfigurationChanged(StreamClient*, ULONG) override {}
  VOID OnStatusFlags(StreamClient*, ULONG flags) override {
    status_ |= flags;
    if ((flags & AudioBufferRing::kRestartFlag) != 0) ++restarts_;
  }

  ULONG Status() const { return status_.load(); }
  // Frames of the ramp the hub wrote into the render ring.
  ULONG Written() const { return written_.load() * kPeriod; }
  int Restarts() const { return restarts_.load(); }

 private:
  StreamHub* hub_;
  DirectStreamClient* client_;
  int32_t samples_[2 * kPeriod] = {};
  void* buffers_[1] = {samples_};
  ULONG next_ = 0;
  bool periodReady_ = false;
  std::atomic<ULONG> status_{0};
  std::atomic<ULONG> written_{0};
  std::atomic<int> restarts_{0};
};

// A capture pin that keeps the left channel of every period it receives, and the status flags in order.
class CapturePin : public StreamClientOwner {
 public:
  static constexpr ULONG kPeriod = 128;  // the smallest period at every rate
  static constexpr size_t kKeep = 96000 * 4;

  CapturePin(StreamHub* hub, const AudioConfiguration& configuration) : hub_(hub) {
    left_.reserve(kKeep);
    client_ = hub->HubCreateCaptureClient(this);
    EXPECT_EQ(ClientConfigure(client_, configuration, kPeriod, 4, 2, 0), S_OK);
    EXPECT_EQ(ClientSetBuffers(client_, buffers_, 0), S_OK);
  }
  ~CapturePin() { hub_->HubRemoveCaptureClient(client_); }

  HRESULT Start() { return hub_->HubSetClientActive(client_, TRUE); }
  void Stop() { hub_->HubSetClientActive(client_, FALSE); }

  VOID OnPeriodComplete(StreamClient*) override {
    // At DISPATCH_LEVEL: the recording was reserved up front.
    for (ULONG i = 0; i < kPeriod && left_.size() < left_.capacity(); ++i) left_.push_back(samples_[2 * i]);
    ClientSetBuffers(client_, buffers_, 0);
  }
  VOID OnConfigurationChanged(StreamClient*, ULONG) override {}
  VOID OnStatusFlags(StreamClient*, ULONG flags) override {
    if (statusCount_ < kStatusKeep) status_[statusCount_++] = {flags, left_.size()};
  }

  const std::vector<int32_t>& Left() const { return left_; }
  // (flags, frames recorded before them)
  std::vector<std::pair<ULONG, size_t>> Status() const {
    return std::vector<std::pair<ULONG, size_t>>(status_, status_ + statusCount_);
  }
  ULONG AllStatus() const {
    ULONG all = 0;
    for (size_t i = 0; i < statusCount_; ++i) all |= status_[i].first;
    return all;
  }

 private:
  static constexpr size_t kStatusKeep = 64;
  StreamHub* hub_;
  BufferedStreamClient* client_;
  int32_t samples_[2 * kPeriod] = {};
  void* const buffers_[1] = {samples_};
  std::vector<int32_t> left_;
  std::pair<ULONG, size_t> status_[kStatusKeep] = {};
  size_t statusCount_ = 0;
};

// A duplex client as an ASIO buffer exchange holds it in the hub: every period it takes the captured
// frames and hands the output of the next, the render pin's ramp (so the ramp's frame k is the host's k-th
// output frame).
class DuplexPin : public StreamClientOwner {
 public:
  static constexpr ULONG kPeriod = 128;

  DuplexPin(StreamHub* hub, const AudioConfiguration& configuration) : hub_(hub) {
    client_ = hub->HubCreateAsioClient(this);
    EXPECT_EQ(ClientConfigure(client_, configuration, kPeriod, 4, 2, 0), S_OK);
    NextOutput();
    EXPECT_EQ(ClientSetPeriod(client_, outputs_, buffers_, 0), S_OK);
  }
  ~DuplexPin() { hub_->HubRemoveAsioClient(client_); }

  HRESULT Start() { return hub_->HubSetClientActive(client_, TRUE); }

  // The hub copies a period's output into the render ring in the batch it is handed in: one buffer does.
  VOID OnPeriodComplete(StreamClient*) override {
    given_ += kPeriod;
    NextOutput();
    ClientSetPeriod(client_, outputs_, buffers_, 0);
  }
  VOID OnConfigurationChanged(StreamClient*, ULONG) override {}
  VOID OnStatusFlags(StreamClient*, ULONG flags) override {
    if ((flags & AudioBufferRing::kRestartFlag) != 0) ++restarts_;
  }

  // Captured frames the client was given.
  ULONG Given() const { return given_.load(); }
  int Restarts() const { return restarts_.load(); }

 private:
  void NextOutput() {
    for (ULONG i = 0; i < kPeriod; ++i, ++next_) {
      output_[2 * i] = RenderPin::Sample(next_);
      output_[2 * i + 1] = -RenderPin::Sample(next_);
    }
  }

  StreamHub* hub_;
  BufferedStreamClient* client_;
  int32_t input_[2 * kPeriod] = {};
  int32_t output_[2 * kPeriod] = {};
  void* const buffers_[1] = {input_};
  const void* const outputs_[1] = {output_};
  ULONG next_ = 0;
  std::atomic<ULONG> given_{0};
  std::atomic<int> restarts_{0};
};

// ---- the fixture ----

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { Boot(hw::InterfaceOptions{}); }

  // `arrange` prepares the device before the model opens it.
  void Boot(const hw::InterfaceOptions& options, const std::function<void(hw::EmulatedInterface&)>& arrange = {}) {
    device_ = std::make_unique<hw::EmulatedInterface>(options);
    if (arrange) arrange(*device_);
    bus_ = std::make_unique<sim::usb::UsbBus>(*device_);
    ASSERT_EQ(kernel::LoadDriver(AnalyzerDriverEntry, u"UsbEngineAnalyzer", &driver_), STATUS_SUCCESS);
    ASSERT_EQ(IoCreateDevice(driver_, sizeof(Analyzer*), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &analyzerDevice_),
              STATUS_SUCCESS);
    *static_cast<Analyzer**>(analyzerDevice_->DeviceExtension) = &analyzer_;
    analyzer_.lower = IoAttachDeviceToDeviceStack(analyzerDevice_, bus_->Pdo());
    analyzerDevice_->Flags &= ~DO_DEVICE_INITIALIZING;
    ASSERT_EQ(IoCreateDevice(driver_, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &functionalDevice_), STATUS_SUCCESS);
    IoAttachDeviceToDeviceStack(functionalDevice_, bus_->Pdo());
    functionalDevice_->Flags &= ~DO_DEVICE_INITIALIZING;

    bare_ = std::make_unique<BareDevice>(functionalDevice_);
    model_ = TarvixModel::Create(bare_->context(), 3);
    ASSERT_NE(model_, nullptr);
    engine_ = model_->ModelGetEngine();
    hub_ = std::make_unique<StreamHub>(&engine_->ring);
    ASSERT_EQ(model_->ModelOpen(), STATUS_SUCCESS);
    kernel::Drain();
  }

  // The product's configuration at `speed` with both endpoints cut to `maxPacket` bytes (0: as built), on
  // a device whose clock runs `driftPpm` off.
  void BootWithRoom(hw::UsbSpeed speed, uint16_t maxPacket, int32_t driftPpm) {
    hw::InterfaceOptions options;
    options.speed = speed;
    Boot(options, [&](hw::EmulatedInterface& device) {
      std::vector<uint8_t> configuration = hw::DescriptorBuilder::Configuration(options, speed);
      for (size_t nth = 0; maxPacket != 0 && nth < 2; ++nth) {
        const size_t at = hw::DescriptorEditor::Find(configuration, USB_ENDPOINT_DESCRIPTOR_TYPE, -1, nth);
        ASSERT_NE(at, hw::DescriptorEditor::kNotFound);
        configuration[at + offsetof(USB_ENDPOINT_DESCRIPTOR, wMaxPacketSize)] = static_cast<uint8_t>(maxPacket);
        configuration[at + offsetof(USB_ENDPOINT_DESCRIPTOR, wMaxPacketSize) + 1] =
            static_cast<uint8_t>(maxPacket >> 8);
      }
      device.SetConfigurations({configuration});
      device.SetDriftPpm(driftPpm);
    });
  }

  void TearDown() override {
    // The last client leaving stops the streams, which drain as their frames pass.
    Stepping([&] {
      render_.reset();
      capture_.reset();
      duplex_.reset();
    });
    if (model_ != nullptr) {
      Stepping([&] { model_->ModelClose(ModelCloseStop); });
      // A stop refused as too early waits out the rest of the 100 ms in its work item.
      for (int frame = 0; frame < 200 && bare_->RemoveLockHeld() > 0; ++frame) Frames(1);
      kernel::Drain();
      hub_.reset();
      TarvixModel::Destroy(model_);
    }
    bare_.reset();
    if (functionalDevice_ != nullptr) {
      IoDetachDevice(analyzerDevice_);
      IoDeleteDevice(functionalDevice_);
    }
    if (analyzerDevice_ != nullptr) {
      IoDetachDevice(bus_->Pdo());
      IoDeleteDevice(analyzerDevice_);
    }
    bus_.reset();
    device_.reset();
    // Unloading checks that nothing of the machine's pool is left.
    if (driver_ != nullptr) {
      EXPECT_TRUE(kernel::UnloadDriver(driver_));
    }
  }

  // Runs `body` on a machine thread (it may wait for transfers to drain) while the frames go on; `each`
  // runs on this thread after each frame.
  void Stepping(const std::function<void()>& body, const std::function<void()>& each = {}) {
    std::atomic<bool> done{false};
    {
      sim::MachineThread thread("engine caller", [&] {
        body();
        done = true;
      });
      for (int frame = 0; frame < 10000 && !done; ++frame) {
        Frames(1);
        if (each) each();
      }
    }
    ASSERT_TRUE(done.load());
  }

  static void Frames(ULONG count) { sim::AdvanceClock(count * sim::usb::UsbBus::kFrameTicks); }

  AudioConfiguration Configuration() {
    AudioConfiguration configuration;
    model_->ModelGetAudioConfig(&configuration);
    return configuration;
  }

  // Selects a rate while no client is active (the ring hands it to the engine's work item).
  ULONG SelectRate(ULONG index) {
    ULONG sequence = Configuration().sequence;
    const ULONG rate = hub_->HubGetRateInfo(&sequence, index);
    kernel::Drain();
    return rate;
  }

  // A capture pin, then a render pin, at the current rate; frames run until both carry audio.
  void StartLoopback() {
    capture_ = std::make_unique<CapturePin>(hub_.get(), Configuration());
    ASSERT_EQ(capture_->Start(), S_OK);
    render_ = std::make_unique<RenderPin>(hub_.get(), Configuration());
    render_->Feed();
    kernel::Drain();
    ASSERT_TRUE(engine_->transport.IsStreaming());
  }

  // Where the render ramp starts in the capture recording, or -1.
  long RampStart() const {
    const auto& left = capture_->Left();
    for (size_t i = 0; i < left.size(); ++i) {
      if (left[i] == RenderPin::Sample(0)) return static_cast<long>(i);
    }
    return -1;
  }

  sim::ManualClockScope clock_;
  std::unique_ptr<hw::EmulatedInterface> device_;
  std::unique_ptr<sim::usb::UsbBus> bus_;
  PDRIVER_OBJECT driver_ = nullptr;
  PDEVICE_OBJECT analyzerDevice_ = nullptr;
  PDEVICE_OBJECT functionalDevice_ = nullptr;
  Analyzer analyzer_;
  std::unique_ptr<BareDevice> bare_;
  TarvixModel* model_ = nullptr;
  UsbAudioEngine* engine_ = nullptr;
  std::unique_ptr<StreamHub> hub_;
  std::unique_ptr<CapturePin> capture_;
  std::unique_ptr<RenderPin> render_;
  std::unique_ptr<DuplexPin> duplex_;
};

// ---------------------------------------------------------------------------------------------------------
// The audio path

// At 48 kHz every 1 ms batch holds 48 frames. Delivery starts with the batch that brings the captured
// count to 15 ms of frames (720), so the first 14 batches reach no client.
constexpr ULONG kBatch48 = 48;
constexpr ULONG kStartDelayFrames48 = 720;
constexpr ULONG kFirstDeliveredFrame48 = kStartDelayFrames48 - kBatch48;

TEST_F(EngineTest, RenderComesBackThroughCaptureSampleExactly) {
  ASSERT_EQ(SelectRate(kRate48), 48000u);
  StartLoopback();
  Frames(1000);

  // The render pin aligns with the first delivered batch: its first frame goes to the played position
  // 720 + PeakDelay x 50 + 50 (the capture delay and one packet at 48 kHz ahead of the capture clock). The
  // device plays back what it received and captures it again D frames later; the engine never sees the
  // capture of the transfers that primed the ring, and the output starts with the first transfer after them.
  ASSERT_EQ(engine_->GetPeakDelay(), 3u);
  const hw::CaptureStats captured = device_->Capture();
  const hw::PlaybackStats played = device_->Playback();
  const long primingFrames = static_cast<long>(engine_->transport.SlotCount() * kBatch48);
  const long loopback = static_cast<long>(device_->LoopbackDelay() + played.firstPlayTick - captured.firstPacketTick) -
                        primingFrames;
  const long expectedStart = kStartDelayFrames48 + 3 * 50 + 50 + loopback - kFirstDeliveredFrame48;

  const auto& left = capture_->Left();
  ASSERT_EQ(RampStart(), expectedStart);
  for (long i = 0; i < expectedStart; ++i) {
    ASSERT_EQ(left[i], 0) << "frame " << i;
  }
  for (size_t i = expectedStart; i < left.size(); ++i) {
    ASSERT_EQ(left[i], RenderPin::Sample(i - expectedStart)) << "frame " << i;
  }
  EXPECT_GT(left.size() - expectedStart, 40000u);
  EXPECT_EQ(played.underruns + played.overflows, 0u);
  EXPECT_EQ(capture_->AllStatus(), 0u);
  EXPECT_EQ(render_->Status(), 0u);
}

// A start whose thread is held up `GetParam()` frames between reading the bus's frame and submitting its ring
// (a busy machine): past the ring's first frames the bus overtakes it, and the start is made again. The first
// ring's transfers took render frames from the ring before it failed; the host's output must still reach the
// device where it does after a start nothing held up, or it would play that much early, out of line with its
// inputs, for the whole session. (What the first ring's transfers already sent plays before it.)
class HeldStartTest : public EngineTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(HeldStartTest, TheHostsOutputReachesTheDeviceWhereAfterAStartNothingHeldUp) {
  // Where the host's first output frame lands among the frames the device received from the ring that runs,
  // after a start nothing held up (the row held up for 0 frames shows it).
  constexpr long kFirstOutputFrame = 1840;
  ASSERT_EQ(SelectRate(kRate48), 48000u);
  device_->RecordPlayback(200000);
  device_->Faults().HoldSubmitter(GetParam());
  capture_ = std::make_unique<CapturePin>(hub_.get(), Configuration());
  HRESULT started = E_FAIL;
  Stepping([&] { started = capture_->Start(); });
  ASSERT_EQ(started, S_OK);
  ASSERT_TRUE(engine_->transport.IsStreaming());
  const long before = static_cast<long>(device_->Recording().size());
  render_ = std::make_unique<RenderPin>(hub_.get(), Configuration());
  render_->Feed();
  Frames(1000);
  const std::vector<int32_t> played = device_->Recording();
  const auto first = std::find(played.begin(), played.end(), RenderPin::Sample(0));
  ASSERT_NE(first, played.end());
  EXPECT_EQ((first - played.begin()) - before, kFirstOutputFrame) << before << " frames received before";
}

// Past the ring's first transfer's frame (8 ahead) and the frame of its next flight (a ring of 10 later).
INSTANTIATE_TEST_SUITE_P(Holds, HeldStartTest, ::testing::Values(0u, 20u));

// A first start whose thread is held up `frames` frames before it submits transfer `slot` of its ring (-1:
// nothing held). Held at the first transfer, the bus overtakes the ring before it ran; held later, the ring's
// first transfers run, capture reaches the start delay and a client would be given frames and aligned, before
// the bus overtakes the held transfer and the engine starts a new ring. The client must start as after a start
// nothing held up: given nothing and aligned on nothing by the abandoned ring, told of no restart, and the
// host's output reaching the device as many frames after the new ring's start as after an unheld start's
// (the row with nothing held gives that figure for each client). A client aligned on the abandoned ring
// would keep that place in the new one for the whole session.
enum class Client { kCapture, kRender, kDuplex };

struct HeldRingRow {
  Client client;
  int slot;
  uint32_t frames;
  int attempts = 1;  // attempts in a row held so
};

void PrintTo(const HeldRingRow& row, std::ostream* out) {
  static const char* const kNames[] = {"capture", "render", "duplex"};
  *out << kNames[static_cast<int>(row.client)] << " client, slot " << row.slot << " held " << row.frames
       << " frames in " << row.attempts << " attempts";
}

class OvertakenRingTest : public EngineTest, public ::testing::WithParamInterface<HeldRingRow> {
 protected:
  static constexpr int kNothingHeld = -1;

  // Frames the client was given: captured frames, or (render) ramp frames the hub took into the ring.
  ULONG Given() const {
    if (capture_) return static_cast<ULONG>(capture_->Left().size());
    return render_ ? render_->Written() : duplex_->Given();
  }
  int Restarts() const {
    if (render_) return render_->Restarts();
    if (duplex_) return duplex_->Restarts();
    int flags = 0;
    for (const auto& [status, recorded] : capture_->Status()) flags += (status & AudioBufferRing::kRestartFlag) != 0;
    return flags;
  }
};

TEST_P(OvertakenRingTest, TheClientStartsAsAfterAStartNothingHeldUp) {
  // After an unheld start: the host's first output frame reaches the device this many frames after the
  // first frame the ring that runs sent (render pin and duplex client alike: the first delivered batch
  // places both), and the capture pin holds this many frames 300 frames after its start.
  constexpr long kOutputAt = 1840;
  constexpr ULONG kCapturedAfter300 = 12800;
  const HeldRingRow row = GetParam();
  if (row.client == Client::kRender) {
    // The device still runs at the open's rate (the ring took 48 kHz while the device was not started): the
    // pin's first write sends the clock requests and its period waits, to be placed by the first batch
    // delivered, while a work item starts the streams. (A pin whose write starts the streams itself is
    // placed only after the start returned.)
    bare_->SetState(DeviceStateStopPending);
    ASSERT_EQ(SelectRate(kRate48), 48000u);
    bare_->SetState(DeviceStateStarted);
  } else {
    ASSERT_EQ(SelectRate(kRate48), 48000u);
  }
  device_->RecordPlayback(200000);
  if (row.slot != kNothingHeld) analyzer_.HoldRingTransfer(row.slot, row.frames, row.attempts);
  HRESULT started = E_FAIL;
  switch (row.client) {
    case Client::kCapture:
      capture_ = std::make_unique<CapturePin>(hub_.get(), Configuration());
      Stepping([&] { started = capture_->Start(); });
      break;
    case Client::kRender:
      render_ = std::make_unique<RenderPin>(hub_.get(), Configuration());
      Stepping([&] { render_->Feed(); });
      // The start has returned once the engine streams.
      for (int frame = 0; frame < 200 && !engine_->IsStreaming(); ++frame) Frames(1);
      started = engine_->IsStreaming() ? S_OK : E_FAIL;
      break;
    case Client::kDuplex:
      duplex_ = std::make_unique<DuplexPin>(hub_.get(), Configuration());
      Stepping([&] { started = duplex_->Start(); });
      break;
  }
  ASSERT_EQ(started, S_OK);
  ASSERT_TRUE(engine_->transport.IsStreaming());
  ASSERT_EQ(analyzer_.PipeResets(), row.slot == kNothingHeld ? 2 : 2 * (row.attempts + 1))
      << "one start, made again after each held attempt";
  const ULONG givenByTheStart = Given();
  const long sentBefore = static_cast<long>(device_->Recording().size());
  Frames(300);
  const ULONG givenAfter300 = Given();
  Frames(700);

  EXPECT_EQ(Restarts(), 0) << givenByTheStart << " frames given by the start";
  EXPECT_EQ(givenByTheStart, 0u) << "given by the overtaken ring";
  if (row.client == Client::kCapture) {
    EXPECT_EQ(givenAfter300, kCapturedAfter300);
    return;
  }
  // Where the host's frame 0 lies among what the device received, from the ramp's first frame there: a
  // client aligned on the abandoned ring lost its first frames with it, and places the rest elsewhere.
  const std::vector<int32_t> played = device_->Recording();
  const auto first =
      std::find_if(played.begin() + sentBefore, played.end(), [](int32_t s) { return s > 0 && s % 256 == 0; });
  ASSERT_NE(first, played.end());
  const long hostFrame = (*first >> 8) - 1;
  const long outputAt = (first - played.begin()) - hostFrame - sentBefore;
  EXPECT_EQ(hostFrame, 0) << "host frames lost with the abandoned ring";
  EXPECT_EQ(outputAt, kOutputAt) << sentBefore << " frames received before the ring that runs";
}

INSTANTIATE_TEST_SUITE_P(
    Holds, OvertakenRingTest,
    // Per client: nothing held; the first transfer (the ring never ran); the 6th, held 60 frames (40 would
    // end the ring before capture reached the start delay); the last, the 10th of a ring of 10, in one
    // attempt and in two in a row (the third stands).
    ::testing::Values(HeldRingRow{Client::kCapture, -1, 0}, HeldRingRow{Client::kCapture, 0, 40},
                      HeldRingRow{Client::kCapture, 5, 60}, HeldRingRow{Client::kCapture, 9, 40},
                      HeldRingRow{Client::kCapture, 9, 40, 2}, HeldRingRow{Client::kRender, -1, 0},
                      HeldRingRow{Client::kRender, 0, 40}, HeldRingRow{Client::kRender, 5, 60},
                      HeldRingRow{Client::kRender, 9, 40}, HeldRingRow{Client::kRender, 9, 40, 2},
                      HeldRingRow{Client::kDuplex, -1, 0}, HeldRingRow{Client::kDuplex, 0, 40},
                      HeldRingRow{Client::kDuplex, 5, 60}, HeldRingRow{Client::kDuplex, 9, 40},
                      HeldRingRow{Client::kDuplex, 9, 40, 2}));

// A first start the bus overtakes after its ring's first transfers ran, in every attempt: it fails, and its
// rings gave the client nothing, so the next start (the client stopped and started again) owes it no
// restart: its capture runs as after a start that follows an unheld one.
TEST_F(EngineTest, AStartOvertakenInEveryAttemptLeavesNothingForTheNext) {
  ASSERT_EQ(SelectRate(kRate48), 48000u);
  analyzer_.HoldRingTransfer(9, 40, 3);
  capture_ = std::make_unique<CapturePin>(hub_.get(), Configuration());
  Stepping([&] { capture_->Start(); });
  ASSERT_EQ(analyzer_.PipeResets(), 6) << "three attempts";
  EXPECT_FALSE(engine_->IsStreaming());
  EXPECT_FALSE(engine_->transport.IsStreaming());
  EXPECT_EQ(capture_->Left().size(), 0u) << "given by the overtaken rings";

  // The start after the failed one, then one after it that nothing disturbed: the same capture each time.
  size_t given[2] = {};
  for (size_t& frames : given) {
    HRESULT started = E_FAIL;
    const size_t before = capture_->Left().size();
    Stepping([&] {
      capture_->Stop();
      started = capture_->Start();
    });
    ASSERT_EQ(started, S_OK);
    ASSERT_TRUE(engine_->transport.IsStreaming());
    Frames(300);
    frames = capture_->Left().size() - before;
  }
  EXPECT_EQ(given[0], given[1]);
  EXPECT_EQ(capture_->AllStatus() & AudioBufferRing::kRestartFlag, 0u);
}

// A restart after a stream failure whose ring the bus overtakes after its first transfers ran, then made
// again: the clients hear of the restart once, with the first batch of the ring that stands, and nothing
// reaches them between the failure and that batch. So too where the first start was itself made again
// (held 60 frames at the 6th transfer of its ring, which had delivered by then): the ring it abandoned
// leaves neither a flag owed nor one taken from the failure's.
class RestartAfterStartTest : public EngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RestartAfterStartTest, ARestartOvertakenInItsRingFlagsItsClientsOnce) {
  const bool firstStartMadeAgain = GetParam();
  ASSERT_EQ(SelectRate(kRate48), 48000u);
  if (firstStartMadeAgain) analyzer_.HoldRingTransfer(5, 60);
  capture_ = std::make_unique<CapturePin>(hub_.get(), Configuration());
  HRESULT started = E_FAIL;
  Stepping([&] { started = capture_->Start(); });
  ASSERT_EQ(started, S_OK);
  render_ = std::make_unique<RenderPin>(hub_.get(), Configuration());
  render_->Feed();
  kernel::Drain();
  ASSERT_TRUE(engine_->transport.IsStreaming());
  const LONG startResets = firstStartMadeAgain ? 4 : 2;
  ASSERT_EQ(analyzer_.PipeResets(), startResets);
  Frames(200);
  analyzer_.HoldRingTransfer(9, 40);
  device_->Faults().RejectStartFrame(1);
  ULONG frames = 0;
  for (; engine_->transport.IsStreaming() && frames < 100; ++frames) Frames(1);
  ASSERT_LT(frames, 100u) << "the stream never failed";
  const size_t recordedAtFailure = capture_->Left().size();
  Frames(300);

  EXPECT_EQ(analyzer_.PipeResets(), startResets + 4) << "a restart, made again";
  EXPECT_TRUE(engine_->IsStreaming());
  EXPECT_TRUE(engine_->transport.IsStreaming());
  std::vector<size_t> restarts;
  for (const auto& [flags, recorded] : capture_->Status()) {
    if ((flags & AudioBufferRing::kRestartFlag) != 0) restarts.push_back(recorded);
  }
  EXPECT_EQ(restarts, std::vector<size_t>{recordedAtFailure});
}

INSTANTIATE_TEST_SUITE_P(FirstStarts, RestartAfterStartTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "MadeAgain" : "NothingHeld"; });

// The device pulled out while a start held up in every attempt is made again: the second attempt finds it
// gone and the start ends there, failed, without a third attempt at a device that is not there.
TEST_F(EngineTest, ADevicePulledOutDuringTheSecondAttemptEndsTheStart) {
  ASSERT_EQ(SelectRate(kRate48), 48000u);
  analyzer_.HoldRingTransfer(5, 60, UsbAudioEngine::kStartAttempts);
  capture_ = std::make_unique<CapturePin>(hub_.get(), Configuration());
  bool pulled = false;
  Stepping([&] { capture_->Start(); },
           [&] {
             // The second attempt has reset both pipes and waits in its hold: the bus pulls the device out
             // at its next frame.
             if (!pulled && analyzer_.PipeResets() == 4) device_->Faults().RequestSurpriseRemoval();
             pulled = pulled || analyzer_.PipeResets() == 4;
           });
  ASSERT_TRUE(pulled);
  EXPECT_EQ(analyzer_.PipeResets(), 4) << "no third attempt";
  EXPECT_FALSE(engine_->IsStreaming());
  EXPECT_FALSE(engine_->transport.IsStreaming());
  EXPECT_FALSE(NT_SUCCESS(engine_->StreamingStatus()));
}

TEST_F(EngineTest, CaptureReachesClientsFifteenMillisecondsAfterTheStart) {
  ASSERT_EQ(SelectRate(kRate48), 48000u);
  capture_ = std::make_unique<CapturePin>(hub_.get(), Configuration());
  ASSERT_EQ(capture_->Start(), S_OK);
  for (ULONG ms = 0; ms < 40; ++ms) {
    Frames(1);
    const ULONGLONG position = engine_->GetSamplePosition();
    // Whole periods only: what the pin holds lags by less than one.
    const ULONGLONG delivered = position < kStartDelayFrames48 ? 0 : position - kFirstDeliveredFrame48;
    ASSERT_EQ(capture_->Left().size(), delivered / CapturePin::kPeriod * CapturePin::kPeriod)
        << "at " << position << " frames";
  }
  EXPECT_GT(capture_->Left().size(), 0u);
}

// From the USB completion through the ring and the hub into both clients and back into the render ring:
// nothing on the way takes pool or waits (a blocking wait at DISPATCH_LEVEL, or one under a spin lock, is a
// verifier failure, recorded here instead of aborting).
TEST_F(EngineTest, AudioPathAllocatesNothingAndNeverWaits) {
  ASSERT_EQ(SelectRate(kRate96), 96000u);
  StartLoopback();
  Frames(100);
  ASSERT_GE(RampStart(), 0);
  kernel::VerifierCapture verifier;
  const ULONGLONG before = kernel::PoolAllocationCount();
  const size_t recorded = capture_->Left().size();
  Frames(500);
  EXPECT_EQ(kernel::PoolAllocationCount(), before);
  EXPECT_EQ(verifier.Failures(), std::vector<std::string>{});
  EXPECT_EQ(capture_->Left().size() - recorded, 500u * 96);
  EXPECT_TRUE(engine_->transport.IsStreaming());
}

// ---------------------------------------------------------------------------------------------------------
// Rates

// A rate the device does not run at when streams start: the clock requests go out in their order, the
// start is answered 0x60000001 and the streams start from a work item, at the new rate.
TEST_F(EngineTest, RateChangeBeforeAStartRunsTheClockRequestsThenStartsFromAWorkItem) {
  analyzer_.Take();
  // The device is not started while the ring takes the new rate, so the engine's work item that would
  // set it on the device does nothing: the ring and the device disagree when the client comes.
  bare_->SetState(DeviceStateStopPending);
  ASSERT_EQ(SelectRate(kRate96), 96000u);
  EXPECT_TRUE(analyzer_.Take().empty());
  bare_->SetState(DeviceStateStarted);

  capture_ = std::make_unique<CapturePin>(hub_.get(), Configuration());
  ASSERT_EQ(capture_->Start(), S_OK);
  EXPECT_EQ(analyzer_.Take(), RateChange(96000));
  kernel::Drain();
  EXPECT_TRUE(engine_->IsStreaming());
  EXPECT_EQ(analyzer_.PipeResets(), 2);
  // Answered kStatusStartAfterRateChange, the caller went back without starting: a work item did.
  EXPECT_NE(analyzer_.FirstResetThread(), std::this_thread::get_id());
  EXPECT_NE(analyzer_.FirstResetThread(), std::thread::id());
  EXPECT_EQ(device_->SampleRate(), 96000u);
  EXPECT_EQ(engine_->transport.NominalRate(), 96000u);
  Frames(100);
  EXPECT_GT(capture_->Left().size(), 0u);
  // The same rate again sends nothing.
  EXPECT_EQ(engine_->SetSampleRate(Configuration().sequence, kRate96), STATUS_SUCCESS);
  EXPECT_TRUE(analyzer_.Take().empty());
}

// Every open sends the ring's rate to the device although it may run at it already; a second close closes
// nothing.
TEST_F(EngineTest, EveryOpenAppliesTheRate) {
  EXPECT_EQ(analyzer_.Take(), RateChange(44100)) << "the fixture's open";
  EXPECT_EQ(model_->ModelGetClockStatus(), 1) << "the internal clock is always locked";
  Stepping([&] { model_->ModelClose(ModelCloseStop); });
  EXPECT_FALSE(engine_->IsOpen());
  EXPECT_FALSE(model_->ModelIsStarted());
  Stepping([&] { model_->ModelClose(ModelCloseSurpriseRemoval); });
  EXPECT_TRUE(analyzer_.Take().empty());
  ASSERT_EQ(model_->ModelOpen(), STATUS_SUCCESS);
  EXPECT_EQ(analyzer_.Take(), RateChange(44100));
  EXPECT_EQ(engine_->SetSampleRate(Configuration().sequence, 0), STATUS_SUCCESS);
  EXPECT_TRUE(analyzer_.Take().empty()) << "the same rate again, after the open's";
}

// While the streams run the configuration stays and only the current rate counts as supported; once they
// have stopped, the configuration refused before applies.
TEST_F(EngineTest, ConfigurationAndRateAreKeptWhileStreaming) {
  ASSERT_EQ(SelectRate(kRate48), 48000u);
  capture_ = std::make_unique<CapturePin>(hub_.get(), Configuration());
  ASSERT_EQ(capture_->Start(), S_OK);
  kernel::Drain();
  ASSERT_TRUE(engine_->IsStreaming());
  EXPECT_TRUE(model_->ModelIsRateSupported(48000));
  EXPECT_FALSE(model_->ModelIsRateSupported(44100)) << "only the current rate while streaming";
  const ULONG sequence = Configuration().sequence;
  AudioConfiguration next;
  ASSERT_EQ(model_->ModelBuildAudioConfig(sequence + 1, &next), STATUS_SUCCESS);
  EXPECT_EQ(model_->ModelApplyAudioConfig(&next), E_FAIL);
  EXPECT_EQ(Configuration().sequence, sequence);

  capture_->Stop();
  Frames(300);
  ASSERT_FALSE(engine_->IsStreaming());
  EXPECT_EQ(model_->ModelApplyAudioConfig(&next), 0);
  EXPECT_EQ(Configuration().sequence, sequence + 1);
  EXPECT_TRUE(model_->ModelIsRateSupported(44100));
}

TEST_F(EngineTest, ASecondClientAtAnotherRateIsRefused) {
  ASSERT_EQ(SelectRate(kRate48), 48000u);
  StartLoopback();
  analyzer_.Take();
  EXPECT_EQ(SelectRate(kRate96), 48000u);
  EXPECT_TRUE(analyzer_.Take().empty());
  EXPECT_EQ(device_->SampleRate(), 48000u);
  EXPECT_EQ(engine_->GetSampleRate(), 48000u);
}

// Each rate the ring selects is handed to a work item of its own, and those run in whatever order the
// system's worker threads take them. A request queued while an older one holds the engine finds the newest
// selection when it runs: the device hears the rate selected last, and no older one after it.
TEST_F(EngineTest, RateRequestsQueuedBehindABusyEngineBringTheDeviceToTheNewestRateOnly) {
  analyzer_.Take();
  analyzer_.HoldNextRate();
  ULONG sequence = Configuration().sequence;
  ASSERT_EQ(hub_->HubGetRateInfo(&sequence, kRate48), 48000u);
  sim::Settle();
  struct Release {
    Analyzer& analyzer;
    ~Release() { analyzer.ReleaseHeldRate(); }
  } release{analyzer_};
  ASSERT_TRUE(analyzer_.HoldingRate()) << "the first request's work item holds the engine";

  // Back and forth while it waits, ending at 96 kHz.
  for (ULONG index : {kRate96, kRate48, 0u, kRate48, kRate96}) {
    ULONG current = sequence;
    EXPECT_EQ(hub_->HubGetRateInfo(&current, index), Configuration().rates[index]);
  }
  analyzer_.ReleaseHeldRate();
  kernel::Drain();

  std::vector<ControlRequest> expected = RateChange(48000);
  for (const ControlRequest& request : RateChange(96000)) expected.push_back(request);
  EXPECT_EQ(analyzer_.Take(), expected);
  EXPECT_EQ(device_->SampleRate(), 96000u);
  EXPECT_EQ(engine_->transport.NominalRate(), 96000u);
  EXPECT_EQ(engine_->GetSampleRate(), 96000u);
}

// ---------------------------------------------------------------------------------------------------------
// Failures and power

// A stream that falls off its schedule stops itself and asks the engine for a restart: the engine
// restarts once, and the first batch delivered afterwards carries the restart flag.
struct FailureRow {
  const char* what;
  std::function<void(hw::BusFaults&)> arm;
};

class EngineFailureTest : public EngineTest, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(EngineFailureTest, RestartsOnceAndFlagsTheFirstCaptureAfterIt) {
  ASSERT_EQ(SelectRate(kRate48), 48000u);
  StartLoopback();
  Frames(200);
  ASSERT_EQ(analyzer_.PipeResets(), 2);
  GetParam().arm(device_->Faults());
  ULONG frames = 0;
  for (; engine_->transport.IsStreaming() && frames < 100; ++frames) Frames(1);
  ASSERT_LT(frames, 100u) << "the stream never failed";
  // The restart's stop waits for the late transfers to drain; the new ring must run on time.
  device_->Faults().Clear();
  const size_t recordedAtFailure = capture_->Left().size();
  Frames(300);

  EXPECT_EQ(analyzer_.PipeResets(), 4) << "one restart";
  EXPECT_TRUE(engine_->IsStreaming());
  EXPECT_TRUE(engine_->transport.IsStreaming());
  EXPECT_GT(capture_->Left().size(), recordedAtFailure + 200 * kBatch48);
  std::vector<size_t> restarts;
  for (const auto& [flags, recorded] : capture_->Status()) {
    if ((flags & AudioBufferRing::kRestartFlag) != 0) restarts.push_back(recorded);
  }
  // Nothing was delivered between the failure and the flagged batch.
  EXPECT_EQ(restarts, std::vector<size_t>{recordedAtFailure});
}

INSTANTIATE_TEST_SUITE_P(Faults, EngineFailureTest,
                         ::testing::Values(FailureRow{"bad start frame", [](hw::BusFaults& f) { f.RejectStartFrame(1); }},
                                           FailureRow{"late completions",
                                                      [](hw::BusFaults& f) { f.SetCompletionLatency(12); }}),
                         [](const auto& info) { return info.index == 0 ? "BadStartFrame" : "LateCompletions"; });

// A restart whose start the device refuses too (its start frame rejected again, here 3 times in a row) is
// not the end of streaming: the engine tries again until the streams run, and the first batch delivered
// afterwards carries the restart flag, so the clients restart with it.
TEST_F(EngineTest, ARestartTheDeviceRefusesIsTriedAgainUntilTheStreamsRun) {
  ASSERT_EQ(SelectRate(kRate48), 48000u);
  StartLoopback();
  Frames(200);
  device_->Faults().RejectStartFrame(4);
  ULONG frames = 0;
  for (; engine_->transport.IsStreaming() && frames < 100; ++frames) Frames(1);
  ASSERT_LT(frames, 100u) << "the stream never failed";
  const size_t recordedAtFailure = capture_->Left().size();
  Frames(1000);
  EXPECT_TRUE(engine_->IsStreaming());
  EXPECT_TRUE(engine_->transport.IsStreaming());
  EXPECT_GT(capture_->Left().size(), recordedAtFailure + 200 * kBatch48);
  size_t flagged = 0;
  for (const auto& [flags, recorded] : capture_->Status()) flagged += (flags & AudioBufferRing::kRestartFlag) != 0;
  EXPECT_GE(flagged, 1u);
}

// A session whose streams failed and could not start again (the device's clock too fast for its packets,
// which the restart refuses; every start frame rejected, which a retry meets every 100 ms), and whose
// clients then leave: the next session, at a rate the device carries, starts afresh. Nothing of the last
// one reaches it: neither its restart flag (a client would drop its first frames) nor a retry still
// waiting (it would restart the new streams). Meanwhile the engine keeps one restart item at most.
struct RefusedRestartRow {
  const char* name;
  hw::UsbSpeed speed;
  uint16_t maxPacket;  // of both endpoints; 0: as built
  int32_t driftPpm;
  bool rejectStartFrames;  // from 200 ms in until the clients have left
};

class RefusedRestartTest : public EngineTest, public ::testing::WithParamInterface<RefusedRestartRow> {
 protected:
  void SetUp() override { BootWithRoom(GetParam().speed, GetParam().maxPacket, GetParam().driftPpm); }
};

TEST_P(RefusedRestartTest, TheNextSessionStartsAfreshFromItsFirstFrame) {
  const RefusedRestartRow& row = GetParam();
  ASSERT_EQ(SelectRate(kRate48), 48000u);
  StartLoopback();
  Frames(200);
  if (row.rejectStartFrames) device_->Faults().RejectStartFrame(hw::BusFaults::kUntilCleared);
  ULONG frames = 0;
  for (; engine_->transport.IsStreaming() && frames < 300; ++frames) Frames(1);
  ASSERT_LT(frames, 300u) << "the stream never stopped";
  // A second of refused restarts, with the failure reported twice more as a completion does: one restart
  // item at most, queued or waiting out its pause, so one try every 100 ms.
  const LONG resetsBefore = analyzer_.PipeResets();
  uint64_t mostItems = 0;
  for (int ms = 0; ms < 1000; ++ms) {
    Frames(1);
    if (ms == 250 || ms == 650) {
      KIRQL irql;
      KeRaiseIrql(DISPATCH_LEVEL, &irql);
      engine_->ChangeStreamState(UsbAudioEngine::StreamRestart, FALSE);
      KeLowerIrql(irql);
    }
    sim::Settle();
    mostItems = std::max(mostItems, kernel::PoolUsageOfTag(POOL_TAG_ENGINE_WORK).blocks);
  }
  EXPECT_LE(mostItems, 1u);
  EXPECT_LE(analyzer_.PipeResets() - resetsBefore, 2 * 10) << "a start's two pipe resets per try";
  EXPECT_FALSE(engine_->transport.IsStreaming());

  // The clients leave, and the next session starts at once, at a rate the device carries.
  Stepping([&] {
    render_.reset();
    capture_.reset();
  });
  device_->Faults().Clear();
  const LONG resets = analyzer_.PipeResets();
  ASSERT_EQ(SelectRate(0), 44100u);
  StartLoopback();
  Frames(500);
  EXPECT_EQ(analyzer_.PipeResets() - resets, 2) << "one start, no restart";
  EXPECT_EQ(capture_->AllStatus() & AudioBufferRing::kRestartFlag, 0u);
  // The ramp comes back whole: nothing restarted it.
  const long start = RampStart();
  ASSERT_GE(start, 0);
  const auto& left = capture_->Left();
  for (size_t i = start; i < left.size(); ++i) ASSERT_EQ(left[i], RenderPin::Sample(i - start)) << "frame " << i;
  EXPECT_GT(left.size() - start, 400u * 44);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedRestartTest,
    ::testing::Values(RefusedRestartRow{"ClockTooFastForThePackets", hw::UsbSpeed::Full, 392, 25000, false},
                      RefusedRestartRow{"StartFramesRejected", hw::UsbSpeed::High, 0, 0, true},
                      RefusedRestartRow{"StartFramesRejectedFullSpeed", hw::UsbSpeed::Full, 0, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A device whose clock runs too fast for its packets at 48 kHz (full speed, 392-byte endpoints: 49 stereo
// frames a millisecond, the clock 2.5 % fast): the restart after the stall is refused for good, with the
// reason, rather than tried again for as long as the clients wait; once they have left the device offers
// only what it carries at the clock it showed, and keeps doing so while it stays plugged in (setting the
// rate again, which a power cycle does, forgets the measurement but not the stall).
class FastClockTest : public EngineTest {
 protected:
  void SetUp() override { BootWithRoom(hw::UsbSpeed::Full, 392, 25000); }
};

TEST_F(FastClockTest, ARateTheClockOutranIsRefusedAndNoLongerOffered) {
  ASSERT_EQ(Configuration().rateCount, 2u) << "44.1 and 48 kHz fit 392 bytes a frame at their nominal rates";
  ASSERT_EQ(SelectRate(kRate48), 48000u);
  StartLoopback();
  for (ULONG frames = 0; engine_->transport.IsStreaming() && frames < 300; ++frames) Frames(1);
  Frames(300);
  EXPECT_FALSE(engine_->IsStreaming()) << "no retry can start the streams at that clock";
  EXPECT_EQ(engine_->StreamingStatus(), STATUS_DEVICE_CONFIGURATION_ERROR);
  EXPECT_EQ(analyzer_.PipeResets(), 2) << "the restart was refused before its streams started";
  WCHAR reason[kStreamRefusalChars];
  engine_->GetRefusal(reason, kStreamRefusalChars);
  EXPECT_NE(std::u16string(reason).find(u"at 48000 Hz, which the device's clock runs at 49"), std::u16string::npos);

  Stepping([&] {
    render_.reset();
    capture_.reset();
  });
  kernel::Drain();
  const auto offered = [&] {
    const AudioConfiguration configuration = Configuration();
    return std::vector<ULONG>(configuration.rates, configuration.rates + configuration.rateCount);
  };
  EXPECT_EQ(offered(), std::vector<ULONG>{44100});
  EXPECT_EQ(device_->SampleRate(), 44100u) << "the nearest rate the device carries";

  Stepping([&] { model_->ModelClose(ModelClosePowerDown); });
  ASSERT_EQ(model_->ModelOpen(), STATUS_SUCCESS);
  kernel::Drain();
  EXPECT_EQ(offered(), std::vector<ULONG>{44100}) << "after a power cycle";
}

// Power down closes the model keeping the wish to stream; power up opens it again, applies the rate anew
// and resumes by itself, and the first capture afterwards carries the restart flag.
TEST_F(EngineTest, PowerDownAndUpResumesStreaming) {
  ASSERT_EQ(SelectRate(kRate48), 48000u);
  StartLoopback();
  Frames(100);
  Stepping([&] { model_->ModelClose(ModelClosePowerDown); });
  bare_->SetState(DeviceStatePoweredDown);
  EXPECT_FALSE(engine_->transport.IsStreaming());
  EXPECT_TRUE(engine_->IsStreaming());
  const size_t recordedAtClose = capture_->Left().size();
  Frames(50);
  EXPECT_EQ(capture_->Left().size(), recordedAtClose);

  analyzer_.Take();
  bare_->SetState(DeviceStateStarted);
  ASSERT_EQ(model_->ModelOpen(), STATUS_SUCCESS);
  // The open applies the rate although it did not change, then starts from a work item.
  EXPECT_EQ(analyzer_.Take(), RateChange(48000));
  kernel::Drain();
  EXPECT_TRUE(engine_->transport.IsStreaming());
  // Opening an open engine changes nothing.
  EXPECT_EQ(engine_->Open(), STATUS_SUCCESS);
  EXPECT_TRUE(analyzer_.Take().empty());
  // Priming and the start delay take their 25 ms again.
  Frames(200);
  EXPECT_GT(capture_->Left().size(), recordedAtClose + 160 * kBatch48);
  std::vector<size_t> restarts;
  for (const auto& [flags, recorded] : capture_->Status()) {
    if ((flags & AudioBufferRing::kRestartFlag) != 0) restarts.push_back(recorded);
  }
  EXPECT_EQ(restarts, std::vector<size_t>{recordedAtClose});
}

// A refused restart's retry waits out its pause while the device is power-cycled: the open leaves the
// restart to the waiting item, which must set the rate first (every open applies it again) and then brings
// the streams back from the start item that follows. The restart belongs to its session: when the clients
// left meanwhile and a new session streams, the waiting item restarts nothing of the old one, and neither
// keeps the new one's streams stopped after a power cycle nor swallows a failure of theirs; nor does such a
// failure, which the open's own restart mends, restart the new streams a second time once the item ends.
struct PauseRow {
  const char* name;
  bool nextSession;  // the clients leave and come back during the pause
  bool powerCycle;   // then the device is power-cycled; otherwise the new streams fail as a completion says
  bool failsFirst;   // the new streams fail before the power cycle, a failure the waiting item absorbs
};

class DuringARestartsPauseTest : public EngineTest, public ::testing::WithParamInterface<PauseRow> {};

TEST_P(DuringARestartsPauseTest, TheSessionStreamingThenIsRestarted) {
  const PauseRow& row = GetParam();
  ASSERT_EQ(SelectRate(kRate48), 48000u);
  StartLoopback();
  Frames(200);
  device_->Faults().RejectStartFrame(hw::BusFaults::kUntilCleared);
  for (ULONG frames = 0; engine_->transport.IsStreaming() && frames < 100; ++frames) Frames(1);
  Frames(150);
  if (row.nextSession) {
    // Still within the retry's pause: its item holds the one restart slot.
    Stepping([&] {
      render_.reset();
      capture_.reset();
      duplex_.reset();
    });
    device_->Faults().Clear();
    StartLoopback();
  }
  if (row.failsFirst) {
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    EXPECT_EQ(engine_->ChangeStreamState(UsbAudioEngine::StreamRestart, FALSE), UsbAudioEngine::kStreamAlreadyPending);
    KeLowerIrql(irql);
  }
  if (row.powerCycle) {
    Stepping([&] { model_->ModelClose(ModelClosePowerDown); });
    device_->Faults().Clear();
    analyzer_.Take();
  }
  // Counted from before the open: a restart inside it may reset the pipes before it returns.
  const LONG resets = analyzer_.PipeResets();
  const size_t recorded = capture_->Left().size();
  if (row.powerCycle) {
    ASSERT_EQ(engine_->Open(), STATUS_SUCCESS);
  } else {
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    engine_->ChangeStreamState(UsbAudioEngine::StreamRestart, FALSE);
    KeLowerIrql(irql);
  }
  Frames(600);
  if (row.powerCycle) {
    EXPECT_EQ(analyzer_.Take(), RateChange(48000));
  }
  EXPECT_EQ(analyzer_.PipeResets() - resets, 2) << "the two pipes started once";
  EXPECT_TRUE(engine_->IsStreaming());
  EXPECT_TRUE(engine_->transport.IsStreaming());
  EXPECT_GT(capture_->Left().size(), recorded + 300 * kBatch48);
}

INSTANTIATE_TEST_SUITE_P(Sessions, DuringARestartsPauseTest,
                         ::testing::Values(PauseRow{"PowerCycle", false, true, false},
                                           PauseRow{"NextSessionPowerCycle", true, true, false},
                                           PauseRow{"NextSessionFailsThenPowerCycle", true, true, true},
                                           PauseRow{"NextSessionFails", true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A restart item that runs while the device is on its way out does nothing, and leaves the way open: a
// failure reported once the device is back is restarted.
TEST_F(EngineTest, ARestartItemThatFindsTheDeviceStoppingLeavesTheNextFailureItsOwn) {
  ASSERT_EQ(SelectRate(kRate48), 48000u);
  StartLoopback();
  Frames(200);
  const auto reportFailure = [&] {
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    const LONG answer = engine_->ChangeStreamState(UsbAudioEngine::StreamRestart, FALSE);
    KeLowerIrql(irql);
    Frames(50);
    return answer;
  };
  bare_->SetState(DeviceStateStopPending);
  EXPECT_EQ(reportFailure(), UsbAudioEngine::kStreamQueued);
  EXPECT_EQ(analyzer_.PipeResets(), 2);
  bare_->SetState(DeviceStateStarted);
  EXPECT_EQ(reportFailure(), UsbAudioEngine::kStreamQueued);
  EXPECT_EQ(analyzer_.PipeResets(), 4) << "restarted";
}

// The streams keep running 100 ms at least: a stop before that is refused, and the capture path asks
// again while no client takes the data.
TEST_F(EngineTest, TheLastClientLeavingStopsTheStreamsOnceTheyRanLongEnough) {
  ASSERT_EQ(SelectRate(kRate48), 48000u);
  capture_ = std::make_unique<CapturePin>(hub_.get(), Configuration());
  ASSERT_EQ(capture_->Start(), S_OK);
  Frames(10);
  EXPECT_EQ(engine_->ChangeStreamState(UsbAudioEngine::StreamStop, FALSE), UsbAudioEngine::kStreamStopTooSoon);
  capture_->Stop();
  EXPECT_TRUE(engine_->transport.IsStreaming());
  Frames(300);
  EXPECT_FALSE(engine_->transport.IsStreaming());
  EXPECT_FALSE(engine_->IsStreaming());
  EXPECT_EQ(analyzer_.PipeResets(), 2);
}

// A device that starts leaving while its rate is being set: the start it would need cannot be queued, and
// the engine must not claim to stream with no transfer running.
TEST_F(EngineTest, AStartRefusedByALeavingDeviceIsNotReportedAsStreaming) {
  analyzer_.Take();
  bare_->SetState(DeviceStateStopPending);
  ASSERT_EQ(SelectRate(kRate96), 96000u);
  bare_->SetState(DeviceStateStarted);
  analyzer_.LeaveOnSelectorRequest(bare_->context());
  capture_ = std::make_unique<CapturePin>(hub_.get(), Configuration());
  ASSERT_EQ(capture_->Start(), S_OK);
  EXPECT_EQ(analyzer_.Take(), RateChange(96000));
  kernel::Drain();
  EXPECT_FALSE(engine_->IsStreaming());
  EXPECT_FALSE(engine_->transport.IsStreaming());
  EXPECT_EQ(analyzer_.PipeResets(), 0);
  EXPECT_EQ(engine_->StreamingStatus(), STATUS_UNSUCCESSFUL);
}

// A device pulled out right after it took a new rate: the clock requests that follow the rate find it gone,
// and the change fails although the device's removal has not reached the driver yet. Whoever asked for the
// rate (an ASIO driver's rate change, through the ring) must not hear that a unit that is gone runs at it.
TEST_F(EngineTest, ARateTheDeviceTookRightBeforeItWasPulledOutIsNotReportedAsTaken) {
  bare_->SetState(DeviceStateStopPending);  // the ring's own work item leaves the device alone
  ASSERT_EQ(SelectRate(kRate96), 96000u);
  bare_->SetState(DeviceStateStarted);
  analyzer_.Take();
  analyzer_.PullOutOnClockQuery(bus_.get());
  NTSTATUS status = STATUS_SUCCESS;
  Stepping([&] { status = engine_->ApplySelectedRate(); });
  EXPECT_EQ(device_->SampleRate(), 96000u) << "the device took the rate";
  EXPECT_FALSE(NT_SUCCESS(status));
}

// Whether a device is still there, before its removal reaches the driver: while nothing streams one request
// of its clock's validity tells; while the streams run their transfers, which the bus fails at its next
// frame, tell with no request.
TEST_F(EngineTest, ADevicePulledOutIsFoundGoneBeforeItsRemovalReachesTheDriver) {
  analyzer_.Take();
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  Stepping([&] { status = engine_->CheckPresent(); });
  EXPECT_EQ(status, STATUS_SUCCESS);
  EXPECT_EQ(analyzer_.Take(), (std::vector<ControlRequest>{GetCur(kValidControl, kClockSource, 1)}));
  bus_->Unplug();
  Stepping([&] { status = engine_->CheckPresent(); });
  EXPECT_FALSE(NT_SUCCESS(status));
}

TEST_F(EngineTest, AStreamingDevicePulledOutIsFoundGoneByItsTransfers) {
  ASSERT_EQ(SelectRate(kRate48), 48000u);
  StartLoopback();
  Frames(20);
  analyzer_.Take();
  EXPECT_EQ(engine_->CheckPresent(), STATUS_SUCCESS);
  bus_->Unplug();
  Frames(1);
  EXPECT_EQ(engine_->CheckPresent(), STATUS_DEVICE_NOT_CONNECTED);
  Frames(20);
  EXPECT_EQ(engine_->CheckPresent(), STATUS_DEVICE_NOT_CONNECTED) << "after the streams stopped for it";
  EXPECT_TRUE(analyzer_.Take().empty());
}

// A device whose clock source answers to another id stalls every clock request: the start fails and says
// so (it used to answer done), a client's preparation fails before anything runs, and nothing streams.
TEST_F(EngineTest, AStartTheDeviceClockRefusesFailsWithItsStatus) {
  Stepping([&] { model_->ModelClose(ModelCloseStop); });
  std::vector<uint8_t> configuration = hw::DescriptorBuilder::Configuration(hw::InterfaceOptions{}, hw::UsbSpeed::High);
  const size_t clock = hw::DescriptorEditor::Find(configuration, USB_AUDIO_CS_INTERFACE, 0x0A);  // CLOCK_SOURCE
  ASSERT_NE(clock, hw::DescriptorEditor::kNotFound);
  configuration[clock + 3] = 0x30;  // bClockID
  device_->SetConfigurations({configuration});
  ASSERT_EQ(model_->ModelOpen(), STATUS_SUCCESS) << "the streams fit: only the clock is missing";

  EXPECT_FALSE(NT_SUCCESS(engine_->PrepareStart()));
  EXPECT_EQ(engine_->ChangeStreamState(UsbAudioEngine::StreamStart, FALSE), UsbAudioEngine::kStreamStartFailed);
  kernel::Drain();
  EXPECT_FALSE(NT_SUCCESS(engine_->StreamingStatus()));
  EXPECT_FALSE(engine_->IsStreaming());
  EXPECT_FALSE(engine_->transport.IsStreaming());
  EXPECT_EQ(analyzer_.PipeResets(), 0);
}

// A start handed to a work item that must wait for the engine (a rate request holds it, its control request
// unanswered) is on its way all that time: a client that checks meanwhile, as an ASIO session's start does
// right after it activated, must not be told that nothing streams.
TEST_F(EngineTest, AStartWaitingInItsWorkItemForTheEngineStillCountsAsOnItsWay) {
  bare_->SetState(DeviceStateStopPending);
  ASSERT_EQ(SelectRate(kRate96), 96000u);
  bare_->SetState(DeviceStateStarted);
  device_->Faults().HangControlRequests(1);
  std::atomic<bool> rateSent{false};
  sim::MachineThread busy("rate request", [&] {
    engine_->SetSampleRate(Configuration().sequence, kRate96);
    rateSent = true;
  });
  sim::Settle();
  ASSERT_FALSE(rateSent.load()) << "the rate request waits for the device, holding the engine";

  KIRQL irql;
  KeRaiseIrql(DISPATCH_LEVEL, &irql);
  EXPECT_EQ(engine_->ChangeStreamState(UsbAudioEngine::StreamStart, FALSE), UsbAudioEngine::kStreamQueued);
  KeLowerIrql(irql);
  sim::Settle();
  EXPECT_FALSE(engine_->IsStreaming());
  EXPECT_EQ(engine_->StreamingStatus(), STATUS_SUCCESS) << "the start waits for the engine in its work item";

  // The hung request times out; the start then sets the rate and streams from the item that follows.
  for (int frame = 0; frame < 5000 && !rateSent; ++frame) Frames(1);
  ASSERT_TRUE(rateSent.load());
  kernel::Drain();
  EXPECT_TRUE(engine_->IsStreaming());
  EXPECT_EQ(engine_->StreamingStatus(), STATUS_SUCCESS);
  EXPECT_EQ(device_->SampleRate(), 96000u);
}

// ---------------------------------------------------------------------------------------------------------
// Device requests

// Property set C through the model: one class request to the device, or a refusal before any transfer.
TEST_F(EngineTest, DeviceRequestPassThrough) {
  struct Row {
    const char* what;
    ULONG requestLength;
    ULONG marker;
    ULONG length;
    ULONG dataLength;
    bool withData;
    NTSTATUS status;
    size_t transfers;
  };
  const Row rows[] = {
      {"sampling frequency", 96, 4096, 4, 128, true, STATUS_SUCCESS, 1},
      {"marker 4095", 96, 4095, 4, 128, true, STATUS_UNSUCCESSFUL, 0},
      {"no data", 96, 4096, 4, 128, false, STATUS_INVALID_PARAMETER, 0},
      {"record cut before the request", 39, 4096, 4, 128, true, STATUS_INVALID_PARAMETER, 0},
      // The device would write 4 bytes into a 2-byte buffer.
      {"length beyond the data", 96, 4096, 4, 2, true, STATUS_INVALID_BUFFER_SIZE, 0},
      // wLength has 16 bits: 0x10000 would go out as 0.
      {"length beyond 16 bits", 96, 4096, 0x10000, 0x10000, true, STATUS_INVALID_PARAMETER, 0},
  };
  std::vector<UCHAR> data(0x10000);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    UCHAR record[96] = {};
    const ClassRequest request = {kCur, 0, kFrequencyControl, kClockSource, 0, row.length};
    memcpy(record + 24, &row.marker, 4);
    memcpy(record + 28, &request, sizeof request);
    std::fill(data.begin(), data.end(), 0);
    analyzer_.Take();
    EXPECT_EQ(model_->ModelControlGet(record, row.requestLength, row.withData ? data.data() : nullptr, row.dataLength),
              row.status);
    EXPECT_EQ(analyzer_.Take().size(), row.transfers);
    if (row.status == STATUS_SUCCESS) {
      ULONG rate;
      memcpy(&rate, data.data(), 4);
      EXPECT_EQ(rate, device_->SampleRate());
    }
  }
  // A set goes host to device.
  UCHAR record[96] = {};
  const ULONG marker = 4096;
  const ClassRequest request = {kCur, 0, kFrequencyControl, kClockSource, 0, 4};
  memcpy(record + 24, &marker, 4);
  memcpy(record + 28, &request, sizeof request);
  ULONG rate = 88200;
  EXPECT_EQ(model_->ModelControlSet(record, sizeof record, &rate, sizeof rate), STATUS_SUCCESS);
  EXPECT_EQ(analyzer_.Take(), std::vector<ControlRequest>{SetCur(kFrequencyControl, kClockSource, 4, 88200)});
  EXPECT_EQ(device_->SampleRate(), 88200u);
}

class EngineFirmwareTest : public EngineTest {
 protected:
  void SetUp() override {
    hw::InterfaceOptions options;
    options.firmwareVersion = 0x1234;
    Boot(options);
  }
};

TEST_F(EngineFirmwareTest, VersionAndIdentityComeFromTheDeviceDescriptor) {
  struct Row {
    ULONG mode;
    ULONG a, b, c;
  };
  for (const Row& row : {Row{1, 12, 3, 4}, Row{0, 1, 23, 4}}) {
    ULONG a = 99, b = 99, c = 99, d = 99;
    engine_->GetFirmwareVersion(row.mode, &a, &b, &c, &d);
    EXPECT_EQ(std::vector<ULONG>({a, b, c, d}), std::vector<ULONG>({row.a, row.b, row.c, 0})) << "mode " << row.mode;
  }
  EXPECT_EQ(engine_->GetVendorId(), hw::kProductVendorId);
  EXPECT_EQ(engine_->GetProductId(), hw::kProductProductId);
  // After a close the descriptor is read again on demand.
  model_->ModelClose(ModelCloseStop);
  ULONG a = 0, b = 0, c = 0, d = 0;
  model_->ModelGetFirmwareVersion(&a, &b, &c, &d);
  EXPECT_EQ(std::vector<ULONG>({a, b, c, d}), std::vector<ULONG>({12, 3, 4, 0}));
}

}  // namespace
