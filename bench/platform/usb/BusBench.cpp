// How fast the simulated bus runs the emulated interface with the manual clock: emulated seconds of
// streaming per real second (the physical reference is real time, 1.0). Long driver runs are cheap only when
// this is far above 1.
#include <benchmark/benchmark.h>

#include <hardware/EmulatedInterface.h>
#include <sim/Clock.h>
#include <sim/UsbBus.h>
#include <sim/UsbHostController.h>
#include <usbdlib.h>

#include "ToyClient.h"

namespace {

constexpr sim::Ticks kStep = 100 * sim::usb::UsbBus::kFrameTicks;  // 0.1 s per iteration

// 96 kHz on both streams at high speed, isochronous transfers resubmitted from their completion routines
// at DISPATCH_LEVEL through the I/O manager, frames stepped by the manual clock.
void BM_BusStreaming96kHighSpeed(benchmark::State& state) {
  sim::ManualClockScope manual;
  hw::InterfaceOptions options;
  options.speed = hw::UsbSpeed::High;
  hw::EmulatedInterface device(options);
  ToyClient toy;
  {
    sim::usb::UsbBus bus(device);
    toy.Attach(bus);
    toy.Configure();
    ToyClient::Plan plan;
    plan.rate = 96000;
    plan.record = false;
    toy.StartStreaming(plan);
    for (auto _ : state) sim::AdvanceClock(kStep);
    toy.StopStreaming();
    const hw::PlaybackStats playback = device.Playback();
    if (playback.underruns != 0 || playback.overflows != 0) state.SkipWithError("the stream did not keep pace");
  }
  state.counters["emulated_s_per_real_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 0.1, benchmark::Counter::kIsRate);
  state.counters["real_time_reference"] = 1.0;
}
BENCHMARK(BM_BusStreaming96kHighSpeed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// The same traffic without the kernel: the host controller and the device alone, completions resubmitted
// at once. The gap to the figure above is what IRPs, DPCs and settling cost per frame.
class Resubmitter final : public sim::usb::CompletionSink {
 public:
  void Complete(void* token, NTSTATUS) override {
    auto* urb = static_cast<PURB>(token);
    urb->UrbIsochronousTransfer.StartFrame += kRing;
    if (running) controller->Submit(urb, urb);
  }
  void DeviceGone() override {}
  static constexpr ULONG kRing = 8;
  sim::usb::HostController* controller = nullptr;
  bool running = true;
};

void BM_HostControllerOnly96kHighSpeed(benchmark::State& state) {
  hw::InterfaceOptions options;
  options.speed = hw::UsbSpeed::High;
  hw::EmulatedInterface device(options);
  Resubmitter sink;
  sim::usb::HostController controller(device, sink, 100);
  sink.controller = &controller;
  // Configure through the device directly and open the pipes through the controller.
  std::vector<UCHAR> config = device.ConfigurationDescriptor();
  auto* c = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config.data());
  std::vector<uint64_t> select(64);
  auto* urb = reinterpret_cast<PURB>(select.data());
  // Both streaming interfaces at alternate setting 1, the control interface at 0.
  const UCHAR alternates[] = {0, 1, 1};
  size_t offset = offsetof(struct _URB_SELECT_CONFIGURATION, Interface);
  std::vector<PUSBD_INTERFACE_INFORMATION> infos;
  for (UCHAR i = 0; i < 3; ++i) {
    auto* info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<UCHAR*>(urb) + offset);
    const ULONG pipes = alternates[i];
    info->Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(pipes));
    info->InterfaceNumber = i;
    info->AlternateSetting = alternates[i];
    infos.push_back(info);
    offset += info->Length;
  }
  urb->UrbHeader.Length = static_cast<USHORT>(offset);
  urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
  urb->UrbSelectConfiguration.ConfigurationDescriptor = c;
  if (controller.Submit(urb, urb).status != STATUS_SUCCESS) {
    state.SkipWithError("configuration refused");
    return;
  }
  std::vector<std::vector<uint64_t>> urbs;
  std::vector<std::vector<UCHAR>> buffers;
  for (int stream = 1; stream <= 2; ++stream) {
    const USBD_PIPE_INFORMATION pipe = infos[stream]->Pipes[0];
    for (ULONG k = 0; k < Resubmitter::kRing; ++k) {
      urbs.emplace_back(GET_ISO_URB_SIZE(8) / 8 + 1);
      buffers.emplace_back(8 * pipe.MaximumPacketSize);
      auto* t = reinterpret_cast<PURB>(urbs.back().data());
      t->UrbHeader.Length = static_cast<USHORT>(GET_ISO_URB_SIZE(8));
      t->UrbHeader.Function = URB_FUNCTION_ISOCH_TRANSFER;
      auto& iso = t->UrbIsochronousTransfer;
      iso.PipeHandle = pipe.PipeHandle;
      iso.TransferBuffer = buffers.back().data();
      iso.TransferBufferLength = static_cast<ULONG>(buffers.back().size());
      iso.NumberOfPackets = 8;
      iso.StartFrame = controller.CurrentFrame() + 2 + k;
      // 96 kHz: 12 frames of 8 bytes per microframe.
      const ULONG packet = (pipe.EndpointAddress & 0x80) != 0 ? pipe.MaximumPacketSize : 96;
      for (ULONG i = 0; i < 8; ++i) iso.IsoPacket[i].Offset = i * packet;
      if ((pipe.EndpointAddress & 0x80) == 0) iso.TransferBufferLength = 8 * packet;
      controller.Submit(t, t);
    }
  }
  for (auto _ : state) {
    for (int frame = 0; frame < 100; ++frame) controller.RunFrame();
  }
  sink.running = false;
  for (ULONG frame = 0; frame < Resubmitter::kRing + 2; ++frame) controller.RunFrame();
  state.counters["emulated_s_per_real_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 0.1, benchmark::Counter::kIsRate);
  state.counters["real_time_reference"] = 1.0;
}
BENCHMARK(BM_HostControllerOnly96kHighSpeed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
