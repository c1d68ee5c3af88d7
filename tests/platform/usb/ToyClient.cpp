/*
 * A toy kernel-mode USB function driver for tests: it loads as a driver, attaches above a
 * simulated bus node and sends URBs down in IRPs to the lower device. Control work (descriptors,
 * configuration, interface selection, class requests, pipe aborts) goes through SubmitSync, which
 * blocks on an event set by the completion routine. Isochronous streaming keeps a ring of
 * transfers, each reusing its own IRP and URB; each completion records results and resubmits while
 * streaming_ holds, and inFlight_ with drained_ tracks when the ring has emptied. Sizes captured
 * from IN packets feed OUT packet sizing in Prepare, and mutex_ guards that queue and every
 * recorded log. The static `current` routes the driver's static callbacks to the one live
 * instance.
 */
#include "ToyClient.h"

#include <algorithm>
#include <cstring>

#include <hardware/SampleWire.h>
#include <km/PnpManager.h>
#include <km/Verifier.h>
#include <sim/Clock.h>
#include <sim/Fatal.h>
#include <usbaudio.h>
#include <usbdlib.h>
#include <usbioctl.h>

// Set by the constructor and cleared by the destructor; AddDevice, DispatchPnp, DispatchPower and
// DispatchPower's forwarding reach the instance only through it, so one ToyClient may be live at a
// time.
ToyClient* ToyClient::current = nullptr;

namespace {

// Converts packet lengths to frames and back, e.g. a 48-byte packet is 6 frames and 6 frames need
// 48 bytes.
constexpr ULONG kFrameBytes = 8;  // 2 channels x 4-byte subslots

// A uint64_t vector gives 8-byte alignment and zeroed contents; e.g. if URB were 20 bytes, 20/8+1
// = 3 words = 24 bytes.
std::vector<uint64_t> UrbStorage(size_t size) { return std::vector<uint64_t>(std::max(size, sizeof(URB)) / 8 + 1); }

// Fills the next stack location, so it must be redone after each IoAllocateIrp or IoReuseIrp
// before IoCallDriver.
void SetUpSubmit(PIRP irp, PURB urb) {
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
  next->Parameters.Others.Argument1 = urb;
}

NTSTATUS SignalEvent(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  // Stops completion processing so the caller still owns the IRP, can read IoStatus and must free
  // or reuse it.
  return STATUS_MORE_PROCESSING_REQUIRED;
}

const char* PnpName(UCHAR minor) {
  switch (minor) {
    case IRP_MN_START_DEVICE: return "START";
    case IRP_MN_REMOVE_DEVICE: return "REMOVE";
    case IRP_MN_SURPRISE_REMOVAL: return "SURPRISE_REMOVAL";
    case IRP_MN_QUERY_CAPABILITIES: return "QUERY_CAPABILITIES";
    // Any minor code not listed is logged as "OTHER".
    default: return "OTHER";
  }
}

}  // namespace

// One isochronous transfer; its IRP and URB storage live for the client and are reused on every
// resubmission. inCall is true only while Send is inside IoCallDriver, letting Record see a
// completion that arrived synchronously; single marks a one-shot transfer whose outcome goes to
// result and done instead of being resubmitted.
struct ToyClient::Transfer {
  ToyClient* owner = nullptr;
  PIRP irp = nullptr;
  std::vector<uint64_t> urb;
  std::vector<UCHAR> buffer;
  bool in = false;
  ULONG startFrame = 0;
  ULONG packets = 0;
  std::atomic<bool> inCall{false};
  bool single = false;
  std::atomic<bool> done{false};
  Completion result{};
  PURB Urb() { return reinterpret_cast<PURB>(urb.data()); }
};

// One bulk or interrupt transfer; data is both the outgoing and the receiving buffer, and status
// is written before done is set.
struct ToyClient::Bulk {
  PIRP irp = nullptr;
  std::vector<uint64_t> urb;
  std::vector<UCHAR> data;
  std::atomic<bool> done{false};
  NTSTATUS status = STATUS_PENDING;
  PURB Urb() { return reinterpret_cast<PURB>(urb.data()); }
};

// ---- The toy function driver ----

