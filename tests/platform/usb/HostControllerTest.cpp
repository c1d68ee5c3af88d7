/*
 * Tests a simulated USB host controller by driving it the way a Windows driver does. URBs are
 * built by hand or with usbdlib helpers and passed to HostController::Submit. Results arrive in
 * two ways: synchronously in the SubmitResult, or through a CompletionSink that records (token,
 * status) pairs. Client owns an EmulatedInterface device and a controller, builds each kind of
 * URB, and advances simulated time one frame per RunFrame call. Calls must follow an order:
 * Configure before Select, because Select needs the saved descriptor bytes and configuration
 * handle; Stream performs the whole start-up sequence. The tests cover frame timing, per-pipe
 * ordering, the start-frame window, malformed URBs, cancellation, injected bus faults and bulk
 * MIDI.
 */
#include <sim/UsbHostController.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <hardware/EmulatedInterface.h>
#include <usbaudio.h>
#include <km/Pool.h>
#include <usbdlib.h>

namespace {

using hw::EmulatedInterface;
using hw::UsbSpeed;
using sim::usb::HostController;
using sim::usb::SubmitResult;

// Frame number the controller starts counting from. Configuring and selecting consume no frames,
// so after N calls to RunFrame the current frame is kFirstFrame + N, which the timing test checks.
constexpr ULONG kFirstFrame = 5000;

// One callback the sink received. The token is the second argument given to Submit: Client passes
// the Urb wrapper's address, while Configure passes the usbdlib-allocated URB itself.
struct Completion {
  void* token;
  NTSTATUS status;
};

// Appends completions in arrival order, so tests can check ordering and Last can search from the
// newest entry; gone counts DeviceGone calls.
class RecordingSink final : public sim::usb::CompletionSink {
 public:
  void Complete(void* token, NTSTATUS status) override { completions.push_back({token, status}); }
  void DeviceGone() override { ++gone; }
  std::vector<Completion> completions;
  int gone = 0;
};

// One zeroed URB with room for its variable part (and never less than the URB union, so every member
// can be reached through PURB).
struct Urb {
  // Storage is in 8-byte words to keep the URB aligned. max(size, sizeof(URB)) / 8 + 1 always
  // rounds up by one word, so at least the requested bytes exist; e.g. if 100 is the larger value,
  // 100/8+1 = 13 words = 104 bytes. The vector value-initialises every word to zero.
  explicit Urb(size_t size) : bytes(std::max(size, sizeof(URB)) / 8 + 1) {}
  PURB get() { return reinterpret_cast<PURB>(bytes.data()); }
  PURB operator->() { return get(); }
  std::vector<uint64_t> bytes;
};

// A host-controller client in the driver's manner: configuration, alternate settings, transfers.
class Client {
 public:
  // The controller takes the device by reference, so the device must be built first.
  explicit Client(UsbSpeed speed, uint8_t midiCables = 0) {
    hw::InterfaceOptions options;
    options.speed = speed;
    options.midiCables = midiCables;
    device = std::make_unique<EmulatedInterface>(options);
    controller = std::make_unique<HostController>(*device, sink, kFirstFrame);
  }

  // The token is the wrapper's own address, which is what Last(&urb), Last(ptr.get()) and
  // Cancel(ptr.get()) look up.
  SubmitResult Submit(Urb& urb) { return controller->Submit(urb.get(), &urb); }

