// Property set D on a bridge over the MIDI hub of a test model whose input and output lists are
// {-1, 5, -3}: two user-mode ports each way (port 1 is list index 2; index 1 is a KS MIDI filter). Requests
// travel as IRPs through a small device whose dispatch hands them to the set's request entry, as the
// control filter's handlers do, from a user-mode (optionally 32-bit) caller.
#include <MidiHub.h>
#include <MidiPortBridge.h>
#include <PoolTags.h>
#include <UsbMidiEndpoint.h>

#include <include/ControlFilterRecords.h>
#include <km/Verifier.h>

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "DeviceFixture.h"
#include "HandleEvent.h"
#include "MidiTestModel.h"

namespace {

struct Dispatch {
  MidiPortBridge* bridge;
  bool ready;
};

NTSTATUS DeviceControl(PDEVICE_OBJECT device, PIRP irp) {
  auto* dispatch = static_cast<Dispatch*>(device->DeviceExtension);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  auto* request = static_cast<PKSIDENTIFIER>(stack->Parameters.DeviceIoControl.Type3InputBuffer);
  NTSTATUS status = MidiPortsRequest(dispatch->bridge, dispatch->ready, irp, request, irp->AssociatedIrp.SystemBuffer);
  if (status == STATUS_PENDING) return status;
  if (NT_ERROR(status)) irp->IoStatus.Information = 0;
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// One request: its records live here until the IRP is back.
struct Request {
  PIRP irp = nullptr;
  MidiReadRequest record{};
  UCHAR data[24] = {};
  bool done = false;
  NTSTATUS status = STATUS_PENDING;
  ULONG_PTR information = 0;

  MidiReadResult Result() const {
    MidiReadResult result;
    memcpy(&result, data, sizeof(result));
    return result;
  }

  static NTSTATUS Completed(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* request = static_cast<Request*>(context);
    request->done = true;
    request->status = irp->IoStatus.Status;
    request->information = irp->IoStatus.Information;
    return STATUS_MORE_PROCESSING_REQUIRED;
  }
};

class MidiPortBridgeTest : public ::testing::Test {
 protected:
  MidiPortBridgeTest() : model_(MidiTestModel::Create(device_.context(), {-1, 5, -3}, {-1, 5, -3})) {
    hub_.emplace(&model_->Endpoint());
    device_.context()->midiHub = &*hub_;
    bridge_.emplace(device_.context());
    driver_.MajorFunction[IRP_MJ_DEVICE_CONTROL] = DeviceControl;
    EXPECT_EQ(IoCreateDevice(&driver_, sizeof(Dispatch), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &requestDevice_),
              STATUS_SUCCESS);
    dispatch_ = new (requestDevice_->DeviceExtension) Dispatch{&*bridge_, true};
  }
  ~MidiPortBridgeTest() override {
    bridge_.reset();
    for (auto& request : requests_) {
      EXPECT_TRUE(request->done) << "a request was never completed";
      IoFreeIrp(request->irp);
    }
    IoDeleteDevice(requestDevice_);
    device_.context()->midiHub = nullptr;
    hub_.reset();
    TarvixModel::Destroy(model_);
    EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_OBJECT).blocks, 0u);
  }