NTSTATUS ToyClient::DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->DriverExtension->AddDevice = &ToyClient::AddDevice;
  driver->MajorFunction[IRP_MJ_PNP] = &ToyClient::DispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = &ToyClient::DispatchPower;
  return STATUS_SUCCESS;
}

NTSTATUS ToyClient::AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  ToyClient* self = current;
  NTSTATUS status = IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &self->fdo_);
  if (!NT_SUCCESS(status)) return status;
  self->lower_ = IoAttachDeviceToDeviceStack(self->fdo_, pdo);
  // Clearing the initializing flag lets the new FDO receive IRPs; no device extension is used
  // because all state lives in the ToyClient.
  self->fdo_->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

NTSTATUS ToyClient::DispatchPnp(PDEVICE_OBJECT, PIRP irp) {
  ToyClient* self = current;
  const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
  {
    // Locked because PnpLog may copy the log from another thread.
    std::lock_guard lock(self->mutex_);
    self->pnpLog_.emplace_back(PnpName(minor));
  }
  PDEVICE_OBJECT lower = self->lower_;
  IoSkipCurrentIrpStackLocation(irp);
  const NTSTATUS status = IoCallDriver(lower, irp);
  // On REMOVE the lower driver has already seen the IRP; only then is the FDO detached and
  // deleted, and fdo_ and lower_ are cleared.
  if (minor == IRP_MN_REMOVE_DEVICE) {
    IoDetachDevice(lower);
    IoDeleteDevice(self->fdo_);
    self->fdo_ = nullptr;
    self->lower_ = nullptr;
  }
  return status;
}

NTSTATUS ToyClient::DispatchPower(PDEVICE_OBJECT, PIRP irp) {
  // Power IRPs are forwarded untouched after allowing the next one to start.
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(current->lower_, irp);
}

ToyClient::ToyClient() {
  current = this;
  // Starts signaled because nothing is in flight; StartStreaming clears it and the last completion
  // sets it again.
  KeInitializeEvent(&drained_, NotificationEvent, TRUE);
  if (!NT_SUCCESS(kernel::LoadDriver(&ToyClient::DriverEntry, u"ToyUsbClient", &driver_))) {
    sim::Fatal("toy client: the driver did not load");
  }
}

// IRPs freed here must no longer be held by the lower driver.
ToyClient::~ToyClient() {
  for (Transfer* transfer : transfers_) {
    IoFreeIrp(transfer->irp);
    delete transfer;
  }
  for (Bulk* bulk : bulks_) {
    IoFreeIrp(bulk->irp);
    delete bulk;
  }
  kernel::UnloadDriver(driver_);
  current = nullptr;
}

void ToyClient::Attach(sim::usb::UsbBus& bus) {
  bus_ = &bus;
  // AddDevice runs during the node's AddDevice, so fdo_ and lower_ exist before the bus interface
  // query below.
  if (!NT_SUCCESS(bus.Node().AddDevice(driver_)) || !NT_SUCCESS(bus.Node().Start())) {
    sim::Fatal("toy client: the device did not start");
  }
  haveBusInterface_ = NT_SUCCESS(QueryBusInterface(&busInterface_));
  // Without the bus interface, highSpeed_ stays false and transfers use one packet each.
  highSpeed_ = haveBusInterface_ && busInterface_.IsDeviceHighSpeed(busInterface_.BusContext);
}

std::vector<std::string> ToyClient::PnpLog() {
  std::lock_guard lock(mutex_);
  return pnpLog_;
}

// ---- Synchronous requests ----

NTSTATUS ToyClient::SubmitSync(PURB urb) {
  // The event can live on the stack because this function never returns before SignalEvent has
  // run.
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  PIRP irp = IoAllocateIrp(lower_->StackSize, FALSE);
  SetUpSubmit(irp, urb);
  IoSetCompletionRoutine(irp, &SignalEvent, &event, TRUE, TRUE, TRUE);
  NTSTATUS status = IoCallDriver(lower_, irp);
  if (status == STATUS_PENDING) {
    LARGE_INTEGER timeout;
    // A negative timeout is relative, in 100 ns units: 25,000,000 × 100 ns = 2.5 s.
    timeout.QuadPart = -25'000'000;  // 2.5 s
    if (KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT) {
      // After cancelling, the wait has no limit: the IRP may be freed only once its completion
      // routine has run.
      IoCancelIrp(irp);
      KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
      status = STATUS_IO_TIMEOUT;
    } else {
      // When IoCallDriver did not pend, its return value is kept as the status.
      status = irp->IoStatus.Status;
    }
  }
  IoFreeIrp(irp);
  return status;
}