  // Expects a pending result whose completion has already reached the sink inside Submit, because
  // no frame runs before Last is checked.
  std::vector<UCHAR> Descriptor(UCHAR type, UCHAR index, ULONG length, USHORT language = 0) {
    std::vector<UCHAR> buffer(length);
    Urb urb(sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST));
    urb->UrbHeader.Length = sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST);
    urb->UrbHeader.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    auto& request = urb->UrbControlDescriptorRequest;
    request.TransferBuffer = buffer.data();
    request.TransferBufferLength = length;
    request.DescriptorType = type;
    request.Index = index;
    request.LanguageId = language;
    const SubmitResult result = Submit(urb);
    EXPECT_TRUE(result.pending);
    EXPECT_EQ(Last(&urb), STATUS_SUCCESS);
    // The controller rewrites TransferBufferLength to the number of bytes it returned, so the
    // buffer shrinks to what was actually sent.
    buffer.resize(request.TransferBufferLength);
    return buffer;
  }

  // CUR request at an entity, as the driver's class requests go.
  NTSTATUS ClassRequest(bool get, USHORT value, USHORT index, std::vector<UCHAR>& data) {
    Urb urb(sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
    urb->UrbHeader.Length = sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
    urb->UrbHeader.Function = URB_FUNCTION_CLASS_INTERFACE;
    auto& request = urb->UrbControlVendorClassRequest;
    // A GET reads into data and may come back short; a SET sends data as it is.
    request.TransferFlags = get ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
    request.TransferBuffer = data.data();
    request.TransferBufferLength = static_cast<ULONG>(data.size());
    request.Request = UAC2_REQUEST_CUR;
    request.Value = value;
    request.Index = index;
    const SubmitResult result = Submit(urb);
    EXPECT_TRUE(result.pending);
    // Only meaningful for a GET, where the controller may report fewer bytes than were offered.
    data.resize(request.TransferBufferLength);
    // The completion must have arrived during Submit, since no frames run; otherwise this answers
    // STATUS_PENDING.
    return Last(&urb);
  }

  NTSTATUS SetRate(uint32_t rate) {
    std::vector<UCHAR> data(4);
    std::memcpy(data.data(), &rate, 4);
    // In the standard UAC2 layout, Value's high byte holds the control selector, Index's high byte
    // the clock-source entity and its low byte interface number 1.
    return ClassRequest(false, UAC2_CS_SAM_FREQ_CONTROL << 8, hw::kClockSourceId << 8 | 1, data);
  }

  // Configuration 1 with every interface at alternate setting 0.
  void Configure() {
    // Kept in a member because Select parses it later, and the interface descriptor pointers point
    // into these bytes.
    config = device->ConfigurationDescriptor();
    auto* c = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config.data());
    // The extra entry stays zeroed and ends the list for USBD_CreateConfigurationRequestEx. The
    // loop assumes interfaces are numbered 0 to bNumInterfaces - 1, each taken at alternate
    // setting 0; -1 leaves class, subclass and protocol unmatched.
    std::vector<USBD_INTERFACE_LIST_ENTRY> list(c->bNumInterfaces + 1);
    for (UCHAR i = 0; i < c->bNumInterfaces; ++i) {
      list[i].InterfaceDescriptor = USBD_ParseConfigurationDescriptorEx(c, c, i, 0, -1, -1, -1);
      ASSERT_NE(list[i].InterfaceDescriptor, nullptr);
    }
    // The URB is pool-allocated by usbdlib, serves as its own token and is freed below. Selecting
    // a configuration is answered synchronously rather than left pending.
    PURB urb = USBD_CreateConfigurationRequestEx(c, list.data());
    ASSERT_NE(urb, nullptr);
    const SubmitResult result = controller->Submit(urb, urb);
    ASSERT_FALSE(result.pending);
    ASSERT_EQ(result.status, STATUS_SUCCESS);
    // Every later Select needs this handle.
    configurationHandle = urb->UrbSelectConfiguration.ConfigurationHandle;
    ASSERT_NE(configurationHandle, nullptr);
    ExFreePool(urb);
  }

  // Selects an alternate setting; answers its pipes.
  std::vector<USBD_PIPE_INFORMATION> Select(UCHAR number, UCHAR alternate, NTSTATUS expected = STATUS_SUCCESS) {
    auto* c = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config.data());
    PUSB_INTERFACE_DESCRIPTOR d = USBD_ParseConfigurationDescriptorEx(c, c, number, alternate, -1, -1, -1);
    // When the alternate setting does not exist, one pipe slot is still allocated so the URB stays
    // well formed and the controller itself can refuse it.
    const ULONG pipes = d != nullptr ? d->bNumEndpoints : 1;
    Urb urb(GET_SELECT_INTERFACE_REQUEST_SIZE(pipes));
    urb->UrbHeader.Length = static_cast<USHORT>(GET_SELECT_INTERFACE_REQUEST_SIZE(pipes));
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_INTERFACE;
    urb->UrbSelectInterface.ConfigurationHandle = configurationHandle;
    auto& info = urb->UrbSelectInterface.Interface;
    info.Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(pipes));
    info.InterfaceNumber = number;
    info.AlternateSetting = alternate;
    for (ULONG i = 0; i < pipes; ++i) info.Pipes[i].MaximumTransferSize = 0xFFFFFFFF;
    const SubmitResult result = Submit(urb);
    EXPECT_FALSE(result.pending);
    EXPECT_EQ(result.status, expected);
    if (result.status != STATUS_SUCCESS) return {};
    // Pipes are copied out because the URB is destroyed on return; NumberOfPipes is whatever the
    // controller filled in.
    return std::vector<USBD_PIPE_INFORMATION>(info.Pipes, info.Pipes + info.NumberOfPipes);
  }

  // Starts both streams at `rate`; answers the OUT and IN pipes.
  void Stream(uint32_t rate) {
    // Configure must come first: both the SET rate request and Select depend on the configuration
    // it selects.
    Configure();
    ASSERT_EQ(SetRate(rate), STATUS_SUCCESS);
    const auto out = Select(hw::kPlaybackInterface, 1);
    const auto in = Select(hw::kCaptureInterface, 1);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(in.size(), 1u);
    outPipe = out[0];
    inPipe = in[0];
  }

  // Returned on the heap so the token address stays fixed while the test holds it. The buffer is
  // appended to buffers, so buffers.back() is this transfer's data until the next call. Moving
  // inner vectors when buffers grows keeps their heap storage, so TransferBuffer stays valid.
  std::unique_ptr<Urb> Isochronous(const USBD_PIPE_INFORMATION& pipe, ULONG packets, ULONG startFrame,
                                   ULONG packetBytes, ULONG flags = 0) {
    auto urb = std::make_unique<Urb>(GET_ISO_URB_SIZE(packets));
    buffers.emplace_back(packets * packetBytes);
    auto& transfer = (*urb)->UrbIsochronousTransfer;
    (*urb)->UrbHeader.Length = static_cast<USHORT>(GET_ISO_URB_SIZE(packets));
    (*urb)->UrbHeader.Function = URB_FUNCTION_ISOCH_TRANSFER;
    transfer.PipeHandle = pipe.PipeHandle;
    // Bit 7 of a USB endpoint address marks an IN endpoint.
    const bool in = (pipe.EndpointAddress & 0x80) != 0;
    transfer.TransferFlags = flags | (in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0);
    transfer.TransferBuffer = buffers.back().data();
    transfer.TransferBufferLength = packets * packetBytes;
    transfer.StartFrame = startFrame;
    transfer.NumberOfPackets = packets;
    // Packets sit back to back: with 48-byte packets the offsets are 0, 48, 96 and so on.
    for (ULONG i = 0; i < packets; ++i) {
      transfer.IsoPacket[i].Offset = i * packetBytes;
      transfer.IsoPacket[i].Length = packetBytes;
    }
    return urb;
  }

  // The status the sink got for `token` (the last time), or STATUS_PENDING when none.
  NTSTATUS Last(void* token) const {
    // Searches from the newest entry, so a token that completed more than once reports its latest
    // status.
    for (auto it = sink.completions.rbegin(); it != sink.completions.rend(); ++it) {
      if (it->token == token) return it->status;
    }
    return STATUS_PENDING;
  }

  void RunFrames(ULONG count) {
    for (ULONG i = 0; i < count; ++i) controller->RunFrame();
  }

  // Declared before device and controller, so it is built first and destroyed last. The controller
  // is declared after the device, so it is destroyed before the device it refers to.
  RecordingSink sink;
  std::unique_ptr<EmulatedInterface> device;
  std::unique_ptr<HostController> controller;
  std::vector<UCHAR> config;
  USBD_CONFIGURATION_HANDLE configurationHandle = nullptr;
  USBD_PIPE_INFORMATION outPipe{};
  USBD_PIPE_INFORMATION inPipe{};
  std::vector<std::vector<UCHAR>> buffers;
};

