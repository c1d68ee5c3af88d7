// The bus end to end: a toy client driver above the bus's physical device object, on the emulated
// interface, with the machine's manual clock stepping the frames.
#include <sim/UsbBus.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <numeric>
#include <string>

#include <gtest/gtest.h>
#include <hardware/DescriptorEditor.h>
#include <hardware/EmulatedInterface.h>
#include <km/IoDevice.h>
#include <km/Verifier.h>
#include <km/WorkItem.h>
#include <sim/Clock.h>
#include <usbaudio.h>
#include <usbdlib.h>
#include <usbioctl.h>

#include "ToyClient.h"

namespace {

using hw::EmulatedInterface;
using hw::UsbSpeed;
using sim::usb::UsbBus;

constexpr sim::Ticks kFrame = UsbBus::kFrameTicks;

hw::InterfaceOptions Options(UsbSpeed speed, uint8_t midiCables = 0) {
  hw::InterfaceOptions options;
  options.speed = speed;
  options.midiCables = midiCables;
  return options;
}

// The device, the toy client and the bus, torn down in the order a machine would: the bus removes the
// device node (the toy's device goes), then the toy driver unloads.
struct Rig {
  explicit Rig(hw::InterfaceOptions options, sim::usb::BusOptions busOptions = {})
      : device(options), bus(device, busOptions) {}
  void Steps(int frames) { sim::AdvanceClock(frames * kFrame); }

  sim::ManualClockScope manual;
  EmulatedInterface device;
  ToyClient toy;
  UsbBus bus;
};

// Runs `work` on a system worker thread (a machine thread, so settling waits until it blocks or ends).
template <typename Work>
void RunOnWorker(PDEVICE_OBJECT device, Work* work) {
  struct Job {
    PIO_WORKITEM item;
    Work* work;
  };
  auto* job = new Job{IoAllocateWorkItem(device), work};
  IoQueueWorkItem(
      job->item,
      [](PDEVICE_OBJECT, PVOID context) {
        auto* job = static_cast<Job*>(context);
        (*job->work)();
        IoFreeWorkItem(job->item);
        delete job;
      },
      DelayedWorkQueue, job);
  kernel::Drain();
}

TEST(UsbBusEndToEnd, StreamsAtBothSpeedsWithExactPacketsAndLoopback) {
  struct Row {
    UsbSpeed speed;
    ULONG rate;
    ULONG low, high;  // frames per packet in use
  };
  const Row rows[] = {
      {UsbSpeed::Full, 48000, 48, 48},
      {UsbSpeed::Full, 44100, 44, 45},
      {UsbSpeed::High, 48000, 6, 6},
      {UsbSpeed::High, 44100, 5, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.rate) + (row.speed == UsbSpeed::High ? " high speed" : " full speed"));
    Rig rig(Options(row.speed));
    rig.toy.Attach(rig.bus);
    EXPECT_EQ(rig.toy.HighSpeed(), row.speed == UsbSpeed::High);
    EXPECT_EQ(rig.bus.BusInterfaceReferences(), 1);
    const std::vector<UCHAR> dd = rig.toy.Descriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 18, 0);
    ASSERT_EQ(dd.size(), 18u);
    EXPECT_EQ(dd[8] | dd[9] << 8, hw::kProductVendorId);
    ASSERT_EQ(rig.toy.Configure(), STATUS_SUCCESS);

    ToyClient::Plan plan;
    plan.rate = row.rate;
    rig.toy.StartStreaming(plan);
    EXPECT_EQ(rig.device.SampleRate(), row.rate);
    rig.Steps(1000);
    rig.toy.StopStreaming();
    EXPECT_EQ(rig.toy.InFlight(), 0u);