NTSTATUS ToyClient::QueryBusInterface(USB_BUS_INTERFACE_USBDI_V1* out) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  PIRP irp = IoAllocateIrp(lower_->StackSize, FALSE);
  // Preset so a lower stack that ignores the query leaves a not-supported result.
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_PNP;
  next->MinorFunction = IRP_MN_QUERY_INTERFACE;
  next->Parameters.QueryInterface.InterfaceType = &USB_BUS_INTERFACE_USBDI_GUID;
  next->Parameters.QueryInterface.Size = sizeof(USB_BUS_INTERFACE_USBDI_V1);
  next->Parameters.QueryInterface.Version = USB_BUSIF_USBDI_VERSION_1;
  next->Parameters.QueryInterface.Interface = reinterpret_cast<PINTERFACE>(out);
  IoSetCompletionRoutine(irp, &SignalEvent, &event, TRUE, TRUE, TRUE);
  // Waits only when pending; the status is read from IoStatus in both cases.
  if (IoCallDriver(lower_, irp) == STATUS_PENDING) KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
  const NTSTATUS status = irp->IoStatus.Status;
  IoFreeIrp(irp);
  return status;
}

std::vector<UCHAR> ToyClient::Descriptor(UCHAR type, UCHAR index, ULONG length, USHORT language, NTSTATUS* status) {
  std::vector<UCHAR> buffer(length);
  std::vector<uint64_t> storage = UrbStorage(sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST));
  auto* urb = reinterpret_cast<PURB>(storage.data());
  urb->UrbHeader.Length = sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST);
  urb->UrbHeader.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
  urb->UrbControlDescriptorRequest.TransferBuffer = buffer.data();
  urb->UrbControlDescriptorRequest.TransferBufferLength = length;
  urb->UrbControlDescriptorRequest.DescriptorType = type;
  urb->UrbControlDescriptorRequest.Index = index;
  urb->UrbControlDescriptorRequest.LanguageId = language;
  const NTSTATUS result = SubmitSync(urb);
  if (status != nullptr) *status = result;
  // The buffer is trimmed to the byte count the bus reports, and to empty on failure.
  buffer.resize(NT_SUCCESS(result) ? urb->UrbControlDescriptorRequest.TransferBufferLength : 0);
  return buffer;
}

