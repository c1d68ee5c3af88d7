// The host controller under threads: frames run on one thread while transfers are resubmitted from their
// completions and pipes are aborted from another, as the driver's completion routines and its stop path do.
#include <sim/UsbHostController.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <hardware/EmulatedInterface.h>
#include <km/Pool.h>
#include <usbaudio.h>
#include <usbdlib.h>

namespace {

using sim::usb::HostController;

// Zeroed 8-byte-aligned room for a URB, never less than the URB union.
std::vector<uint64_t> UrbStorage(size_t size) { return std::vector<uint64_t>(std::max(size, sizeof(URB)) / 8 + 1); }

constexpr ULONG kSlots = 4;
constexpr ULONG kPackets = 8;  // one high-speed frame
constexpr ULONG kPacketBytes = 104;

struct Slot {
  std::vector<uint64_t> urb = UrbStorage(GET_ISO_URB_SIZE(kPackets));
  std::vector<UCHAR> buffer = std::vector<UCHAR>(kPackets * kPacketBytes);
  // 0 idle, 1 in flight, 2 owned by whoever handles it (a completion, a restart).
  std::atomic<int> state{0};
  std::atomic<int> delivered{0};  // completions that carried their frame
  PURB Get() { return reinterpret_cast<PURB>(urb.data()); }
};

// Resubmits every completed transfer one ring later while `streaming` holds, like the driver's
// isochronous completions; counts accepted submissions, completions, and completions that arrive for a
// transfer not in flight.
class RingSink final : public sim::usb::CompletionSink {
 public:
  void Complete(void* token, NTSTATUS status) override {
    if (token == &abortToken) return;
    auto* slot = static_cast<Slot*>(token);
    int expected = 1;
    if (!slot->state.compare_exchange_strong(expected, 2)) ++doubleCompletions;
    ++completions;
    if (status == STATUS_CANCELLED) ++cancelled;
    if (status == STATUS_SUCCESS) ++slot->delivered;
    if (streaming.load() && status != STATUS_CANCELLED) {
      Submit(*slot, nextFrame(slot));
    } else {
      slot->state = 0;
    }
  }
  void DeviceGone() override {}

  // The caller owns the slot (state 2).
  void Submit(Slot& slot, ULONG start) {
    auto& transfer = slot.Get()->UrbIsochronousTransfer;
    slot.Get()->UrbHeader.Length = static_cast<USHORT>(GET_ISO_URB_SIZE(kPackets));
    slot.Get()->UrbHeader.Function = URB_FUNCTION_ISOCH_TRANSFER;
    transfer.PipeHandle = pipe;
    transfer.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
    transfer.TransferBuffer = slot.buffer.data();
    transfer.TransferBufferLength = static_cast<ULONG>(slot.buffer.size());
    transfer.NumberOfPackets = kPackets;
    transfer.StartFrame = start;
    for (ULONG i = 0; i < kPackets; ++i) transfer.IsoPacket[i].Offset = i * kPacketBytes;
    slot.state = 1;
    // Counted before the submission: its completion may come on another thread before Submit returns.
    ++accepted;
    const sim::usb::SubmitResult result = controller->Submit(slot.Get(), &slot);
    if (!result.pending) {
      --accepted;
      // Refused (a start frame already past after an abort): retry as soon as possible.
      slot.state = 2;
      ++refused;
      if (streaming.load()) {
        Submit(slot, controller->CurrentFrame() + 2);
      } else {
        slot.state = 0;
      }
    }
  }

  ULONG nextFrame(Slot* slot) const {
    return slot->Get()->UrbIsochronousTransfer.StartFrame + kSlots;
  }