  // Sends a set D request; `data` is the data record (in and out).
  Request* Send(ULONG id, bool get, const void* data, ULONG dataLength, const MidiReadRequest* read = nullptr) {
    requests_.push_back(std::make_unique<Request>());
    Request* request = requests_.back().get();
    if (read != nullptr) request->record = *read;
    request->record.property = {KSPROPSETID_MidiPorts, id, get ? 1u : 2u};
    if (data != nullptr) memcpy(request->data, data, dataLength);
    PIRP irp = IoAllocateIrp(requestDevice_->StackSize, FALSE);
    request->irp = irp;
    irp->RequestorMode = UserMode;
    irp->Io.ThirtyTwoBit = thirtyTwoBit_;
    irp->AssociatedIrp.SystemBuffer = request->data;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.Type3InputBuffer = &request->record;
    next->Parameters.DeviceIoControl.InputBufferLength = read != nullptr ? sizeof(MidiReadRequest) : 24;
    next->Parameters.DeviceIoControl.OutputBufferLength = dataLength;
    IoSetCompletionRoutine(irp, Request::Completed, request, TRUE, TRUE, TRUE);
    IoCallDriver(requestDevice_, irp);
    return request;
  }
  NTSTATUS Set(ULONG id, ULONG value) { return Send(id, false, &value, sizeof(value))->status; }
  // The event item takes 8 bytes; a 32-bit caller's handle is the low 4, whatever follows them.
  NTSTATUS SetHandle32(ULONG handle) {
    const ULONG record[2] = {handle, 0xA5A5A5A5};
    return Send(KSPROPERTY_MIDIPORTS_NOTIFY_EVENT, false, record, sizeof(record))->status;
  }
  ULONG Get(ULONG id) {
    Request* request = Send(id, true, nullptr, 4);
    EXPECT_EQ(request->status, STATUS_SUCCESS);
    ULONG value;
    memcpy(&value, request->data, sizeof(value));
    return value;
  }
  Request* Read(ULONG port, void* buffer, ULONG size) {
    MidiReadRequest read{};
    read.port = port;
    read.buffer = reinterpret_cast<uintptr_t>(buffer);
    read.size = size;
    return Send(KSPROPERTY_MIDIPORTS_READ, true, nullptr, sizeof(MidiReadResult), &read);
  }
  NTSTATUS Write(ULONG port, void* buffer, ULONG count) {
    MidiWriteRecord record{port, 0, reinterpret_cast<uintptr_t>(buffer), count, 0};
    return Send(KSPROPERTY_MIDIPORTS_WRITE, false, &record, sizeof(record))->status;
  }
  // Input on hub port (list index) `index`, as the engine hands it over.
  LONG Input(ULONG index, std::array<UCHAR, 4> packet, ULONGLONG time) {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    const LONG answer = hub_->OnInput(hub_->ConfigurationSequence(), time, index, packet.data());
    KeLowerIrql(old);
    return answer;
  }
  // One 1 ms tick's worth of output packets of hub port (list index) `index`.
  std::vector<std::array<UCHAR, 4>> Tick(ULONG index) {
    std::vector<std::array<UCHAR, 4>> packets;
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    for (;;) {
      std::array<UCHAR, 4> packet;
      LONGLONG wait;
      model_->Endpoint().BuildPackets(index, MAXLONGLONG / 2, packet.data(), &wait);
      if (packet[0] == 0xFF) break;
      packets.push_back(packet);
    }
    KeLowerIrql(old);
    return packets;
  }

  BareDevice device_;
  MidiTestModel* model_;
  std::optional<MidiHub> hub_;
  std::optional<MidiPortBridge> bridge_;
  DRIVER_OBJECT driver_{};
  PDEVICE_OBJECT requestDevice_ = nullptr;
  Dispatch* dispatch_ = nullptr;
  bool thirtyTwoBit_ = false;
  std::vector<std::unique_ptr<Request>> requests_;
};