TEST(HostController, ConfiguresThroughUrbs) {
  // Each speed gets a fresh client, so no state carries over between them.
  for (UsbSpeed speed : {UsbSpeed::Full, UsbSpeed::High}) {
    Client client(speed);
    const std::vector<UCHAR> dd = client.Descriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 18);
    ASSERT_EQ(dd.size(), 18u);
    // Bytes 12 and 13 of a device descriptor hold bcdDevice, little-endian.
    EXPECT_EQ(dd[12] | dd[13] << 8, hw::kProductFirmwareVersion);
    client.Stream(48000);
    EXPECT_EQ(client.device->SampleRate(), 48000u);
    EXPECT_EQ(client.device->ConfigurationValue(), 1);
    EXPECT_EQ(client.device->AlternateSetting(hw::kCaptureInterface), 1);
    const USHORT packet = speed == UsbSpeed::High ? 104 : 776;
    EXPECT_EQ(client.outPipe.EndpointAddress, hw::kPlaybackEndpoint);
    EXPECT_EQ(client.outPipe.PipeType, UsbdPipeTypeIsochronous);
    EXPECT_EQ(client.outPipe.MaximumPacketSize, packet);
    EXPECT_EQ(client.inPipe.EndpointAddress, hw::kCaptureEndpoint);
    EXPECT_EQ(client.inPipe.MaximumPacketSize, packet);
    EXPECT_NE(client.inPipe.PipeHandle, client.outPipe.PipeHandle);

    // A stalled class request fails with the stall.
    std::vector<UCHAR> data(4);
    EXPECT_EQ(client.ClassRequest(true, 0x0300, hw::kClockSourceId << 8 | 1, data), STATUS_UNSUCCESSFUL);
    // An alternate setting the configuration does not have.
    client.Select(hw::kCaptureInterface, 2, STATUS_INVALID_PARAMETER);
  }
}