    // Every capture packet arrived, sized by the device's clock: per 10 ms exactly rate / 100 frames.
    const std::vector<ToyClient::Packet> packets = rig.toy.InPackets();
    const size_t perTenMs = row.speed == UsbSpeed::High ? 80 : 10;
    ASSERT_GE(packets.size(), perTenMs * 90);
    std::vector<ULONG> frames;
    for (const ToyClient::Packet& packet : packets) {
      ASSERT_EQ(packet.status, USBD_STATUS_SUCCESS);
      ASSERT_EQ(packet.length % 8, 0u);
      frames.push_back(packet.length / 8);
    }
    EXPECT_EQ(*std::min_element(frames.begin(), frames.end()), row.low);
    EXPECT_EQ(*std::max_element(frames.begin(), frames.end()), row.high);
    // The sizes repeat every 10 ms, so any 10 ms of them holds exactly rate / 100 frames.
    for (auto window = frames.begin(); window + perTenMs <= frames.end(); window += perTenMs) {
      ASSERT_EQ(std::accumulate(window, window + perTenMs, 0u), row.rate / 100);
    }

    // Transfers complete at the end of their frame: the bus is in the next frame when the routine runs.
    for (const ToyClient::Completion& completion : rig.toy.InCompletions()) {
      if (completion.status != STATUS_SUCCESS) continue;
      ASSERT_EQ(completion.busFrame, completion.startFrame + 1);
      ASSERT_FALSE(completion.insideSubmit);
    }

    // Loopback, sample-exact with the documented delay.
    const hw::PlaybackStats playback = rig.device.Playback();
    const hw::CaptureStats capture = rig.device.Capture();
    const int64_t delay = rig.device.LoopbackDelay() + static_cast<int64_t>(playback.firstPlayTick) -
                          static_cast<int64_t>(capture.firstPacketTick);
    const std::vector<int32_t> in = rig.toy.InSamples();
    const std::vector<int32_t> out = rig.toy.OutSamples();
    ASSERT_GT(delay, 0);
    size_t nonSilent = 0;
    for (size_t j = 0; j < in.size(); ++j) {
      const int64_t source = static_cast<int64_t>(j) - 2 * delay;
      const int32_t expected = source < 0 ? 0 : out[static_cast<size_t>(source)];
      ASSERT_EQ(in[j], expected) << "sample " << j;
      nonSilent += in[j] != 0;
    }
    EXPECT_GT(nonSilent, in.size() / 2);

    // The OUT FIFO stayed bounded: started once, never ran dry or over, within a packet of its prefill.
    EXPECT_EQ(playback.starts, 1u);
    EXPECT_EQ(playback.underruns, 0u);
    EXPECT_EQ(playback.overflows, 0u);
    EXPECT_LE(playback.maxLevel, playback.startDelay + row.high + 1);
  }
}

TEST(UsbBusEndToEnd, BulkMidiPacketsBothWays) {
  Rig rig(Options(UsbSpeed::Full, 1));
  rig.toy.Attach(rig.bus);
  ASSERT_EQ(rig.toy.Configure(), STATUS_SUCCESS);
  const std::vector<USBD_PIPE_INFORMATION> pipes = rig.toy.SelectInterface(hw::kMidiInterface, 0);
  ASSERT_EQ(pipes.size(), 2u);
  EXPECT_EQ(pipes[0].PipeType, UsbdPipeTypeBulk);

  ToyClient::Bulk* out = rig.toy.StartBulk(pipes[0], {0x09, 0x90, 0x3C, 0x40, 0x08, 0x80, 0x3C, 0x00});
  ToyClient::Bulk* in = rig.toy.StartBulk(pipes[1], std::vector<UCHAR>(64));
  kernel::Drain();
  EXPECT_FALSE(ToyClient::Done(out)) << "bulk moves with the frames";
  rig.Steps(1);
  ASSERT_TRUE(ToyClient::Done(out));
  EXPECT_EQ(ToyClient::Status(out), STATUS_SUCCESS);
  const std::vector<hw::MidiPacket> received = rig.device.TakeMidiOutput();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1], (hw::MidiPacket{0x08, 0x80, 0x3C, 0x00}));

  rig.Steps(3);
  EXPECT_FALSE(ToyClient::Done(in)) << "nothing to read yet";
  rig.device.QueueMidiInput({0x0B, 0xB0, 0x07, 0x64});
  rig.Steps(1);
  ASSERT_TRUE(ToyClient::Done(in));
  EXPECT_EQ(ToyClient::Data(in), (std::vector<UCHAR>{0x0B, 0xB0, 0x07, 0x64}));
}