// Only negative ids are user-mode ports, numbered in list order; a port beyond them, or one already open,
// cannot be opened; masks follow opens and closes.
TEST_F(MidiPortBridgeTest, PortsAndMasks) {
  EXPECT_EQ(Get(KSPROPERTY_MIDIPORTS_INPUT_PORT_COUNT), 2u);
  EXPECT_EQ(Get(KSPROPERTY_MIDIPORTS_OUTPUT_PORT_COUNT), 2u);
  EXPECT_EQ(Set(KSPROPERTY_MIDIPORTS_OPEN_INPUT_PORT, 1), STATUS_SUCCESS);
  EXPECT_EQ(Set(KSPROPERTY_MIDIPORTS_OPEN_INPUT_PORT, 1), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(Set(KSPROPERTY_MIDIPORTS_OPEN_INPUT_PORT, 2), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(Set(KSPROPERTY_MIDIPORTS_OPEN_OUTPUT_PORT, 0), STATUS_SUCCESS);
  EXPECT_EQ(Set(KSPROPERTY_MIDIPORTS_OPEN_OUTPUT_PORT, 40), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(Get(KSPROPERTY_MIDIPORTS_OPEN_INPUT_MASK), 0x2u);
  EXPECT_EQ(Get(KSPROPERTY_MIDIPORTS_OPEN_OUTPUT_MASK), 0x1u);
  // Port 1 is list index 2: input there is this port's, input at index 1 (the KS filter's) is not.
  Input(1, {0x09, 0x90, 0x3C, 0x40}, 10);
  EXPECT_EQ(Get(KSPROPERTY_MIDIPORTS_PENDING_INPUT_MASK), 0u);
  Input(2, {0x09, 0x90, 0x3C, 0x40}, 10);
  EXPECT_EQ(Get(KSPROPERTY_MIDIPORTS_PENDING_INPUT_MASK), 0x2u);
  EXPECT_EQ(Set(KSPROPERTY_MIDIPORTS_CLOSE_INPUT_PORT, 1), STATUS_SUCCESS);
  EXPECT_EQ(Set(KSPROPERTY_MIDIPORTS_CLOSE_INPUT_PORT, 99), STATUS_SUCCESS);
  EXPECT_EQ(Get(KSPROPERTY_MIDIPORTS_OPEN_INPUT_MASK), 0u);
  EXPECT_EQ(Set(KSPROPERTY_MIDIPORTS_CLOSE_ALL, 0), STATUS_SUCCESS);
  EXPECT_EQ(Get(KSPROPERTY_MIDIPORTS_OPEN_OUTPUT_MASK), 0u);

  // Without the hardware only the releasing items work.
  dispatch_->ready = false;
  EXPECT_EQ(Send(KSPROPERTY_MIDIPORTS_INPUT_PORT_COUNT, true, nullptr, 4)->status, STATUS_UNSUCCESSFUL);
  EXPECT_EQ(Set(KSPROPERTY_MIDIPORTS_OPEN_INPUT_PORT, 0), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(Set(KSPROPERTY_MIDIPORTS_CLOSE_ALL, 0), STATUS_SUCCESS);
}

// A READ with nothing waiting pends; the next message completes it with the message, its time and the
// short flag. With a message waiting, a READ answers at once; a second READ on the port is refused.
TEST_F(MidiPortBridgeTest, ReadPendsThenCompletes) {
  ASSERT_EQ(Set(KSPROPERTY_MIDIPORTS_OPEN_INPUT_PORT, 0), STATUS_SUCCESS);
  UCHAR buffer[8] = {};
  Request* pending = Read(0, buffer, sizeof(buffer));
  EXPECT_EQ(pending->status, STATUS_PENDING);
  EXPECT_FALSE(pending->done);
  UCHAR other[8];
  EXPECT_EQ(Read(0, other, sizeof(other))->status, STATUS_UNSUCCESSFUL) << "one READ per port";

  Input(0, {0x09, 0x90, 0x3C, 0x40}, 777);
  ASSERT_TRUE(pending->done);
  EXPECT_EQ(pending->status, STATUS_SUCCESS);
  EXPECT_EQ(pending->information, sizeof(MidiReadResult));
  EXPECT_EQ(pending->Result().time, 777u);
  EXPECT_EQ(pending->Result().count, 3u);
  EXPECT_EQ(pending->Result().isShort, 1u);
  EXPECT_EQ(std::vector<UCHAR>(buffer, buffer + 3), (std::vector<UCHAR>{0x90, 0x3C, 0x40}));

  // System exclusive waiting: read at once, in pieces of the buffer's size, flagged as a piece.
  Input(0, {0x04, 0xF0, 0x01, 0x02}, 800);
  Input(0, {0x06, 0x03, 0xF7, 0}, 801);
  Request* first = Read(0, buffer, 3);
  ASSERT_TRUE(first->done);
  EXPECT_EQ(first->Result().count, 3u);
  EXPECT_EQ(first->Result().isShort, 0u);
  Request* second = Read(0, buffer, 3);
  EXPECT_EQ(second->Result().count, 2u);
  EXPECT_EQ(buffer[1], 0xF7);
  EXPECT_EQ(Get(KSPROPERTY_MIDIPORTS_PENDING_INPUT_MASK), 0u);
}

// Closing the port completes its pending READ with nothing; a cancelled READ completes as cancelled and
// the port takes a new one; a buffer that cannot be probed is refused.
TEST_F(MidiPortBridgeTest, CloseAndCancelPendingReads) {
  ASSERT_EQ(Set(KSPROPERTY_MIDIPORTS_OPEN_INPUT_PORT, 1), STATUS_SUCCESS);
  UCHAR buffer[8];
  Request* pending = Read(1, buffer, sizeof(buffer));
  ASSERT_EQ(pending->status, STATUS_PENDING);
  IoCancelIrp(pending->irp);
  ASSERT_TRUE(pending->done);
  EXPECT_EQ(pending->status, STATUS_CANCELLED);

  Request* again = Read(1, buffer, sizeof(buffer));
  ASSERT_EQ(again->status, STATUS_PENDING);
  EXPECT_EQ(Set(KSPROPERTY_MIDIPORTS_CLOSE_INPUT_PORT, 1), STATUS_SUCCESS);
  ASSERT_TRUE(again->done);
  EXPECT_EQ(again->status, STATUS_SUCCESS);
  EXPECT_EQ(again->information, 0u);

  ASSERT_EQ(Set(KSPROPERTY_MIDIPORTS_OPEN_INPUT_PORT, 1), STATUS_SUCCESS);
  EXPECT_EQ(Read(1, reinterpret_cast<void*>(0x10), 8)->status, STATUS_UNSUCCESSFUL);
  EXPECT_EQ(Read(1, nullptr, 8)->status, STATUS_UNSUCCESSFUL);
  EXPECT_EQ(Read(1, buffer, 0)->status, STATUS_UNSUCCESSFUL);
  // Closing the bridge with a READ pending completes it too (the fixture checks every request completed).
  Read(1, buffer, sizeof(buffer));
}

// A WRITE the hub sends at once comes back with its first byte inverted; one it keeps (system exclusive)
// is inverted when its last packet goes. Sixteen buffers may be outstanding on a port; the seventeenth is
// refused until one comes back.
TEST_F(MidiPortBridgeTest, WriteInvertsTheFirstByteOnce) {
  ASSERT_EQ(Set(KSPROPERTY_MIDIPORTS_OPEN_OUTPUT_PORT, 1), STATUS_SUCCESS);
  UCHAR note[] = {0x90, 0x3C, 0x40};
  EXPECT_EQ(Write(1, note, sizeof(note)), STATUS_SUCCESS);
  EXPECT_EQ(note[0], 0x6F);

  std::vector<std::array<UCHAR, 4>> sysex(16, {0xF0, 0x01, 0x02, 0xF7});
  for (auto& buffer : sysex) EXPECT_EQ(Write(1, buffer.data(), 4), STATUS_SUCCESS);
  EXPECT_EQ(sysex[15][0], 0xF0) << "still queued";
  UCHAR extra[] = {0xF8};
  EXPECT_EQ(Write(1, extra, 1), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(extra[0], 0xF8);

  const auto packets = Tick(2);  // port 1 is list index 2
  EXPECT_EQ(packets.size(), 33u);  // the note and sixteen two-packet messages
  for (auto& buffer : sysex) EXPECT_EQ(buffer[0], 0x0F);
  EXPECT_EQ(Write(1, extra, 1), STATUS_SUCCESS);
  EXPECT_EQ(extra[0], 0x07);
  EXPECT_EQ(Write(0, note, 3), STATUS_UNSUCCESSFUL) << "port 0 is not open";
}

// A WRITE the hub cannot take (out of pool) fails and leaves its buffer as it was, not inverted as if sent;
// written again, it goes.
TEST_F(MidiPortBridgeTest, RefusedWriteFailsAndLeavesTheBufferAlone) {
  ASSERT_EQ(Set(KSPROPERTY_MIDIPORTS_OPEN_OUTPUT_PORT, 1), STATUS_SUCCESS);
  UCHAR note[] = {0x90, 0x3C, 0x40};
  kernel::FailNextAllocations(POOL_TAG_OBJECT, 1);
  EXPECT_EQ(Write(1, note, sizeof(note)), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(note[0], 0x90);
  EXPECT_TRUE(Tick(2).empty());
  EXPECT_EQ(Write(1, note, sizeof(note)), STATUS_SUCCESS);
  EXPECT_EQ(note[0], 0x6F);
  EXPECT_EQ(Tick(2).size(), 1u);
}

// Closing a port while a complete system-exclusive message still points into the caller's buffer takes it
// back first: the buffer comes back inverted once, and once the caller frees it nothing touches it (the
// sanitizer build would see it).
TEST_F(MidiPortBridgeTest, CloseWithQueuedSysexLeavesNothingBehind) {
  ASSERT_EQ(Set(KSPROPERTY_MIDIPORTS_OPEN_OUTPUT_PORT, 0), STATUS_SUCCESS);
  auto first = std::make_unique<UCHAR[]>(6);
  const UCHAR sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  memcpy(first.get(), sysex, sizeof(sysex));
  auto second = std::make_unique<UCHAR[]>(3);
  const UCHAR note[] = {0x80, 0x3C, 0x00};
  memcpy(second.get(), note, sizeof(note));
  ASSERT_EQ(Write(0, first.get(), 6), STATUS_SUCCESS);
  ASSERT_EQ(Write(0, second.get(), 3), STATUS_SUCCESS);
  EXPECT_EQ(first[0], 0xF0);
  EXPECT_EQ(second[0], 0x7F);

  EXPECT_EQ(Set(KSPROPERTY_MIDIPORTS_CLOSE_OUTPUT_PORT, 0), STATUS_SUCCESS);
  EXPECT_EQ(first[0], 0x0F) << "handed back at close, once";
  first.reset();
  second.reset();
  const auto packets = Tick(0);
  ASSERT_EQ(packets.size(), 1u) << "the complete note still goes";
  EXPECT_EQ(packets[0][1], 0x80);
}

// One page a 32-bit process could own: above 2 GB where the address space allows (not under the
// sanitizers, whose shadow lies there), else below.
class LowPage {
 public:
  LowPage() {
    constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS;
    void* page = mmap(reinterpret_cast<void*>(0xC0000000u), 4096, PROT_READ | PROT_WRITE,
                      kFlags | MAP_FIXED_NOREPLACE, -1, 0);
    if (page == MAP_FAILED) page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, kFlags | MAP_32BIT, -1, 0);
    page_ = page == MAP_FAILED ? nullptr : static_cast<UCHAR*>(page);
  }
  ~LowPage() {
    if (page_ != nullptr) munmap(page_, 4096);
  }
  LowPage(const LowPage&) = delete;
  LowPage& operator=(const LowPage&) = delete;
  UCHAR* data() const { return page_; }
  ULONG address() const { return static_cast<ULONG>(reinterpret_cast<uintptr_t>(page_)); }

 private:
  UCHAR* page_;
};

// A 32-bit caller's addresses are zero-extended (one above 2 GB stays an address of the process, not a
// kernel one) and its handles sign-extended; an address the caller does not own is refused.
TEST_F(MidiPortBridgeTest, ThirtyTwoBitCallers) {
  thirtyTwoBit_ = true;
  ASSERT_EQ(Set(KSPROPERTY_MIDIPORTS_OPEN_OUTPUT_PORT, 0), STATUS_SUCCESS);
  MidiWriteRecord record{0, 0, 0xFFFFFFFF00000000ull | 0xFFFFF000u, 3, 0};
  Request* write = Send(KSPROPERTY_MIDIPORTS_WRITE, false, &record, sizeof(record));
  EXPECT_EQ(write->status, STATUS_UNSUCCESSFUL) << "0xFFFFF000 is not the caller's memory";
  // Registering an invalid handle (-1 sign-extended) leaves no event registered and breaks nothing.
  EXPECT_EQ(SetHandle32(0xFFFFFFFF), STATUS_SUCCESS);

  // A real one is set by input and by a finished write; the first registration stays.
  HandleEvent event;
  HandleEvent second;
  EXPECT_EQ(SetHandle32(static_cast<ULONG>(reinterpret_cast<uintptr_t>(event.handle()))),
            STATUS_SUCCESS);
  EXPECT_EQ(SetHandle32(static_cast<ULONG>(reinterpret_cast<uintptr_t>(second.handle()))),
            STATUS_SUCCESS);
  event.Close();  // the driver's reference keeps it
  ASSERT_EQ(Set(KSPROPERTY_MIDIPORTS_OPEN_INPUT_PORT, 0), STATUS_SUCCESS);
  Input(0, {0x0F, 0xF8, 0, 0}, 5);
  EXPECT_TRUE(event.Take());
  EXPECT_FALSE(second.Take());
  LowPage page;
  ASSERT_NE(page.data(), nullptr);
  const UCHAR sysex[] = {0xF0, 0x01, 0xF7};
  memcpy(page.data(), sysex, sizeof(sysex));
  // The high half of the field is the caller's junk, not part of its address.
  MidiWriteRecord low{0, 0, 0xDEADBEEF00000000ull | page.address(), sizeof(sysex), 0};
  ASSERT_EQ(Send(KSPROPERTY_MIDIPORTS_WRITE, false, &low, sizeof(low))->status, STATUS_SUCCESS);
  EXPECT_FALSE(event.Take());
  EXPECT_EQ(Tick(0).size(), 1u);
  EXPECT_TRUE(event.Take());
  EXPECT_EQ(page.data()[0], 0x0F);
  EXPECT_EQ(Set(KSPROPERTY_MIDIPORTS_RELEASE_NOTIFY_EVENT, 0), STATUS_SUCCESS);
}

// A new configuration closes the ports of the old one at the next request; the caller sees them gone.
TEST_F(MidiPortBridgeTest, ConfigurationChangeClosesThePorts) {
  ASSERT_EQ(Set(KSPROPERTY_MIDIPORTS_OPEN_INPUT_PORT, 0), STATUS_SUCCESS);
  ASSERT_EQ(Set(KSPROPERTY_MIDIPORTS_OPEN_OUTPUT_PORT, 1), STATUS_SUCCESS);
  UCHAR buffer[4];
  Request* pending = Read(0, buffer, sizeof(buffer));
  ASSERT_EQ(model_->Reconfigure(hub_->ConfigurationSequence() + 1), S_OK);
  EXPECT_EQ(Get(KSPROPERTY_MIDIPORTS_OPEN_INPUT_MASK), 0u);
  EXPECT_EQ(Get(KSPROPERTY_MIDIPORTS_OPEN_OUTPUT_MASK), 0u);
  EXPECT_TRUE(pending->done);
  EXPECT_EQ(Set(KSPROPERTY_MIDIPORTS_OPEN_INPUT_PORT, 0), STATUS_SUCCESS) << "the new configuration's ports";
}

}  // namespace