TEST(HostController, IsochronousTransfersCompleteAtTheEndOfTheirLastFrame) {
  struct Row {
    UsbSpeed speed;
    ULONG packets;         // one frame's worth at each speed, two frames
    ULONG bytesPerPacket;  // 48 kHz, 2 channels, 4 bytes
  };
  // 48 kHz times 8 bytes per frame is 384 bytes per 1 ms frame. At full speed that is one packet
  // per frame; at high speed it is split into 8 microframe packets of 48 bytes. Either row
  // therefore covers two frames.
  for (const Row row : {Row{UsbSpeed::Full, 2, 384}, Row{UsbSpeed::High, 16, 48}}) {
    Client client(row.speed);
    client.Stream(48000);
    client.device->RecordPlayback(4096);
    // The transfer covers frames now+3 and now+4 and should finish at the end of now+4. That is
    // the fifth RunFrame, because frame now itself runs first.
    const ULONG start = client.controller->CurrentFrame() + 3;
    // IN packets offer a capacity of 1024 bytes per frame, either as one packet or as 8 packets of
    // 128. The device fills only bytesPerPacket of each, which the check on IsoPacket Length
    // confirms.
    auto in = client.Isochronous(client.inPipe, row.packets, start, 1024 / (row.speed == UsbSpeed::High ? 8 : 1));
    auto out = client.Isochronous(client.outPipe, row.packets, start, row.bytesPerPacket);
    // The OUT buffer is zeroed before submission and only filled afterwards, so the recording can
    // only match if bytes are read when the frame runs.
    std::fill(client.buffers.back().begin(), client.buffers.back().end(), 0);
    ASSERT_TRUE(client.Submit(*in).pending);
    ASSERT_TRUE(client.Submit(*out).pending);
    // OUT bytes are read when their frame runs, not at submission.
    std::vector<UCHAR>& outBytes = client.buffers.back();
    // Sample n gets byte 1 = n + 1, so on a little-endian host each recorded 32-bit value is (n +
    // 1) << 8; sample 0 is 256. Both rows have 192 samples, which fits in a byte.
    for (size_t i = 0; i < outBytes.size(); i += 4) outBytes[i + 1] = static_cast<UCHAR>(i / 4 + 1);

    client.RunFrames(4);
    EXPECT_EQ(client.Last(in.get()), STATUS_PENDING) << "its second frame has not run yet";
    client.RunFrames(1);
    ASSERT_EQ(client.Last(in.get()), STATUS_SUCCESS);
    ASSERT_EQ(client.Last(out.get()), STATUS_SUCCESS);
    const auto& transfer = (*in)->UrbIsochronousTransfer;
    EXPECT_EQ(transfer.StartFrame, start);
    EXPECT_EQ(transfer.ErrorCount, 0u);
    EXPECT_EQ((*in)->UrbHeader.Status, USBD_STATUS_SUCCESS);
    for (ULONG i = 0; i < row.packets; ++i) {
      EXPECT_EQ(transfer.IsoPacket[i].Status, USBD_STATUS_SUCCESS) << i;
      EXPECT_EQ(transfer.IsoPacket[i].Length, row.bytesPerPacket) << i;
    }
    const std::vector<int32_t> recorded = client.device->Recording();
    ASSERT_EQ(recorded.size(), outBytes.size() / 4);
    EXPECT_EQ(recorded[0], 1 << 8);
    EXPECT_EQ(recorded.back(), static_cast<int32_t>(recorded.size()) << 8);
    // Five frames in all have run since the client was built.
    EXPECT_EQ(client.controller->CurrentFrame(), kFirstFrame + 5);
  }
}