// Each fault as a client sees it.
TEST(UsbBusFaults, CompletionTiming) {
  Rig rig(Options(UsbSpeed::Full));
  rig.toy.Attach(rig.bus);
  ASSERT_EQ(rig.toy.Configure(), STATUS_SUCCESS);
  ToyClient::Plan none;
  none.transfers = 0;
  rig.toy.StartStreaming(none);

  ToyClient::Completion onTime = rig.toy.SingleInTransfer(rig.bus.CurrentFrame() + 2);
  EXPECT_EQ(onTime.busFrame, onTime.startFrame + 1);

  rig.device.Faults().SetCompletionLatency(3);
  ToyClient::Completion late = rig.toy.SingleInTransfer(rig.bus.CurrentFrame() + 2);
  EXPECT_EQ(late.status, STATUS_SUCCESS);
  EXPECT_EQ(late.busFrame, late.startFrame + 1 + 3) << "three frames late";
  rig.device.Faults().SetCompletionLatency(0);

  rig.device.Faults().CompleteInsideSubmit(1);
  ToyClient::Completion inside = rig.toy.SingleInTransfer(rig.bus.CurrentFrame() + 2);
  EXPECT_TRUE(inside.insideSubmit);

  rig.device.Faults().RejectStartFrame(1);
  ToyClient::Completion rejected = rig.toy.SingleInTransfer(rig.bus.CurrentFrame() + 2);
  EXPECT_EQ(rejected.status, STATUS_UNSUCCESSFUL);
  EXPECT_EQ(rejected.urbStatus, USBD_STATUS_BAD_START_FRAME);
  ToyClient::Completion past = rig.toy.SingleInTransfer(rig.bus.CurrentFrame() - 1);
  EXPECT_EQ(past.urbStatus, USBD_STATUS_BAD_START_FRAME) << "a frame already gone";
}

TEST(UsbBusFaults, EmptyAndDamagedCapturePackets) {
  for (auto kind : {EmulatedInterface::InPacketFault::Empty, EmulatedInterface::InPacketFault::Crc}) {
    Rig rig(Options(UsbSpeed::High));
    rig.toy.Attach(rig.bus);
    ASSERT_EQ(rig.toy.Configure(), STATUS_SUCCESS);
    rig.device.InjectInPacketFault(kind, 3, 20);
    rig.toy.StartStreaming(ToyClient::Plan{});
    rig.Steps(20);
    rig.toy.StopStreaming();
    int hit = 0;
    for (const ToyClient::Packet& packet : rig.toy.InPackets()) {
      if (packet.length != 0) continue;
      ++hit;
      EXPECT_EQ(packet.status, kind == EmulatedInterface::InPacketFault::Crc ? USBD_STATUS_CRC : USBD_STATUS_SUCCESS);
    }
    EXPECT_EQ(hit, 3);
  }
}

TEST(UsbBusFaults, ControlRequestThatNeverCompletesIsCancelledAfterTheWait) {
  Rig rig(Options(UsbSpeed::Full));
  rig.toy.Attach(rig.bus);
  ASSERT_EQ(rig.toy.Configure(), STATUS_SUCCESS);
  rig.device.Faults().HangControlRequests(1);
  std::atomic<NTSTATUS> result{STATUS_PENDING};
  auto work = [&] { result = rig.toy.SetRate(96000); };
  RunOnWorker(rig.toy.Lower(), &work);
  rig.Steps(2400);
  EXPECT_EQ(result.load(), STATUS_PENDING) << "still waiting";
  rig.Steps(200);
  kernel::Drain();
  EXPECT_EQ(result.load(), STATUS_IO_TIMEOUT);
  EXPECT_EQ(rig.device.SampleRate(), 48000u) << "it never reached the device";
  EXPECT_EQ(rig.toy.SetRate(96000), STATUS_SUCCESS) << "the next one goes through";
}