  HostController* controller = nullptr;
  USBD_PIPE_HANDLE pipe = nullptr;
  int abortToken = 0;
  std::atomic<bool> streaming{true};
  std::atomic<int> accepted{0};
  std::atomic<int> completions{0};
  std::atomic<int> cancelled{0};
  std::atomic<int> refused{0};
  std::atomic<int> doubleCompletions{0};
};

TEST(HostControllerThreads, FramesResubmissionsAndAbortsRace) {
  hw::InterfaceOptions options;
  options.speed = hw::UsbSpeed::High;
  hw::EmulatedInterface device(options);
  RingSink sink;
  HostController controller(device, sink, 100);
  sink.controller = &controller;

  // Configuration 1, capture interface at alternate setting 1.
  std::vector<UCHAR> config = device.ConfigurationDescriptor();
  auto* c = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config.data());
  USBD_INTERFACE_LIST_ENTRY list[4] = {};
  for (UCHAR i = 0; i < 3; ++i) {
    list[i].InterfaceDescriptor = USBD_ParseConfigurationDescriptorEx(c, c, i, 0, -1, -1, -1);
  }
  PURB select = USBD_CreateConfigurationRequestEx(c, list);
  ASSERT_EQ(controller.Submit(select, select).status, STATUS_SUCCESS);
  std::vector<uint64_t> storage = UrbStorage(GET_SELECT_INTERFACE_REQUEST_SIZE(1));
  auto* alternate = reinterpret_cast<PURB>(storage.data());
  alternate->UrbHeader.Length = static_cast<USHORT>(GET_SELECT_INTERFACE_REQUEST_SIZE(1));
  alternate->UrbHeader.Function = URB_FUNCTION_SELECT_INTERFACE;
  alternate->UrbSelectInterface.ConfigurationHandle = select->UrbSelectConfiguration.ConfigurationHandle;
  alternate->UrbSelectInterface.Interface.Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(1));
  alternate->UrbSelectInterface.Interface.InterfaceNumber = hw::kCaptureInterface;
  alternate->UrbSelectInterface.Interface.AlternateSetting = 1;
  ASSERT_EQ(controller.Submit(alternate, alternate).status, STATUS_SUCCESS);
  sink.pipe = alternate->UrbSelectInterface.Interface.Pipes[0].PipeHandle;
  ExFreePool(select);

  std::vector<std::unique_ptr<Slot>> slots;
  for (ULONG k = 0; k < kSlots; ++k) {
    slots.push_back(std::make_unique<Slot>());
    slots.back()->state = 2;
    sink.Submit(*slots.back(), controller.CurrentFrame() + 2 + k);
  }

  // Frames run until the aborts are done and at least 3000 frames have passed.
  std::atomic<bool> abortsDone{false};
  std::thread frames([&] {
    for (int i = 0; i < 3000 || !abortsDone.load(); ++i) controller.RunFrame();
  });
  std::thread aborter([&] {
    std::vector<uint64_t> abort = UrbStorage(sizeof(struct _URB_PIPE_REQUEST));
    for (int round = 0; round < 200; ++round) {
      auto* urb = reinterpret_cast<PURB>(abort.data());
      std::memset(abort.data(), 0, abort.size() * 8);
      urb->UrbHeader.Length = sizeof(struct _URB_PIPE_REQUEST);
      urb->UrbHeader.Function = URB_FUNCTION_ABORT_PIPE;
      urb->UrbPipeRequest.PipeHandle = sink.pipe;
      controller.Submit(urb, &sink.abortToken);
      // Cancelled slots restart from here, as a driver's restart would.
      for (auto& slot : slots) {
        int expected = 0;
        if (slot->state.compare_exchange_strong(expected, 2)) sink.Submit(*slot, controller.CurrentFrame() + 2);
      }
      std::this_thread::yield();
    }
    abortsDone = true;
  });
  frames.join();
  aborter.join();

  // After the race the ring streams again: transfers the last abort left idle restart, as the driver's
  // restart would, and then every slot carries frames.
  for (auto& slot : slots) {
    int expected = 0;
    if (slot->state.compare_exchange_strong(expected, 2)) sink.Submit(*slot, controller.CurrentFrame() + 2);
  }
  std::vector<int> before;
  for (auto& slot : slots) before.push_back(slot->delivered.load());
  for (ULONG i = 0; i < 3 * kSlots + 4; ++i) controller.RunFrame();
  for (ULONG k = 0; k < kSlots; ++k) EXPECT_GT(slots[k]->delivered.load(), before[k]) << "slot " << k << " streams";

  sink.streaming = false;
  for (int i = 0; i < 2 * static_cast<int>(kSlots) + 4; ++i) controller.RunFrame();
  for (auto& slot : slots) EXPECT_EQ(slot->state.load(), 0) << "every transfer finished";
  EXPECT_EQ(sink.doubleCompletions.load(), 0);
  EXPECT_EQ(sink.completions.load(), sink.accepted.load()) << "every accepted transfer completed exactly once";
  EXPECT_GT(sink.cancelled.load(), 0) << "the aborts hit queued transfers";
}

}  // namespace