// A pipe serves its transfers by start frame, whatever order they were submitted in.
TEST(HostController, TransfersSubmittedOutOfOrderCompleteInStartOrder) {
  Client client(UsbSpeed::Full);
  client.Stream(48000);
  const ULONG now = client.controller->CurrentFrame();
  std::map<void*, ULONG> offsets;
  std::vector<std::unique_ptr<Urb>> urbs;
  // Offsets 4, 2, 3, 6, 1 span frames now+1 to now+6, so seven RunFrame calls cover them all.
  // Frame now+5 has no transfer.
  for (ULONG offset : {4u, 2u, 3u, 6u, 1u}) {
    urbs.push_back(client.Isochronous(client.inPipe, 1, now + offset, 1024));
    offsets[urbs.back().get()] = offset;
    ASSERT_TRUE(client.Submit(*urbs.back()).pending) << offset;
  }
  // Clears the configuration-time completions so only the five transfers are counted.
  client.sink.completions.clear();
  client.RunFrames(7);
  std::vector<ULONG> completed;
  for (const Completion& completion : client.sink.completions) {
    ASSERT_EQ(offsets.count(completion.token), 1u);
    completed.push_back(offsets[completion.token]);
    EXPECT_EQ(completion.status, STATUS_SUCCESS);
  }
  EXPECT_EQ(completed, (std::vector<ULONG>{1, 2, 3, 4, 6}));
}

TEST(HostController, StartFramesOutsideTheWindowAreRefused) {
  struct Row {
    const char* what;
    LONG offset;  // from the current frame
    bool accepted;
  };
  const Row rows[] = {
      {"the frame before", -1, false},
      {"the current frame", 0, true},
      {"the last frame of the window", HostController::kIsochronousWindow - 1, true},
      {"just past the window", HostController::kIsochronousWindow, false},
  };
  Client client(UsbSpeed::Full);
  client.Stream(48000);
  // Moves away from the first frame so that offset -1 names a real past frame.
  client.RunFrames(3);
  for (const Row& row : rows) {
    auto urb = client.Isochronous(client.inPipe, 1, client.controller->CurrentFrame() + row.offset, 1024);
    const SubmitResult result = client.Submit(*urb);
    EXPECT_EQ(result.pending, row.accepted) << row.what;
    if (!row.accepted) {
      EXPECT_EQ(result.status, STATUS_UNSUCCESSFUL) << row.what;
      EXPECT_EQ((*urb)->UrbHeader.Status, USBD_STATUS_BAD_START_FRAME) << row.what;
    }
    // Removes accepted URBs so they do not occupy the pipe for later rows; refused URBs were never
    // queued.
    client.controller->Cancel(urb.get());
  }
  // ASAP follows what the pipe has queued.
  auto first = client.Isochronous(client.inPipe, 2, client.controller->CurrentFrame() + 5, 1024);
  auto next = client.Isochronous(client.inPipe, 2, 0, 1024, USBD_START_ISO_TRANSFER_ASAP);
  ASSERT_TRUE(client.Submit(*first).pending);
  ASSERT_TRUE(client.Submit(*next).pending);
  EXPECT_EQ((*next)->UrbIsochronousTransfer.StartFrame, client.controller->CurrentFrame() + 7);
}