TEST(UsbBusFaults, SurpriseRemovalWhileStreaming) {
  Rig rig(Options(UsbSpeed::High));
  rig.toy.Attach(rig.bus);
  ASSERT_EQ(rig.toy.Configure(), STATUS_SUCCESS);
  rig.toy.StartStreaming(ToyClient::Plan{});
  rig.Steps(20);
  rig.device.Faults().RequestSurpriseRemoval();
  rig.Steps(1);
  kernel::Drain();
  EXPECT_EQ(rig.toy.InFlight(), 0u) << "every transfer came back";
  const std::vector<ToyClient::Completion> completions = rig.toy.InCompletions();
  ASSERT_FALSE(completions.empty());
  EXPECT_EQ(completions.back().status, STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(completions.back().urbStatus, USBD_STATUS_DEVICE_GONE);
  const std::vector<std::string> log = rig.toy.PnpLog();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "SURPRISE_REMOVAL");
  EXPECT_EQ(log.back(), "REMOVE");
  EXPECT_FALSE(rig.bus.Controller().Connected());
}

TEST(UsbBusFaults, DescriptorFaultsReachTheClient) {
  Rig rig(Options(UsbSpeed::Full));
  rig.toy.Attach(rig.bus);
  rig.device.InjectDescriptorReadFault(USB_DEVICE_DESCRIPTOR_TYPE, EmulatedInterface::DescriptorReadFault::Short, 10);
  for (int attempt = 0; attempt < 10; ++attempt) {
    EXPECT_EQ(rig.toy.Descriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 18, 0).size(), 17u);
  }
  EXPECT_EQ(rig.toy.Descriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 18, 0).size(), 18u);

  rig.device.SetConfigurationCount(5);
  EXPECT_EQ(rig.toy.Descriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 18, 0)[17], 5) << "more configurations than kept";
  EXPECT_EQ(rig.toy.Descriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 4, 9, 0)[5], 5);

  // A configuration whose capture interface lost its bLength: selecting the interfaces the undamaged one
  // lists is refused.
  std::vector<UCHAR> good = rig.device.ConfigurationDescriptor();
  std::vector<UCHAR> bad = good;
  hw::DescriptorEditor::ZeroLength(bad, hw::DescriptorEditor::Find(good, USB_INTERFACE_DESCRIPTOR_TYPE, -1, 3));
  auto* c = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(good.data());
  USBD_INTERFACE_LIST_ENTRY list[4] = {};
  for (UCHAR i = 0; i < 3; ++i) {
    list[i].InterfaceDescriptor = USBD_ParseConfigurationDescriptorEx(c, c, i, 0, -1, -1, -1);
  }
  PURB urb = USBD_CreateConfigurationRequestEx(c, list);
  urb->UrbSelectConfiguration.ConfigurationDescriptor = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(bad.data());
  EXPECT_EQ(rig.toy.SubmitSync(urb), STATUS_INVALID_PARAMETER);
  ExFreePool(urb);
}

TEST(UsbBusFaults, BusInterfaceCanBeRefused) {
  sim::usb::BusOptions options;
  options.refuseBusInterface = true;
  Rig rig(Options(UsbSpeed::High), options);
  rig.toy.Attach(rig.bus);
  EXPECT_FALSE(rig.toy.HighSpeed()) << "without the interface a client assumes full speed";
  USB_BUS_INTERFACE_USBDI_V1 bus{};
  EXPECT_EQ(rig.toy.QueryBusInterface(&bus), STATUS_NOT_SUPPORTED);
  rig.bus.RefuseBusInterface(false);
  ASSERT_EQ(rig.toy.QueryBusInterface(&bus), STATUS_SUCCESS);
  EXPECT_TRUE(bus.IsDeviceHighSpeed(bus.BusContext));
  ULONG frame = 0;
  EXPECT_EQ(bus.QueryBusTime(bus.BusContext, &frame), STATUS_SUCCESS);
  EXPECT_EQ(frame, rig.bus.CurrentFrame());
}