NTSTATUS ToyClient::Configure() {
  // Two reads: bytes 2 and 3 of the 9-byte header hold the little-endian total length, e.g. 0x64
  // and 0x01 give 356 bytes for the second request.
  const std::vector<UCHAR> header = Descriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 9, 0);
  if (header.size() != 9) return STATUS_DEVICE_DATA_ERROR;
  configurationDescriptor_ = Descriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, header[2] | header[3] << 8, 0);
  auto* c = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(configurationDescriptor_.data());
  // One extra zeroed entry terminates the list for USBD_CreateConfigurationRequestEx; each
  // interface is taken at alternate setting 0.
  std::vector<USBD_INTERFACE_LIST_ENTRY> list(c->bNumInterfaces + 1);
  for (UCHAR i = 0; i < c->bNumInterfaces; ++i) {
    list[i].InterfaceDescriptor = USBD_ParseConfigurationDescriptorEx(c, c, i, 0, -1, -1, -1);
    if (list[i].InterfaceDescriptor == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  }
  PURB urb = USBD_CreateConfigurationRequestEx(c, list.data());
  if (urb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  const NTSTATUS status = SubmitSync(urb);
  // The handle is copied out before the library-allocated URB is freed.
  if (NT_SUCCESS(status)) configuration_ = urb->UrbSelectConfiguration.ConfigurationHandle;
  ExFreePool(urb);
  return status;
}

std::vector<USBD_PIPE_INFORMATION> ToyClient::SelectInterface(UCHAR number, UCHAR alternate, NTSTATUS* status) {
  auto* c = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(configurationDescriptor_.data());
  PUSB_INTERFACE_DESCRIPTOR d = USBD_ParseConfigurationDescriptorEx(c, c, number, alternate, -1, -1, -1);
  // At least one pipe slot is reserved, even when the interface is not found or has no endpoints.
  const ULONG pipes = d != nullptr && d->bNumEndpoints != 0 ? d->bNumEndpoints : 1;
  std::vector<uint64_t> storage = UrbStorage(GET_SELECT_INTERFACE_REQUEST_SIZE(pipes));
  auto* urb = reinterpret_cast<PURB>(storage.data());
  urb->UrbHeader.Length = static_cast<USHORT>(GET_SELECT_INTERFACE_REQUEST_SIZE(pipes));
  urb->UrbHeader.Function = URB_FUNCTION_SELECT_INTERFACE;
  urb->UrbSelectInterface.ConfigurationHandle = configuration_;
  auto& info = urb->UrbSelectInterface.Interface;
  info.Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(pipes));
  info.InterfaceNumber = number;
  info.AlternateSetting = alternate;
  for (ULONG i = 0; i < pipes; ++i) info.Pipes[i].MaximumTransferSize = 0xFFFFFFFF;
  const NTSTATUS result = SubmitSync(urb);
  if (status != nullptr) *status = result;
  if (!NT_SUCCESS(result)) return {};
  // Returns only the NumberOfPipes entries the bus filled in.
  return std::vector<USBD_PIPE_INFORMATION>(info.Pipes, info.Pipes + info.NumberOfPipes);
}