TEST(HostController, MalformedTransfersAreRefused) {
  Client client(UsbSpeed::High);
  client.Stream(48000);
  const ULONG start = client.controller->CurrentFrame() + 2;
  struct Row {
    const char* what;
    std::function<void(Urb&)> damage;
    NTSTATUS status;
  };
  // At high speed one frame is 8 packets, so 7 packets is not a whole frame. Setting packet 3's
  // offset to 5000 puts it past packet 4's offset of 416. The unknown pipe handle is a stack
  // address the controller never issued.
  const Row rows[] = {
      {"not whole frames of packets", [](Urb& u) { u->UrbIsochronousTransfer.NumberOfPackets = 7; },
       STATUS_INVALID_PARAMETER},
      {"no packets", [](Urb& u) { u->UrbIsochronousTransfer.NumberOfPackets = 0; }, STATUS_INVALID_PARAMETER},
      {"URB too short for its packets", [](Urb& u) { u->UrbHeader.Length = 152; }, STATUS_INVALID_PARAMETER},
      {"offsets out of order", [](Urb& u) { u->UrbIsochronousTransfer.IsoPacket[3].Offset = 5000; },
       STATUS_INVALID_PARAMETER},
      {"unknown pipe", [](Urb& u) { u->UrbIsochronousTransfer.PipeHandle = &u; }, STATUS_INVALID_PARAMETER},
      {"unknown function", [](Urb& u) { u->UrbHeader.Function = 0x7F; }, STATUS_INVALID_PARAMETER},
  };
  for (const Row& row : rows) {
    // Each row damages a fresh URB, so each refusal is tested on its own.
    auto urb = client.Isochronous(client.inPipe, 8, start, 104);
    row.damage(*urb);
    const SubmitResult result = client.Submit(*urb);
    EXPECT_FALSE(result.pending) << row.what;
    EXPECT_EQ(result.status, row.status) << row.what;
  }
  // OUT packets larger than the endpoint's packet.
  auto big = client.Isochronous(client.outPipe, 8, start, 105);
  EXPECT_EQ(client.Submit(*big).status, STATUS_INVALID_PARAMETER);
  // A pipe handle from before a reselection is stale.
  const USBD_PIPE_INFORMATION old = client.inPipe;
  // Reselecting even the same alternate setting is expected to invalidate the earlier handles.
  client.Select(hw::kCaptureInterface, 1);
  auto stale = client.Isochronous(old, 8, start, 104);
  // The comma operator submits first, then reads the header status the controller wrote.
  EXPECT_EQ((client.Submit(*stale), (*stale)->UrbHeader.Status), USBD_STATUS_INVALID_PIPE_HANDLE);
}