// Asks `bus`, through its time-sync request, when frame `frame` began and what its clock and frame read now.
NTSTATUS AskFrameTime(UsbBus& bus, ULONG frame, USB_FRAME_NUMBER_AND_QPC_FOR_TIME_SYNC_INFORMATION* info) {
  info->InputFrameNumber = frame;
  PIRP irp = IoAllocateIrp(bus.Pdo()->StackSize, FALSE);
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_GET_FRAME_NUMBER_AND_QPC_FOR_TIME_SYNC;
  next->Parameters.Others.Argument1 = info;
  // Completed inside the call; the IRP stays the caller's to free.
  IoSetCompletionRoutine(
      irp, [](PDEVICE_OBJECT, PIRP, PVOID) -> NTSTATUS { return STATUS_MORE_PROCESSING_REQUIRED; }, nullptr, TRUE, TRUE,
      TRUE);
  IoCallDriver(bus.Pdo(), irp);
  const NTSTATUS status = irp->IoStatus.Status;
  IoFreeIrp(irp);
  return status;
}

// Every bus numbers its frames from its own first one, but its frames are whole milliseconds of the
// machine's clock: asked when a frame began, two buses plugged at different times name the same instant for
// the frames they run together, and any frame's start follows from the current one's.
TEST(UsbBusEndToEnd, FramesOfTwoBusesMeetOnTheMachinesClock) {
  auto frameStart = [](UsbBus& bus, ULONG frame, sim::Ticks* start) {
    USB_FRAME_NUMBER_AND_QPC_FOR_TIME_SYNC_INFORMATION info{};
    const NTSTATUS status = AskFrameTime(bus, frame, &info);
    EXPECT_EQ(info.QueryPerformanceCounterFrequency.QuadPart, sim::kTicksPerSecond);
    EXPECT_EQ(info.CurrentUSBFrameNumber, bus.CurrentFrame());
    *start = info.QueryPerformanceCounterAtInputFrameOrMicroFrame.QuadPart;
    return status;
  };
  Rig first(Options(UsbSpeed::Full));
  first.Steps(3);
  sim::AdvanceClock(kFrame / 3);
  EmulatedInterface device(Options(UsbSpeed::High));
  sim::usb::BusOptions options;
  options.firstFrame = 0x7FFFFFF0;  // numbers that wrap soon
  UsbBus second(device, options);
  sim::AdvanceClock(40 * kFrame + kFrame / 2);

  const sim::Ticks now = sim::Now();
  sim::Ticks a = 0, b = 0, later = 0, earlier = 0;
  ASSERT_EQ(frameStart(first.bus, first.bus.CurrentFrame(), &a), STATUS_SUCCESS);
  ASSERT_EQ(frameStart(second, second.CurrentFrame(), &b), STATUS_SUCCESS);
  EXPECT_EQ(a, b) << "the frames they run now began together";
  EXPECT_LE(a, now);
  EXPECT_GT(a + kFrame, now);
  EXPECT_EQ(a % kFrame, 0);
  ASSERT_EQ(frameStart(second, second.CurrentFrame() + 25, &later), STATUS_SUCCESS);
  EXPECT_EQ(later, b + 25 * kFrame) << "across the wrap of the frame number";
  ASSERT_EQ(frameStart(first.bus, first.bus.CurrentFrame() - 30, &earlier), STATUS_SUCCESS);
  EXPECT_EQ(earlier, a - 30 * kFrame);
}