NTSTATUS ToyClient::ClassRequest(bool get, UCHAR request, USHORT value, USHORT index, std::vector<UCHAR>& data) {
  std::vector<uint64_t> storage = UrbStorage(sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
  auto* urb = reinterpret_cast<PURB>(storage.data());
  urb->UrbHeader.Length = sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
  urb->UrbHeader.Function = URB_FUNCTION_CLASS_INTERFACE;
  auto& r = urb->UrbControlVendorClassRequest;
  // A GET reads into data and may return short; a SET sends data.
  r.TransferFlags = get ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
  r.TransferBuffer = data.data();
  r.TransferBufferLength = static_cast<ULONG>(data.size());
  r.Request = request;
  r.Value = value;
  r.Index = index;
  const NTSTATUS status = SubmitSync(urb);
  // Trimmed to the bytes actually transferred.
  if (NT_SUCCESS(status)) data.resize(r.TransferBufferLength);
  return status;
}

NTSTATUS ToyClient::SetRate(ULONG rate) {
  std::vector<UCHAR> data(4);
  std::memcpy(data.data(), &rate, 4);
  // The rate is sent as its 4 host-order bytes; the control selector goes in the high byte of
  // wValue, and wIndex carries 0x29 in its high byte and 1 in its low byte.
  return ClassRequest(false, UAC2_REQUEST_CUR, UAC2_CS_SAM_FREQ_CONTROL << 8, 0x29 << 8 | 1, data);
}

NTSTATUS ToyClient::AbortPipe(USBD_PIPE_HANDLE pipe) {
  std::vector<uint64_t> storage = UrbStorage(sizeof(struct _URB_PIPE_REQUEST));
  auto* urb = reinterpret_cast<PURB>(storage.data());
  urb->UrbHeader.Length = sizeof(struct _URB_PIPE_REQUEST);
  urb->UrbHeader.Function = URB_FUNCTION_ABORT_PIPE;
  urb->UrbPipeRequest.PipeHandle = pipe;
  return SubmitSync(urb);
}

// ---- Isochronous streaming ----

void ToyClient::StartStreaming(const Plan& plan) {
  plan_ = plan;
  SetRate(plan.rate);
  const std::vector<USBD_PIPE_INFORMATION> out = SelectInterface(1, 1);
  const std::vector<USBD_PIPE_INFORMATION> in = SelectInterface(2, 1);
  if (out.size() != 1 || in.size() != 1) sim::Fatal("toy client: the streams did not open");
  outPipe_ = out[0];
  inPipe_ = in[0];
  ULONG frame = 0;
  busInterface_.QueryBusTime(busInterface_.BusContext, &frame);
  // streaming_ is set and drained_ cleared before any Send, so a completion arriving inside
  // IoCallDriver already resubmits and is counted.
  streaming_ = true;
  KeClearEvent(&drained_);
  std::vector<Transfer*> ring;
  for (ULONG k = 0; k < plan.transfers; ++k) {
    for (bool isIn : {true, false}) {
      if ((isIn && !plan.in) || (!isIn && !plan.out)) continue;
      auto* transfer = new Transfer;
      transfer->owner = this;
      transfer->in = isIn;
      // Eight packets cover one high-speed frame; one packet covers a full-speed frame.
      transfer->packets = highSpeed_ ? 8 : 1;
      // Staggered starts: with bus frame 100, framesAhead 2 and 4 transfers, k = 0..3 start at
      // 102..105; IN and OUT for the same k share a frame.
      transfer->startFrame = frame + plan.framesAhead + k;
      transfer->urb = UrbStorage(GET_ISO_URB_SIZE(transfer->packets));
      const ULONG packetBytes = (isIn ? inPipe_ : outPipe_).MaximumPacketSize;
      transfer->buffer.resize(transfer->packets * packetBytes);
      transfer->irp = IoAllocateIrp(lower_->StackSize, FALSE);
      transfers_.push_back(transfer);
      ring.push_back(transfer);
    }
  }
  // The whole ring is built before the first Send, and each k's IN goes before its OUT.
  for (Transfer* transfer : ring) {
    Prepare(*transfer);
    Send(*transfer);
  }
}

void ToyClient::Prepare(Transfer& transfer) {
  PURB urb = transfer.Urb();
  // The URB is zeroed each time because it is reused and still holds the previous completion's
  // statuses and lengths.
  std::memset(urb, 0, GET_ISO_URB_SIZE(transfer.packets));
  auto& t = urb->UrbIsochronousTransfer;
  urb->UrbHeader.Length = static_cast<USHORT>(GET_ISO_URB_SIZE(transfer.packets));
  urb->UrbHeader.Function = URB_FUNCTION_ISOCH_TRANSFER;
  t.PipeHandle = (transfer.in ? inPipe_ : outPipe_).PipeHandle;
  t.TransferFlags = transfer.in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
  t.TransferBuffer = transfer.buffer.data();
  t.StartFrame = transfer.startFrame;
  t.NumberOfPackets = transfer.packets;
  // IN packets each get a full MaximumPacketSize slot; the bus reports the actual lengths.
  if (transfer.in) {
    const ULONG packetBytes = inPipe_.MaximumPacketSize;
    for (ULONG i = 0; i < transfer.packets; ++i) t.IsoPacket[i].Offset = i * packetBytes;
    t.TransferBufferLength = transfer.packets * packetBytes;
    return;
  }
  // OUT sizing touches sizes_, fraction_, rampNext_ and outSamples_, which Record also uses from
  // completions.
  std::lock_guard lock(mutex_);
  const ULONG perSecond = highSpeed_ ? 8000 : 1000;
  ULONG offset = 0;
  for (ULONG i = 0; i < transfer.packets; ++i) {
    // Until capture sizes come back, the nominal rate by remainder arithmetic.
    ULONG frames = plan_.rate / perSecond;
    // Captured IN sizes are replayed in order first; only when none are pending does the nominal
    // rate apply. At 44100 Hz high speed, 44100/8000 = 5 with remainder 4100, so fraction_ goes
    // 4100, 8200 → 200 with 6 frames, giving about 5.51 frames per packet.
    if (sizesRead_ < sizes_.size()) {
      frames = sizes_[sizesRead_++];
    } else if ((fraction_ += plan_.rate % perSecond) >= perSecond) {
      fraction_ -= perSecond;
      ++frames;
    }
    t.IsoPacket[i].Offset = offset;
    t.IsoPacket[i].Length = frames * kFrameBytes;
    for (ULONG s = 0; s < frames * 2; ++s) {
      // A rising ramp, two samples per frame, each counter value shifted left 8 bits and encoded
      // as 4 bytes.
      const int32_t sample = static_cast<int32_t>(++rampNext_ << 8);
      hw::EncodeSample(sample, 4, &transfer.buffer[offset + s * 4]);
      if (plan_.record) outSamples_.push_back(sample);
    }
    offset += frames * kFrameBytes;
  }
  t.TransferBufferLength = offset;
}

void ToyClient::Send(Transfer& transfer) {
  // The same IRP serves every submission; it is reset before its stack location is set up again.
  IoReuseIrp(transfer.irp, STATUS_SUCCESS);
  SetUpSubmit(transfer.irp, transfer.Urb());
  IoSetCompletionRoutine(transfer.irp, &ToyClient::OnIsochronousComplete, &transfer, TRUE, TRUE, TRUE);
  // Counted before IoCallDriver because the completion may run inside the call and decrement it.
  ++inFlight_;
  transfer.inCall = true;
  IoCallDriver(lower_, transfer.irp);
  transfer.inCall = false;
}

void ToyClient::Record(Transfer& transfer) {
  PURB urb = transfer.Urb();
  const auto& t = urb->UrbIsochronousTransfer;
  // The bus frame is filled in next only when the bus interface exists; otherwise it stays 0.
  Completion completion{transfer.irp->IoStatus.Status, urb->UrbHeader.Status, t.StartFrame, 0, transfer.inCall.load()};
  if (haveBusInterface_) busInterface_.QueryBusTime(busInterface_.BusContext, &completion.busFrame);
  std::lock_guard lock(mutex_);
  if (transfer.single) transfer.result = completion;
  // OUT completions are kept only for a single transfer.
  if (!transfer.in) return;
  if (plan_.record) inCompletions_.push_back(completion);
  if (!NT_SUCCESS(completion.status)) return;
  // Replayed sizes are dropped once used.
  if (sizesRead_ >= 1024) {
    sizes_.erase(sizes_.begin(), sizes_.begin() + static_cast<ptrdiff_t>(sizesRead_));
    sizesRead_ = 0;
  }
  const ULONG perFrame = highSpeed_ ? 8 : 1;
  for (ULONG i = 0; i < t.NumberOfPackets; ++i) {
    const USBD_ISO_PACKET_DESCRIPTOR& packet = t.IsoPacket[i];
    // Each successful packet queues its frame count, e.g. 48 bytes → 6 frames; failed packets
    // queue nothing.
    if (USBD_SUCCESS(packet.Status)) sizes_.push_back(packet.Length / kFrameBytes);
    if (!plan_.record) continue;
    // At high speed i/8 is 0 for all eight packets, so they all record StartFrame.
    inPackets_.push_back({t.StartFrame + i / perFrame, packet.Length, packet.Status});
    if (!USBD_SUCCESS(packet.Status)) continue;
    // Only whole 4-byte samples are decoded; trailing partial bytes are skipped.
    for (ULONG s = 0; s + 4 <= packet.Length; s += 4) {
      inSamples_.push_back(hw::DecodeSample(&transfer.buffer[packet.Offset + s], 4));
    }
  }
}

// Runs at DISPATCH_LEVEL (or inside IoCallDriver when the bus completes there).
NTSTATUS ToyClient::OnIsochronousComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  // Runs from the bus's completion, possibly inside Send's IoCallDriver.
  auto& transfer = *static_cast<Transfer*>(context);
  ToyClient* self = transfer.owner;
  self->Record(transfer);
  if (transfer.single) {
    transfer.done = true;
  } else if (self->streaming_.load() && NT_SUCCESS(irp->IoStatus.Status)) {
    // Advances by the ring length, e.g. transfer 102 of a 4-deep ring next targets 106.
    transfer.startFrame += self->plan_.transfers;
    self->Prepare(transfer);
    self->Send(transfer);
  }
  // Decremented after any resubmission has incremented, so the count reaches 0 and sets drained_
  // only when the last transfer ends without being sent again.
  if (--self->inFlight_ == 0) KeSetEvent(&self->drained_, IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

void ToyClient::StopStreaming() {
  // Cleared first so the completions caused by the aborts do not resubmit.
  streaming_ = false;
  AbortPipe(inPipe_.PipeHandle);
  AbortPipe(outPipe_.PipeHandle);
  kernel::Drain();
}

// A one-shot IN transfer on inPipe_, which StartStreaming must have selected; it is kept in
// transfers_ so the destructor frees it.
ToyClient::Completion ToyClient::SingleInTransfer(ULONG startFrame, ULONG maxFrames) {
  auto* transfer = new Transfer;
  transfer->owner = this;
  transfer->in = true;
  transfer->single = true;
  transfer->packets = highSpeed_ ? 8 : 1;
  transfer->startFrame = startFrame;
  transfer->urb = UrbStorage(GET_ISO_URB_SIZE(transfer->packets));
  transfer->buffer.resize(transfer->packets * inPipe_.MaximumPacketSize);
  transfer->irp = IoAllocateIrp(lower_->StackSize, FALSE);
  transfers_.push_back(transfer);
  Prepare(*transfer);
  Send(*transfer);
  kernel::Drain();
  // Advances the simulated clock one frame at a time, e.g. at most 10 frames for maxFrames 10,
  // until the completion sets done.
  for (ULONG frame = 0; frame < maxFrames && !transfer->done.load(); ++frame) {
    sim::AdvanceClock(sim::usb::UsbBus::kFrameTicks);
  }
  if (!transfer->done.load()) sim::Fatal("toy client: a single transfer never completed");
  return transfer->result;
}

// Each accessor returns a copy taken under the lock, since completions may keep appending.
std::vector<ToyClient::Packet> ToyClient::InPackets() {
  std::lock_guard lock(mutex_);
  return inPackets_;
}

std::vector<ToyClient::Completion> ToyClient::InCompletions() {
  std::lock_guard lock(mutex_);
  return inCompletions_;
}

std::vector<int32_t> ToyClient::InSamples() {
  std::lock_guard lock(mutex_);
  return inSamples_;
}

std::vector<int32_t> ToyClient::OutSamples() {
  std::lock_guard lock(mutex_);
  return outSamples_;
}

// ---- Bulk ----

NTSTATUS ToyClient::OnBulkComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  auto* bulk = static_cast<Bulk*>(context);
  bulk->status = irp->IoStatus.Status;
  // done is written last so a caller seeing it through the atomic also sees status.
  bulk->done = true;
  return STATUS_MORE_PROCESSING_REQUIRED;
}

ToyClient::Bulk* ToyClient::StartBulk(const USBD_PIPE_INFORMATION& pipe, std::vector<UCHAR> data) {
  auto* bulk = new Bulk;
  bulks_.push_back(bulk);
  bulk->data = std::move(data);
  bulk->urb = UrbStorage(sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER));
  PURB urb = bulk->Urb();
  urb->UrbHeader.Length = sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER);
  urb->UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
  auto& t = urb->UrbBulkOrInterruptTransfer;
  t.PipeHandle = pipe.PipeHandle;
  // Bit 7 of the endpoint address marks an IN endpoint.
  t.TransferFlags = (pipe.EndpointAddress & 0x80) != 0 ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
  t.TransferBuffer = bulk->data.data();
  t.TransferBufferLength = static_cast<ULONG>(bulk->data.size());
  bulk->irp = IoAllocateIrp(lower_->StackSize, FALSE);
  SetUpSubmit(bulk->irp, urb);
  IoSetCompletionRoutine(bulk->irp, &ToyClient::OnBulkComplete, bulk, TRUE, TRUE, TRUE);
  // The return of IoCallDriver is not kept; callers poll Done and Status instead.
  IoCallDriver(lower_, bulk->irp);
  return bulk;
}

bool ToyClient::Done(const Bulk* bulk) { return bulk->done.load(); }

NTSTATUS ToyClient::Status(const Bulk* bulk) { return bulk->status; }

std::vector<UCHAR> ToyClient::Data(const Bulk* bulk) {
  std::vector<UCHAR> data = bulk->data;
  // Trimmed to the length the bus writes back, which is the requested length until completion.
  data.resize(const_cast<Bulk*>(bulk)->Urb()->UrbBulkOrInterruptTransfer.TransferBufferLength);
  return data;
}