TEST(HostController, AbortCancelAndReselectCompletePendingTransfers) {
  Client client(UsbSpeed::Full);
  client.Stream(48000);
  const ULONG start = client.controller->CurrentFrame() + 2;
  auto a = client.Isochronous(client.inPipe, 1, start, 1024);
  auto b = client.Isochronous(client.inPipe, 1, start + 1, 1024);
  auto c = client.Isochronous(client.outPipe, 1, start, 384);
  for (auto* urb : {a.get(), b.get(), c.get()}) ASSERT_TRUE(client.Submit(*urb).pending);

  // Cancelling completes the URB through the sink with STATUS_CANCELLED and sets
  // USBD_STATUS_CANCELED in its header.
  EXPECT_TRUE(client.controller->Cancel(b.get()));
  EXPECT_FALSE(client.controller->Cancel(b.get())) << "no longer queued";
  EXPECT_EQ(client.Last(b.get()), STATUS_CANCELLED);
  EXPECT_EQ((*b)->UrbHeader.Status, USBD_STATUS_CANCELED);

  Urb abort(sizeof(struct _URB_PIPE_REQUEST));
  abort->UrbHeader.Length = sizeof(struct _URB_PIPE_REQUEST);
  abort->UrbHeader.Function = URB_FUNCTION_ABORT_PIPE;
  abort->UrbPipeRequest.PipeHandle = client.inPipe.PipeHandle;
  // Abort is reported as pending, yet its completion and a's arrive inside Submit. a is cancelled
  // before the abort itself succeeds. c, on the OUT pipe, is left alone.
  ASSERT_TRUE(client.Submit(abort).pending);
  ASSERT_GE(client.sink.completions.size(), 2u);
  const auto& tail = client.sink.completions;
  EXPECT_EQ(tail[tail.size() - 2].token, a.get()) << "the cancelled transfer first";
  EXPECT_EQ(tail[tail.size() - 2].status, STATUS_CANCELLED);
  EXPECT_EQ(tail.back().token, &abort);
  EXPECT_EQ(tail.back().status, STATUS_SUCCESS);

  // Going back to setting 0 removes the OUT pipe, and c is completed with it.
  client.Select(hw::kPlaybackInterface, 0);
  EXPECT_EQ(client.Last(c.get()), STATUS_CANCELLED) << "its pipe went with the old setting";
}