TEST(UsbBusEndToEnd, CyclePortRebuildsTheStack) {
  Rig rig(Options(UsbSpeed::Full));
  rig.toy.Attach(rig.bus);
  ASSERT_EQ(rig.toy.Configure(), STATUS_SUCCESS);
  EXPECT_EQ(rig.device.ConfigurationValue(), 1);
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  PIRP irp = IoAllocateIrp(rig.toy.Lower()->StackSize, FALSE);
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_CYCLE_PORT;
  IoSetCompletionRoutine(
      irp, [](PDEVICE_OBJECT, PIRP, PVOID event) {
        KeSetEvent(static_cast<PKEVENT>(event), IO_NO_INCREMENT, FALSE);
        return STATUS_MORE_PROCESSING_REQUIRED;
      },
      &done, TRUE, TRUE, TRUE);
  IoCallDriver(rig.toy.Lower(), irp);
  kernel::Drain();
  EXPECT_EQ(irp->IoStatus.Status, STATUS_SUCCESS);
  IoFreeIrp(irp);
  // Removed, then built again and started.
  const std::vector<std::string> log = rig.toy.PnpLog();
  auto at = std::find(log.begin(), log.end(), "SURPRISE_REMOVAL");
  ASSERT_NE(at, log.end());
  ASSERT_EQ(std::next(at) != log.end() ? *std::next(at) : "", "REMOVE");
  EXPECT_NE(std::find(std::next(at), log.end(), "START"), log.end()) << "the stack came back";
  EXPECT_EQ(rig.device.ConfigurationValue(), 0) << "the device was reset";
  EXPECT_EQ(rig.bus.Node().State(), kernel::DeviceNodeState::Started);
}

TEST(UsbBusEndToEnd, AReplugBuildsTheStackAgainOnTheSameNodeAfterTheUnplugsRemoval) {
  Rig rig(Options(UsbSpeed::Full));
  rig.toy.Attach(rig.bus);
  ASSERT_EQ(rig.toy.Configure(), STATUS_SUCCESS);
  const std::u16string instance = rig.bus.Node().Description().instanceId;
  PDRIVER_OBJECT function = rig.bus.Pdo()->AttachedDevice->DriverObject;
  for (int plug = 0; plug < 2; ++plug) {
    SCOPED_TRACE(plug);
    rig.bus.Unplug();
    kernel::Drain();
    ASSERT_EQ(rig.bus.Replug(function), STATUS_SUCCESS);
    // Removed first, then built again and started, on the node of the same instance.
    const std::vector<std::string> log = rig.toy.PnpLog();
    auto removal = std::find(log.rbegin(), log.rend(), "SURPRISE_REMOVAL");
    ASSERT_NE(removal, log.rend());
    EXPECT_NE(std::find(log.rbegin(), removal, "REMOVE"), removal) << "removed before it came back";
    EXPECT_NE(std::find(log.rbegin(), removal, "START"), removal) << "started again";
    EXPECT_EQ(rig.bus.Node().State(), kernel::DeviceNodeState::Started);
    EXPECT_EQ(rig.bus.Node().Description().instanceId, instance);
    EXPECT_EQ(rig.device.ConfigurationValue(), 0) << "the device came back unconfigured";
  }
}

// Real time: frames follow the machine's clock without stepping. However late the DPC thread runs, the
// frames catch up with the clock, and they never run ahead of it.
TEST(UsbBusEndToEnd, RealTimeFramesFollowTheClock) {
  hw::EmulatedInterface device(Options(UsbSpeed::Full));
  UsbBus bus(device);
  // The clock is read before the first frame, so however long this thread is held between the two reads,
  // the frames counted cover at least the time measured. (The count can cover more: the frame read may
  // still lag the clock, its DPC not yet run; whether the bus runs ahead is asked of the bus below.)
  const sim::Ticks start = sim::Now();
  const ULONG first = bus.CurrentFrame();
  while (sim::Now() - start < 30 * kFrame) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const ULONG ended = static_cast<ULONG>((sim::Now() - start) / kFrame);
  // The DPC thread may be held up for seconds on a busy machine: only a hang gives up.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (bus.CurrentFrame() - first + 1 < ended && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(bus.CurrentFrame() - first + 1, ended);
  // Never ahead: the frame the bus is in began no later than its clock read after it.
  USB_FRAME_NUMBER_AND_QPC_FOR_TIME_SYNC_INFORMATION info{};
  ASSERT_EQ(AskFrameTime(bus, bus.CurrentFrame(), &info), STATUS_SUCCESS);
  EXPECT_LE(info.QueryPerformanceCounterAtInputFrameOrMicroFrame.QuadPart,
            info.CurrentQueryPerformanceCounter.QuadPart);
}

}  // namespace