TEST(HostController, FaultsTheBusEnacts) {
  Client client(UsbSpeed::Full);
  client.Stream(48000);
  hw::BusFaults& faults = client.device->Faults();

  // Completions held 3 frames, in order; clearing releases them.
  faults.SetCompletionLatency(3);
  // late1's frame is the current one and ends on the first run; held 3 frames, it completes on the
  // fourth. late2's frame ends on the second run.
  ULONG start = client.controller->CurrentFrame();
  auto late1 = client.Isochronous(client.inPipe, 1, start, 1024);
  auto late2 = client.Isochronous(client.inPipe, 1, start + 1, 1024);
  client.Submit(*late1);
  client.Submit(*late2);
  client.RunFrames(3);
  EXPECT_EQ(client.Last(late1.get()), STATUS_PENDING);
  client.RunFrames(1);
  EXPECT_EQ(client.Last(late1.get()), STATUS_SUCCESS) << "3 frames after the end of its frame";
  EXPECT_EQ(client.Last(late2.get()), STATUS_PENDING);
  faults.SetCompletionLatency(0);
  client.RunFrames(1);
  EXPECT_EQ(client.Last(late2.get()), STATUS_SUCCESS);

  // Completion inside the submit call; a refused start frame.
  faults.CompleteInsideSubmit(1);
  auto inside = client.Isochronous(client.inPipe, 1, client.controller->CurrentFrame() + 2, 1024);
  SubmitResult result = client.Submit(*inside);
  EXPECT_FALSE(result.pending);
  EXPECT_EQ(result.status, STATUS_SUCCESS);
  EXPECT_EQ((*inside)->UrbIsochronousTransfer.ErrorCount, 1u);
  // A start frame inside the normal window is still refused, with USBD_STATUS_BAD_START_FRAME.
  faults.RejectStartFrame(1);
  auto rejected = client.Isochronous(client.inPipe, 1, client.controller->CurrentFrame() + 2, 1024);
  result = client.Submit(*rejected);
  EXPECT_FALSE(result.pending);
  EXPECT_EQ((*rejected)->UrbHeader.Status, USBD_STATUS_BAD_START_FRAME);

  // A control request that never completes until it is cancelled.
  faults.HangControlRequests(1);
  std::vector<UCHAR> data(4);
  // Built by hand rather than through ClassRequest, whose local Urb would be destroyed before
  // Cancel could use it as a token.
  Urb hung(sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
  hung->UrbHeader.Length = sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
  hung->UrbHeader.Function = URB_FUNCTION_CLASS_INTERFACE;
  hung->UrbControlVendorClassRequest.TransferFlags = USBD_TRANSFER_DIRECTION_IN;
  hung->UrbControlVendorClassRequest.TransferBuffer = data.data();
  hung->UrbControlVendorClassRequest.TransferBufferLength = 4;
  hung->UrbControlVendorClassRequest.Request = UAC2_REQUEST_CUR;
  hung->UrbControlVendorClassRequest.Value = UAC2_CS_SAM_FREQ_CONTROL << 8;
  hung->UrbControlVendorClassRequest.Index = hw::kClockSourceId << 8 | 1;
  ASSERT_TRUE(client.Submit(hung).pending);
  client.RunFrames(10);
  EXPECT_EQ(client.Last(&hung), STATUS_PENDING);
  EXPECT_TRUE(client.controller->Cancel(&hung));
  EXPECT_EQ(client.Last(&hung), STATUS_CANCELLED);

  // Surprise removal while streaming: everything pending completes as device gone, then nothing works.
  auto streaming = client.Isochronous(client.inPipe, 1, client.controller->CurrentFrame() + 4, 1024);
  ASSERT_TRUE(client.Submit(*streaming).pending);
  faults.RequestSurpriseRemoval();
  client.RunFrames(1);
  EXPECT_EQ(client.Last(streaming.get()), STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ((*streaming)->UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
  // DeviceGone is reported once. After that a submission is refused synchronously with
  // STATUS_NO_SUCH_DEVICE.
  EXPECT_EQ(client.sink.gone, 1);
  auto after = client.Isochronous(client.inPipe, 1, client.controller->CurrentFrame() + 2, 1024);
  result = client.Submit(*after);
  EXPECT_FALSE(result.pending);
  EXPECT_EQ(result.status, STATUS_NO_SUCH_DEVICE);
  EXPECT_EQ((*after)->UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
}

TEST(HostController, BulkMidiBothWays) {
  // One MIDI cable makes the emulated device expose the MIDI interface, whose setting 0 has two
  // bulk pipes. The test uses pipes[0] as OUT and pipes[1] as IN.
  Client client(UsbSpeed::Full, 1);
  client.Configure();
  const auto pipes = client.Select(hw::kMidiInterface, 0);
  ASSERT_EQ(pipes.size(), 2u);
  auto bulk = [&](const USBD_PIPE_INFORMATION& pipe, std::vector<UCHAR>& data) {
    auto urb = std::make_unique<Urb>(sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER));
    (*urb)->UrbHeader.Length = sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER);
    (*urb)->UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    auto& t = (*urb)->UrbBulkOrInterruptTransfer;
    t.PipeHandle = pipe.PipeHandle;
    // Direction again comes from bit 7 of the endpoint address.
    t.TransferFlags = pipe.EndpointAddress & 0x80 ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
    t.TransferBuffer = data.data();
    t.TransferBufferLength = static_cast<ULONG>(data.size());
    return urb;
  };
  // Eight bytes form two 4-byte USB-MIDI event packets, so two events are expected at the device.
  std::vector<UCHAR> outData = {0x09, 0x90, 0x3C, 0x40, 0x08, 0x80, 0x3C, 0x00};
  std::vector<UCHAR> inData(64);
  auto out = bulk(pipes[0], outData);
  auto in = bulk(pipes[1], inData);
  ASSERT_TRUE(client.Submit(*out).pending);
  ASSERT_TRUE(client.Submit(*in).pending);
  client.RunFrames(3);
  EXPECT_EQ(client.Last(out.get()), STATUS_SUCCESS);
  EXPECT_EQ(client.device->TakeMidiOutput().size(), 2u);
  // A bulk IN stays pending across frames while the device has nothing queued.
  EXPECT_EQ(client.Last(in.get()), STATUS_PENDING) << "nothing to read yet";
  client.device->QueueMidiInput({0x0B, 0xB0, 0x07, 0x64});
  client.RunFrames(1);
  EXPECT_EQ(client.Last(in.get()), STATUS_SUCCESS);
  // Four queued bytes arrive as a short packet, which ends the transfer; the controller rewrites
  // the length from 64 to 4.
  EXPECT_EQ((*in)->UrbBulkOrInterruptTransfer.TransferBufferLength, 4u) << "a short packet ends the transfer";
  EXPECT_EQ(inData[1], 0xB0);
}

}  // namespace
