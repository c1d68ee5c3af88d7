/*
 * Simulates a USB host controller that takes URBs from a driver, checks them against the selected
 * configuration, and either finishes them at once or queues them on per-endpoint pipes. RunFrame,
 * called once per bus frame, does the queued work. It serves isochronous packets through one
 * device_.RunIntervals call, moves bulk and interrupt data packet by packet, and releases finished
 * isochronous transfers after a latency that BusFaults sets. All controller state is guarded by
 * mutex_. Completions are collected in a Batch while the lock is held and handed to the sink, in
 * order, only after it is released. Each queued URB keeps its bookkeeping in its own
 * host-controller area, which also links it into its pipe's queue.
 */
#include <sim/UsbHostController.h>

#include <algorithm>
#include <cstring>
#include <new>

#include <sim/BusFaults.h>
#include <usbdlib.h>

namespace sim::usb {

namespace {

// What the controller keeps about a queued transfer, in the URB's host-controller area (every transfer
// URB has one, at the same place).
struct TransferArea {
  // Caller's token, handed back to the sink with the completion status.
  void* token;
  // Next URB queued on the same pipe; null at the tail.
  PURB next;
  // First frame whose packets belong to this transfer; all queue ordering compares it with
  // wrap-safe signed differences.
  ULONG startFrame;  // isochronous
  // Number of frames the transfer spans: its packet count divided by the packets per frame.
  ULONG frames;      // isochronous
  ULONG done;        // bulk: bytes moved
};
// The area lives inside the URB itself, so it must fit the space USBD reserves there.
static_assert(sizeof(TransferArea) <= sizeof(struct _URB_HCD_AREA));
// These asserts let Area and StartArea reach every transfer kind through the bulk view of the
// union.
static_assert(offsetof(struct _URB_ISOCH_TRANSFER, hca) == offsetof(struct _URB_BULK_OR_INTERRUPT_TRANSFER, hca));
static_assert(offsetof(struct _URB_CONTROL_DESCRIPTOR_REQUEST, hca) ==
              offsetof(struct _URB_BULK_OR_INTERRUPT_TRANSFER, hca));
static_assert(offsetof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST, hca) ==
              offsetof(struct _URB_BULK_OR_INTERRUPT_TRANSFER, hca));

// Builds a fresh area with next null and counters zero. Append relies on that null next, so this
// must run before a URB is queued.
TransferArea* StartArea(PURB urb, void* token) {
  return new (&urb->UrbBulkOrInterruptTransfer.hca) TransferArea{token, nullptr, 0, 0, 0};
}

TransferArea* Area(PURB urb) {
  // launder is needed because the TransferArea was created by placement new in storage declared as
  // another type.
  return std::launder(reinterpret_cast<TransferArea*>(&urb->UrbBulkOrInterruptTransfer.hca));
}

// Sizes of the fixed headers that come before each variable-length array, used to bound walks over
// caller-supplied records.
constexpr size_t kInterfaceFixedPart = offsetof(USBD_INTERFACE_INFORMATION, Pipes);
constexpr size_t kSelectConfigurationFixedPart = offsetof(struct _URB_SELECT_CONFIGURATION, Interface);
constexpr size_t kSelectInterfaceFixedPart = offsetof(struct _URB_SELECT_INTERFACE, Interface);
// Largest NumberOfPackets accepted in one isochronous URB at full speed and at high speed.
constexpr ULONG kMaxPacketsFull = 256;
constexpr ULONG kMaxPacketsHigh = 1024;

// Any USBD success code maps to STATUS_SUCCESS, and any error not listed maps to
// STATUS_UNSUCCESSFUL.
NTSTATUS IrpStatusOf(USBD_STATUS status) {
  if (USBD_SUCCESS(status)) return STATUS_SUCCESS;
  switch (status) {
    case USBD_STATUS_CANCELED: return STATUS_CANCELLED;
    case USBD_STATUS_DEVICE_GONE: return STATUS_DEVICE_NOT_CONNECTED;
    case USBD_STATUS_INVALID_PARAMETER:
    case USBD_STATUS_INVALID_PIPE_HANDLE:
    case USBD_STATUS_INVALID_URB_FUNCTION: return STATUS_INVALID_PARAMETER;
    case USBD_STATUS_NO_MEMORY: return STATUS_INSUFFICIENT_RESOURCES;
    default: return STATUS_UNSUCCESSFUL;
  }
}

// Synchronous completion: the URB status is written and the result says not pending, so the caller
// finishes the request itself and the sink is not called.
SubmitResult Finish(PURB urb, USBD_STATUS status) {
  urb->UrbHeader.Status = status;
  return {false, IrpStatusOf(status)};
}

// Translates the simulated device's per-packet result into the status stored in an isochronous
// packet descriptor.
USBD_STATUS PacketStatusOf(hw::PacketStatus status) {
  switch (status) {
    case hw::PacketStatus::Ok: return USBD_STATUS_SUCCESS;
    case hw::PacketStatus::CrcError: return USBD_STATUS_CRC;
    case hw::PacketStatus::NoResponse: return USBD_STATUS_DEV_NOT_RESPONDING;
    case hw::PacketStatus::Overrun: return USBD_STATUS_DATA_OVERRUN;
  }
  // Reached only for a value outside the four listed enumerators.
  return USBD_STATUS_CRC;
}

// Bytes between a packet's offset and the next packet's (the buffer's end for the last).
ULONG PacketRoom(const struct _URB_ISOCH_TRANSFER& transfer, ULONG index) {
  // Example: offsets 0 and 192 in a 300-byte buffer give 192 bytes for packet 0 and 108 for packet
  // 1.
  const ULONG end =
      index + 1 < transfer.NumberOfPackets ? transfer.IsoPacket[index + 1].Offset : transfer.TransferBufferLength;
  return end - transfer.IsoPacket[index].Offset;
}

// The endpoint descriptors that belong to an interface descriptor: those after it, up to the next
// interface descriptor. False when fewer than bNumEndpoints are there.
bool EndpointsOf(const UCHAR* configuration, ULONG total, const USB_INTERFACE_DESCRIPTOR* descriptor,
                 std::vector<const USB_ENDPOINT_DESCRIPTOR*>& endpoints) {
  // Walks the descriptors that follow the interface descriptor, stopping once bNumEndpoints
  // endpoints are collected or the buffer ends.
  const UCHAR* end = configuration + total;
  const UCHAR* p = reinterpret_cast<const UCHAR*>(descriptor) + descriptor->bLength;
  while (endpoints.size() < descriptor->bNumEndpoints && end - p >= 2) {
    // A length under 2 or past the buffer end means the rest cannot be walked, and a new interface
    // descriptor ends this one's endpoints.
    if (p[0] < 2 || p[0] > end - p || p[1] == USB_INTERFACE_DESCRIPTOR_TYPE) break;
    // Class-specific descriptors in between are stepped over. So is an endpoint descriptor shorter
    // than the standard size, which leaves the count short and makes the call return false.
    if (p[1] == USB_ENDPOINT_DESCRIPTOR_TYPE && p[0] >= sizeof(USB_ENDPOINT_DESCRIPTOR)) {
      endpoints.push_back(reinterpret_cast<const USB_ENDPOINT_DESCRIPTOR*>(p));
    }
    p += p[0];
  }
  return endpoints.size() == descriptor->bNumEndpoints;
}

// The handle's bits are the counter value. FindPipe and SelectInterface compare handles the same
// way, and nextHandle_ only grows, so a handle from a replaced pipe or configuration matches
// nothing later.
template <typename T>
T HandleOf(uint64_t id) {
  return reinterpret_cast<T>(static_cast<uintptr_t>(id));
}

}  // namespace

// One endpoint of a selected interface, together with its queue of pending URBs linked through
// their TransferArea::next.
struct HostController::Pipe {
  // Numeric id from nextHandle_, given to the driver as its USBD_PIPE_HANDLE.
  uint64_t handle = 0;
  UCHAR address = 0;
  UCHAR interval = 0;
  USBD_PIPE_TYPE type = UsbdPipeTypeControl;
  // Bytes per service interval: the base packet size times the extra-transaction count.
  ULONG maxPacket = 0;
  ULONG period = 1;  // microframes between packets of a high-speed isochronous pipe
  ULONG periodShift = 0;  // log2 of period: every frame of every pipe asks, and a shift is cheaper than a division
  // Set when a bulk or interrupt transfer stalls. While set, QueueBulk refuses new transfers;
  // ResetPipe clears it.
  bool halted = false;
  PURB head = nullptr;
  PURB tail = nullptr;
  bool hasNextFrame = false;
  ULONG nextFrame = 0;  // first frame after the queued isochronous transfers

  // The direction bit of the endpoint address; set means IN.
  bool In() const { return (address & USB_ENDPOINT_DIRECTION_MASK) != 0; }

  // O(1) append. The URB's own next must already be null, which StartArea guarantees.
  void Append(PURB urb) {
    if (tail == nullptr) {
      head = urb;
    } else {
      Area(tail)->next = urb;
    }
    tail = urb;
  }

  // Before the first transfer that starts later (isochronous queues stay in start order).
  void InsertByStart(PURB urb) {
    const ULONG start = Area(urb)->startFrame;
    // A driver queues its transfers in start order as a rule: the new one goes after the last at once, without
    // a walk through every transfer the pipe holds.
    if (tail == nullptr || static_cast<LONG>(Area(tail)->startFrame - start) <= 0) {
      Area(urb)->next = nullptr;
      Append(urb);
      return;
    }
    PURB previous = nullptr;
    PURB at = head;
    // Transfers with an equal start are stepped over too, so equal starts stay in submission
    // order.
    while (at != nullptr && static_cast<LONG>(Area(at)->startFrame - start) <= 0) {
      previous = at;
      at = Area(at)->next;
    }
    Area(urb)->next = at;
    if (previous == nullptr) {
      head = urb;
    } else {
      Area(previous)->next = urb;
    }
    if (at == nullptr) tail = urb;
  }

  // A transfer queued up to this frame: ASAP transfers start at the latest such end.
  void ExtendNextFrame(ULONG end) {
    // Keeps the latest end seen, compared wrap-safely. The first call after a reset takes end as
    // it is.
    if (!hasNextFrame || static_cast<LONG>(end - nextFrame) > 0) nextFrame = end;
    hasNextFrame = true;
  }

  // After a transfer left early (cancel): ASAP transfers follow what is still queued.
  void RecomputeNextFrame() {
    // Recomputed from the remaining queue, so a cancelled transfer at the end no longer pushes
    // later ASAP starts out.
    hasNextFrame = false;
    for (PURB urb = head; urb != nullptr; urb = Area(urb)->next) {
      ExtendNextFrame(Area(urb)->startFrame + Area(urb)->frames);
    }
  }

  // Every queued transfer leaves the pipe, finished in the batch with the status given.
  void FinishQueued(USBD_STATUS status, NTSTATUS irpStatus, Batch& batch);

  // previous must be the URB right before urb, or null when urb is the head. The tail moves back
  // when the last URB is removed.
  void Unlink(PURB urb, PURB previous) {
    PURB next = Area(urb)->next;
    if (previous == nullptr) {
      head = next;
    } else {
      Area(previous)->next = next;
    }
    if (tail == urb) tail = previous;
    Area(urb)->next = nullptr;
  }
};

// A selected alternate setting of one interface. It owns its pipes; the service lists only point
// into them.
struct HostController::Interface {
  uint64_t handle = 0;
  UCHAR number = 0;
  UCHAR alternate = 0;
  UCHAR interfaceClass = 0;
  UCHAR interfaceSubClass = 0;
  UCHAR interfaceProtocol = 0;
  std::vector<std::unique_ptr<Pipe>> pipes;
};

// Completions collected under mutex_. Deliver passes them to the sink after the lock is released,
// so sink callbacks never run with mutex_ held.
class HostController::Batch {
 public:
  // The third Delivery field, the finishing frame, matters only for held isochronous completions,
  // so it is zero here.
  void Add(void* token, NTSTATUS status) { items_.push_back({token, status, 0}); }
  void Add(const Delivery& delivery) { items_.push_back(delivery); }
  const std::vector<Delivery>& Items() const { return items_; }
  void Clear() { items_.clear(); }

 private:
  std::vector<Delivery> items_;
};

// Leaves hasNextFrame alone. AbortPipe clears it afterwards, and CloseAll drops the pipe entirely.
void HostController::Pipe::FinishQueued(USBD_STATUS status, NTSTATUS irpStatus, Batch& batch) {
  for (PURB queued = head; queued != nullptr;) {
    PURB next = Area(queued)->next;
    queued->UrbHeader.Status = status;
    batch.Add(Area(queued)->token, irpStatus);
    queued = next;
  }
  head = tail = nullptr;
}

// The speed is read once here and fixes the microframe handling for the controller's lifetime. The
// device gets one bus reset before any request.
HostController::HostController(hw::UsbFunction& device, CompletionSink& sink, ULONG firstFrame)
    : device_(device),
      sink_(sink),
      highSpeed_(device.Speed() == hw::UsbSpeed::High),
      frame_(firstFrame),
      frameBatch_(std::make_unique<Batch>()) {
  device_.BusReset();
}

HostController::~HostController() = default;

ULONG HostController::CurrentFrame() const {
  // Without the lock: every unit's bus and driver ask several times a frame, and the answer is the same
  // frame number a locked read just before or after a running frame would give.
  return frame_.load(std::memory_order_acquire);
}

bool HostController::Connected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

// ---- Submission ----

SubmitResult HostController::Submit(PURB urb, void* token) {
  // The lock is released before delivery. The sink may therefore see this token complete before
  // Submit returns its pending result.
  Batch batch;
  SubmitResult result;
  {
    std::lock_guard lock(mutex_);
    result = Dispatch(urb, token, batch);
  }
  Deliver(batch, false);
  return result;
}

SubmitResult HostController::Dispatch(PURB urb, void* token, Batch& batch) {
  // With a missing or truncated header nothing is written back into the URB.
  if (urb == nullptr || urb->UrbHeader.Length < sizeof(struct _URB_HEADER)) return {false, STATUS_INVALID_PARAMETER};
  // While disconnected, every request fails synchronously, whatever its function.
  if (!connected_) {
    urb->UrbHeader.Status = USBD_STATUS_DEVICE_GONE;
    return {false, STATUS_NO_SUCH_DEVICE};
  }
  switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_SELECT_CONFIGURATION: return SelectConfiguration(urb, batch);
    case URB_FUNCTION_SELECT_INTERFACE: return SelectInterface(urb, batch);
    case URB_FUNCTION_ABORT_PIPE: return AbortPipe(urb, token, batch);
    case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL: return ResetPipe(urb);
    case URB_FUNCTION_GET_CURRENT_FRAME_NUMBER:
      if (urb->UrbHeader.Length < sizeof(struct _URB_GET_CURRENT_FRAME_NUMBER)) {
        return Finish(urb, USBD_STATUS_INVALID_PARAMETER);
      }
      // A plain read of the atomic frame counter, which RunFrame advances only while holding the
      // same lock.
      urb->UrbGetCurrentFrameNumber.FrameNumber = frame_;
      return Finish(urb, USBD_STATUS_SUCCESS);
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
    case URB_FUNCTION_CLASS_DEVICE:
    case URB_FUNCTION_CLASS_INTERFACE:
    case URB_FUNCTION_CLASS_ENDPOINT:
    case URB_FUNCTION_VENDOR_DEVICE:
    case URB_FUNCTION_VENDOR_INTERFACE:
    case URB_FUNCTION_VENDOR_ENDPOINT: return ControlTransfer(urb, token, batch);
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER: return QueueBulk(urb, token, batch);
    case URB_FUNCTION_ISOCH_TRANSFER: return QueueIsochronous(urb, token, batch);
    default: return Finish(urb, USBD_STATUS_INVALID_URB_FUNCTION);
  }
}

// A setup request with no data stage. It counts as accepted unless the device stalls it.
bool HostController::DeviceControl(UCHAR requestType, UCHAR request, USHORT value, USHORT index) {
  return !device_.Control(hw::SetupPacket{requestType, request, value, index, 0}, nullptr).stalled;
}

bool HostController::BuildInterface(const UCHAR* configuration, const USBD_INTERFACE_INFORMATION& info,
                                    std::unique_ptr<Interface>& built) {
  // USBD_ParseConfigurationDescriptorEx takes non-const pointers; the -1 arguments make class,
  // subclass and protocol wildcards.
  auto* config = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(const_cast<UCHAR*>(configuration));
  PUSB_INTERFACE_DESCRIPTOR descriptor =
      USBD_ParseConfigurationDescriptorEx(config, config, info.InterfaceNumber, info.AlternateSetting, -1, -1, -1);
  if (descriptor == nullptr) return false;
  std::vector<const USB_ENDPOINT_DESCRIPTOR*> endpoints;
  // Descriptors are parsed from the controller's own copy, bounded by that copy's wTotalLength.
  if (!EndpointsOf(configuration, config->wTotalLength, descriptor, endpoints)) return false;
  // The caller's record must have room for one USBD_PIPE_INFORMATION per endpoint, because
  // FillInterface writes them all.
  if (info.Length < GET_USBD_INTERFACE_SIZE(descriptor->bNumEndpoints)) return false;

  built = std::make_unique<Interface>();
  // Handles are taken even when the selection later fails, so numbers can be skipped but never
  // reused.
  built->handle = nextHandle_++;
  built->number = descriptor->bInterfaceNumber;
  built->alternate = descriptor->bAlternateSetting;
  built->interfaceClass = descriptor->bInterfaceClass;
  built->interfaceSubClass = descriptor->bInterfaceSubClass;
  built->interfaceProtocol = descriptor->bInterfaceProtocol;
  for (const USB_ENDPOINT_DESCRIPTOR* endpoint : endpoints) {
    auto pipe = std::make_unique<Pipe>();
    pipe->handle = nextHandle_++;
    pipe->address = endpoint->bEndpointAddress;
    pipe->interval = endpoint->bInterval;
    pipe->type = static_cast<USBD_PIPE_TYPE>(endpoint->bmAttributes & USB_ENDPOINT_TYPE_MASK);
    const USHORT size = endpoint->wMaxPacketSize;
    // Bits 11-12 give extra transactions per microframe. Example: 0x1400 gives 1024 × (1 + 2) =
    // 3072 bytes.
    pipe->maxPacket = (size & USB_ENDPOINT_MAX_PACKET_SIZE_MASK) * (1u + ((size >> 11) & 0x3u));
    // A high-speed isochronous endpoint is served every 2^(bInterval-1) microframes.
    const UCHAR exponent = std::clamp<UCHAR>(endpoint->bInterval, 1, 4);
    // Full-speed pipes and non-isochronous pipes keep period 1. Example: high-speed bInterval 3
    // gives shift 2, a packet every 4 microframes; bInterval 0 is treated as 1 and anything above
    // 4 as 4.
    pipe->periodShift = highSpeed_ && pipe->type == UsbdPipeTypeIsochronous ? exponent - 1u : 0u;
    pipe->period = 1u << pipe->periodShift;
    built->pipes.push_back(std::move(pipe));
  }
  return true;
}

// Writes results back into the caller's record, whose size BuildInterface already checked against
// the pipe count.
void HostController::FillInterface(Interface& state, PUSBD_INTERFACE_INFORMATION info) const {
  info->Class = state.interfaceClass;
  info->SubClass = state.interfaceSubClass;
  info->Protocol = state.interfaceProtocol;
  info->InterfaceHandle = HandleOf<USBD_INTERFACE_HANDLE>(state.handle);
  info->NumberOfPipes = static_cast<ULONG>(state.pipes.size());
  for (size_t i = 0; i < state.pipes.size(); ++i) {
    const Pipe& pipe = *state.pipes[i];
    USBD_PIPE_INFORMATION& out = info->Pipes[i];
    out.MaximumPacketSize = static_cast<USHORT>(pipe.maxPacket);
    out.EndpointAddress = pipe.address;
    out.Interval = pipe.interval;
    out.PipeType = pipe.type;
    out.PipeHandle = HandleOf<USBD_PIPE_HANDLE>(pipe.handle);
  }
}

SubmitResult HostController::SelectConfiguration(PURB urb, Batch& batch) {
  const size_t length = urb->UrbHeader.Length;
  if (length < kSelectConfigurationFixedPart) return Finish(urb, USBD_STATUS_INVALID_PARAMETER);
  struct _URB_SELECT_CONFIGURATION& request = urb->UrbSelectConfiguration;
  // A null descriptor means unconfigure: the device is told configuration 0, and every pending
  // transfer is cancelled.
  if (request.ConfigurationDescriptor == nullptr) {
    // Whatever the device answers, the bus no longer uses the configuration.
    DeviceControl(BMREQUEST_HOST_TO_DEVICE, USB_REQUEST_SET_CONFIGURATION, 0, 0);
    CloseAll(USBD_STATUS_CANCELED, STATUS_CANCELLED, batch);
    request.ConfigurationHandle = nullptr;
    return Finish(urb, USBD_STATUS_SUCCESS);
  }
  const USB_CONFIGURATION_DESCRIPTOR* descriptor = request.ConfigurationDescriptor;
  if (descriptor->bLength < sizeof(USB_CONFIGURATION_DESCRIPTOR) ||
      descriptor->bDescriptorType != USB_CONFIGURATION_DESCRIPTOR_TYPE ||
      descriptor->wTotalLength < sizeof(USB_CONFIGURATION_DESCRIPTOR)) {
    return Finish(urb, USBD_STATUS_INVALID_PARAMETER);
  }
  auto* bytes = reinterpret_cast<const UCHAR*>(descriptor);
  // Copies the descriptor, so later SelectInterface calls parse controller-owned bytes rather than
  // caller memory.
  std::vector<UCHAR> copy(bytes, bytes + descriptor->wTotalLength);

  std::vector<std::unique_ptr<Interface>> built;
  std::vector<PUSBD_INTERFACE_INFORMATION> records;
  // Interface records are packed after the fixed part, each advanced by its own Length. The walk
  // stops when no whole fixed header is left.
  for (size_t offset = kSelectConfigurationFixedPart; offset + kInterfaceFixedPart <= length;) {
    auto* info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<UCHAR*>(urb) + offset);
    if (info->Length < kInterfaceFixedPart || offset + info->Length > length) {
      return Finish(urb, USBD_STATUS_INVALID_PARAMETER);
    }
    std::unique_ptr<Interface> state;
    // Everything is built before the device is touched. Any bad record fails the URB with the old
    // configuration still in place.
    if (!BuildInterface(copy.data(), *info, state)) return Finish(urb, USBD_STATUS_INVALID_PARAMETER);
    built.push_back(std::move(state));
    records.push_back(info);
    offset += info->Length;
  }
  if (built.empty()) return Finish(urb, USBD_STATUS_INVALID_PARAMETER);

  // Byte 5 of a configuration descriptor is bConfigurationValue.
  if (!DeviceControl(BMREQUEST_HOST_TO_DEVICE, USB_REQUEST_SET_CONFIGURATION, copy[5], 0)) {
    return Finish(urb, USBD_STATUS_STALL_PID);
  }
  for (const auto& state : built) {
    // Alternate 0 is already in effect after SET_CONFIGURATION, so only nonzero alternates are
    // sent.
    if (state->alternate != 0 &&
        !DeviceControl(BMREQUEST_TO_INTERFACE, USB_REQUEST_SET_INTERFACE, state->alternate, state->number)) {
      return Finish(urb, USBD_STATUS_STALL_PID);
    }
  }
  // Old queues are cancelled before their Pipe objects are destroyed by the move below.
  CloseAll(USBD_STATUS_CANCELED, STATUS_CANCELLED, batch);
  configuration_ = std::move(copy);
  interfaces_ = std::move(built);
  configurationHandle_ = HandleOf<USBD_CONFIGURATION_HANDLE>(nextHandle_++);
  // records and interfaces_ share one order, so each record gets the handles of the interface
  // built from it.
  for (size_t i = 0; i < records.size(); ++i) FillInterface(*interfaces_[i], records[i]);
  // The service lists held raw pointers into the pipes just replaced, so they must be rebuilt
  // before the next RunFrame.
  RebuildServiceLists();
  request.ConfigurationHandle = configurationHandle_;
  return Finish(urb, USBD_STATUS_SUCCESS);
}

SubmitResult HostController::SelectInterface(PURB urb, Batch& batch) {
  const size_t length = urb->UrbHeader.Length;
  if (length < kSelectInterfaceFixedPart + kInterfaceFixedPart) return Finish(urb, USBD_STATUS_INVALID_PARAMETER);
  struct _URB_SELECT_INTERFACE& request = urb->UrbSelectInterface;
  // Only the handle returned by the latest SelectConfiguration is accepted; a stale or null handle
  // is refused.
  if (configurationHandle_ == nullptr || request.ConfigurationHandle != configurationHandle_) {
    return Finish(urb, USBD_STATUS_INVALID_PARAMETER);
  }
  PUSBD_INTERFACE_INFORMATION info = &request.Interface;
  if (info->Length < kInterfaceFixedPart || kSelectInterfaceFixedPart + info->Length > length) {
    return Finish(urb, USBD_STATUS_INVALID_PARAMETER);
  }
  // Only an interface number already in the configuration can switch its alternate setting.
  auto current = std::find_if(interfaces_.begin(), interfaces_.end(),
                              [&](const auto& state) { return state->number == info->InterfaceNumber; });
  std::unique_ptr<Interface> state;
  if (current == interfaces_.end() || !BuildInterface(configuration_.data(), *info, state)) {
    return Finish(urb, USBD_STATUS_INVALID_PARAMETER);
  }
  // The device is asked before anything changes. On a stall, the old alternate and its queues stay
  // untouched.
  if (!DeviceControl(BMREQUEST_TO_INTERFACE, USB_REQUEST_SET_INTERFACE, state->alternate, state->number)) {
    return Finish(urb, USBD_STATUS_STALL_PID);
  }
  ClosePipes(**current, USBD_STATUS_CANCELED, STATUS_CANCELLED, batch);
  *current = std::move(state);
  FillInterface(**current, info);
  RebuildServiceLists();
  return Finish(urb, USBD_STATUS_SUCCESS);
}

// Linear search over every pipe of every interface. Null for a handle from a replaced interface,
// because handle numbers are never reused.
HostController::Pipe* HostController::FindPipe(USBD_PIPE_HANDLE handle) const {
  for (const auto& state : interfaces_) {
    for (const auto& pipe : state->pipes) {
      if (HandleOf<USBD_PIPE_HANDLE>(pipe->handle) == handle) return pipe.get();
    }
  }
  return nullptr;
}

SubmitResult HostController::AbortPipe(PURB urb, void* token, Batch& batch) {
  if (urb->UrbHeader.Length < sizeof(struct _URB_PIPE_REQUEST)) return Finish(urb, USBD_STATUS_INVALID_PARAMETER);
  Pipe* pipe = FindPipe(urb->UrbPipeRequest.PipeHandle);
  if (pipe == nullptr) return Finish(urb, USBD_STATUS_INVALID_PIPE_HANDLE);
  // Every transfer queued on the pipe is cancelled. Clearing hasNextFrame makes the next ASAP
  // isochronous transfer start at the frame after the current one.
  pipe->FinishQueued(USBD_STATUS_CANCELED, STATUS_CANCELLED, batch);
  pipe->hasNextFrame = false;
  // Finished after what it cancelled, as the sink delivers in order.
  urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
  batch.Add(token, STATUS_SUCCESS);
  return {true, STATUS_PENDING};
}

// Finishes synchronously and does not touch the queue, which ServeBulk already emptied when the
// pipe halted.
SubmitResult HostController::ResetPipe(PURB urb) {
  if (urb->UrbHeader.Length < sizeof(struct _URB_PIPE_REQUEST)) return Finish(urb, USBD_STATUS_INVALID_PARAMETER);
  Pipe* pipe = FindPipe(urb->UrbPipeRequest.PipeHandle);
  if (pipe == nullptr) return Finish(urb, USBD_STATUS_INVALID_PIPE_HANDLE);
  if (!DeviceControl(BMREQUEST_TO_ENDPOINT, USB_REQUEST_CLEAR_FEATURE, USB_FEATURE_ENDPOINT_STALL, pipe->address)) {
    return Finish(urb, USBD_STATUS_STALL_PID);
  }
  pipe->halted = false;
  return Finish(urb, USBD_STATUS_SUCCESS);
}

// Lets a cancel already requested at the sink finish the URB through the batch, instead of
// queueing it.
bool HostController::CancelIfRequested(PURB urb, void* token, Batch& batch) {
  if (!sink_.CancelRequested(token)) return false;
  urb->UrbHeader.Status = USBD_STATUS_CANCELED;
  batch.Add(token, STATUS_CANCELLED);
  return true;
}

SubmitResult HostController::ControlTransfer(PURB urb, void* token, Batch& batch) {
  if (urb->UrbHeader.Length < sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST)) {
    return Finish(urb, USBD_STATUS_INVALID_PARAMETER);
  }
  hw::SetupPacket setup{};
  PVOID buffer;
  ULONG* transferred;
  bool in;
  const USHORT function = urb->UrbHeader.Function;
  // GET_DESCRIPTOR is always a standard, device-to-host request to the device; its wValue packs
  // descriptor type and index.
  if (function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE) {
    struct _URB_CONTROL_DESCRIPTOR_REQUEST& request = urb->UrbControlDescriptorRequest;
    in = true;
    buffer = request.TransferBuffer;
    transferred = &request.TransferBufferLength;
    setup = {0x80, USB_REQUEST_GET_DESCRIPTOR,
             USB_DESCRIPTOR_MAKE_TYPE_AND_INDEX(request.DescriptorType, request.Index), request.LanguageId, 0};
  } else {
    struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST& request = urb->UrbControlVendorClassRequest;
    const bool vendor = function >= URB_FUNCTION_VENDOR_DEVICE && function <= URB_FUNCTION_VENDOR_ENDPOINT;
    // The device, interface and endpoint function codes are consecutive in each group, so the
    // offset is the bmRequestType recipient (0, 1 or 2).
    const UCHAR recipient = static_cast<UCHAR>(
        function - (vendor ? URB_FUNCTION_VENDOR_DEVICE : URB_FUNCTION_CLASS_DEVICE));
    in = USBD_TRANSFER_DIRECTION(request.TransferFlags) == USBD_TRANSFER_DIRECTION_IN;
    buffer = request.TransferBuffer;
    transferred = &request.TransferBufferLength;
    const UCHAR type = vendor ? BMREQUEST_VENDOR : BMREQUEST_CLASS;
    // Example: class interface IN gives 0x80 | 1 << 5 | 1 = 0xA1.
    setup = {static_cast<uint8_t>((in ? 0x80 : 0) | type << 5 | recipient | request.RequestTypeReservedBits),
             request.Request, request.Value, request.Index, 0};
  }
  // Buffers come as plain pointers here; a request that offers only an MDL is refused.
  if (*transferred > MAXUSHORT || (*transferred != 0 && buffer == nullptr)) {
    return Finish(urb, USBD_STATUS_INVALID_PARAMETER);
  }
  setup.wLength = static_cast<uint16_t>(*transferred);

  // A hang fault keeps the URB pending in hung_. Only Cancel or a disconnect ever completes it.
  if (device_.Faults().TakeHangControlRequest()) {
    if (CancelIfRequested(urb, token, batch)) return {true, STATUS_PENDING};
    StartArea(urb, token);
    urb->UrbHeader.Status = USBD_STATUS_PENDING;
    hung_.emplace_back(token, urb);
    return {true, STATUS_PENDING};
  }
  const hw::ControlResult result = device_.Control(setup, static_cast<uint8_t*>(buffer));
  *transferred = result.stalled ? 0 : in ? result.length : *transferred;
  const USBD_STATUS status = result.stalled ? USBD_STATUS_STALL_PID : USBD_STATUS_SUCCESS;
  urb->UrbHeader.Status = status;
  // The device ran synchronously, but completion still goes through the batch, so the result is
  // always pending.
  batch.Add(token, IrpStatusOf(status));
  return {true, STATUS_PENDING};
}

SubmitResult HostController::QueueBulk(PURB urb, void* token, Batch& batch) {
  if (urb->UrbHeader.Length < sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER)) {
    return Finish(urb, USBD_STATUS_INVALID_PARAMETER);
  }
  struct _URB_BULK_OR_INTERRUPT_TRANSFER& transfer = urb->UrbBulkOrInterruptTransfer;
  Pipe* pipe = FindPipe(transfer.PipeHandle);
  if (pipe == nullptr || (pipe->type != UsbdPipeTypeBulk && pipe->type != UsbdPipeTypeInterrupt)) {
    return Finish(urb, USBD_STATUS_INVALID_PIPE_HANDLE);
  }
  if (transfer.TransferBufferLength != 0 && transfer.TransferBuffer == nullptr) {
    return Finish(urb, USBD_STATUS_INVALID_PARAMETER);
  }
  // A halted pipe refuses new transfers at once until ResetPipe clears it.
  if (pipe->halted) return Finish(urb, USBD_STATUS_ENDPOINT_HALTED);
  if (CancelIfRequested(urb, token, batch)) return {true, STATUS_PENDING};
  StartArea(urb, token);
  urb->UrbHeader.Status = USBD_STATUS_PENDING;
  // Bulk queues are plain FIFO; ServeBulk works only on the head.
  pipe->Append(urb);
  return {true, STATUS_PENDING};
}

SubmitResult HostController::QueueIsochronous(PURB urb, void* token, Batch& batch) {
  struct _URB_ISOCH_TRANSFER& transfer = urb->UrbIsochronousTransfer;
  if (urb->UrbHeader.Length < offsetof(struct _URB_ISOCH_TRANSFER, IsoPacket)) {
    return Finish(urb, USBD_STATUS_INVALID_PARAMETER);
  }
  Pipe* pipe = FindPipe(transfer.PipeHandle);
  if (pipe == nullptr || pipe->type != UsbdPipeTypeIsochronous) return Finish(urb, USBD_STATUS_INVALID_PIPE_HANDLE);

  // High speed: whole frames of packets (8 per frame at interval 1).
  const ULONG count = transfer.NumberOfPackets;
  // Packets per frame as a shift: 8 >> periodShift at high speed, 1 at full speed. Example: period
  // 2 gives shift 2, so the packet count must be a multiple of 4, and 16 packets span 4 frames.
  const ULONG perFrameShift = highSpeed_ ? 3 - pipe->periodShift : 0;
  if (count == 0 || count > (highSpeed_ ? kMaxPacketsHigh : kMaxPacketsFull) ||
      (count & ((1u << perFrameShift) - 1)) != 0 ||
      urb->UrbHeader.Length < GET_ISO_URB_SIZE(count) || transfer.TransferBuffer == nullptr) {
    return Finish(urb, USBD_STATUS_INVALID_PARAMETER);
  }
  // Offsets must not decrease, and every packet must lie inside the buffer.
  for (ULONG i = 0; i < count; ++i) {
    const ULONG offset = transfer.IsoPacket[i].Offset;
    const ULONG end = i + 1 < count ? transfer.IsoPacket[i + 1].Offset : transfer.TransferBufferLength;
    if (offset > end || end > transfer.TransferBufferLength) return Finish(urb, USBD_STATUS_INVALID_PARAMETER);
    // An OUT packet is the bytes up to the next packet; it must fit the endpoint.
    if (!pipe->In() && end - offset > pipe->maxPacket) return Finish(urb, USBD_STATUS_INVALID_PARAMETER);
  }

  hw::BusFaults& faults = device_.Faults();
  if (faults.TakeRejectStartFrame()) return Finish(urb, USBD_STATUS_BAD_START_FRAME);
  ULONG start;
  if ((transfer.TransferFlags & USBD_START_ISO_TRANSFER_ASAP) != 0) {
    // ASAP continues after the queued transfers if their end is still ahead. Example: at frame
    // 100, nextFrame 105 gives 105, while nextFrame 98 gives 101.
    start = pipe->hasNextFrame && static_cast<LONG>(pipe->nextFrame - frame_) > 0 ? pipe->nextFrame : frame_ + 1;
  } else {
    start = transfer.StartFrame;
    // An explicit start must be the current frame or within kIsochronousWindow frames after it.
    const LONG ahead = static_cast<LONG>(start - frame_);
    if (ahead < 0 || ahead >= static_cast<LONG>(kIsochronousWindow)) return Finish(urb, USBD_STATUS_BAD_START_FRAME);
  }
  transfer.StartFrame = start;
  transfer.ErrorCount = 0;
  for (ULONG i = 0; i < count; ++i) {
    // IN lengths and every packet status are reset, so packets never served read as not accessed.
    if (pipe->In()) transfer.IsoPacket[i].Length = 0;
    transfer.IsoPacket[i].Status = USBD_STATUS_ISO_NOT_ACCESSED_BY_HW;
  }
  if (faults.TakeCompleteInsideSubmit()) {
    // Finished before any of its frames came: successful, with no packet served.
    transfer.ErrorCount = count;
    return Finish(urb, USBD_STATUS_SUCCESS);
  }
  if (CancelIfRequested(urb, token, batch)) return {true, STATUS_PENDING};
  TransferArea* area = StartArea(urb, token);
  area->startFrame = start;
  area->frames = count >> perFrameShift;
  urb->UrbHeader.Status = USBD_STATUS_PENDING;
  // Queued by start frame so that FindFrameTransfers and FinishIsochronous can stop at the first
  // transfer still in the future.
  pipe->InsertByStart(urb);
  pipe->ExtendNextFrame(start + area->frames);
  return {true, STATUS_PENDING};
}

// ---- Cancellation and teardown ----

bool HostController::Cancel(void* token) {
  Batch batch;
  {
    std::lock_guard lock(mutex_);
    // The URB's status is set, and the batch gets the token passed to Cancel.
    auto cancel = [&](PURB urb) {
      urb->UrbHeader.Status = USBD_STATUS_CANCELED;
      batch.Add(token, STATUS_CANCELLED);
    };
    auto hung = std::find_if(hung_.begin(), hung_.end(), [&](const auto& entry) { return entry.first == token; });
    if (hung != hung_.end()) {
      cancel(hung->second);
      hung_.erase(hung);
    }
    // The batch doubles as a found flag: once one URB is cancelled, hung or queued, the search
    // stops, so each call cancels at most one.
    for (auto state = interfaces_.begin(); state != interfaces_.end() && batch.Items().empty(); ++state) {
      for (const auto& pipe : (*state)->pipes) {
        PURB previous = nullptr;
        PURB queued = pipe->head;
        while (queued != nullptr && Area(queued)->token != token) {
          previous = queued;
          queued = Area(queued)->next;
        }
        if (queued == nullptr) continue;
        pipe->Unlink(queued, previous);
        // An isochronous removal can shorten the queue's end, so the ASAP start point is
        // recomputed.
        if (pipe->type == UsbdPipeTypeIsochronous) pipe->RecomputeNextFrame();
        cancel(queued);
        break;
      }
    }
  }
  const bool found = !batch.Items().empty();
  Deliver(batch, false);
  return found;
}

void HostController::ClosePipes(Interface& state, USBD_STATUS status, NTSTATUS irpStatus, Batch& batch) {
  for (const auto& pipe : state.pipes) pipe->FinishQueued(status, irpStatus, batch);
}

void HostController::CloseAll(USBD_STATUS status, NTSTATUS irpStatus, Batch& batch) {
  for (const auto& state : interfaces_) ClosePipes(*state, status, irpStatus, batch);
  // Pipes are finished before the interfaces owning them are destroyed. The emptied service lists
  // stop RunFrame from reaching them.
  interfaces_.clear();
  configuration_.clear();
  configurationHandle_ = nullptr;
  RebuildServiceLists();
}

// Isochronous pipes are split by direction so RunFrame can visit OUT pipes before IN pipes.
// Control pipes go into no list.
void HostController::RebuildServiceLists() {
  isochronousOut_.clear();
  isochronousIn_.clear();
  bulk_.clear();
  for (const auto& state : interfaces_) {
    for (const auto& pipe : state->pipes) {
      if (pipe->type == UsbdPipeTypeIsochronous) {
        (pipe->In() ? isochronousIn_ : isochronousOut_).push_back(pipe.get());
      } else if (pipe->type == UsbdPipeTypeBulk || pipe->type == UsbdPipeTypeInterrupt) {
        bulk_.push_back(pipe.get());
      }
    }
  }
}

// The caller must hold mutex_. Held isochronous completions go first with their original statuses,
// then hung control requests, then every queued transfer.
void HostController::DisconnectLocked(Batch& batch) {
  // What the controller already finished goes first, as it was.
  while (!held_.empty()) {
    batch.Add(held_.front());
    held_.pop_front();
  }
  for (const auto& [token, urb] : hung_) {
    urb->UrbHeader.Status = USBD_STATUS_DEVICE_GONE;
    batch.Add(token, STATUS_DEVICE_NOT_CONNECTED);
  }
  hung_.clear();
  CloseAll(USBD_STATUS_DEVICE_GONE, STATUS_DEVICE_NOT_CONNECTED, batch);
  connected_ = false;
}

void HostController::Disconnect() {
  Batch batch;
  bool gone;
  {
    std::lock_guard lock(mutex_);
    // Disconnecting twice does nothing, and DeviceGone reaches the sink only for the first call.
    gone = connected_;
    if (gone) DisconnectLocked(batch);
  }
  Deliver(batch, gone);
}

void HostController::Reconnect() {
  Batch batch;
  {
    std::lock_guard lock(mutex_);
    // A forced disconnect here finishes everything as device gone, but the sink gets no
    // DeviceGone.
    if (connected_) DisconnectLocked(batch);
    device_.BusReset();
    connected_ = true;
  }
  Deliver(batch, false);
}

// ---- Frames ----

void HostController::RunFrame() {
  // One Batch is reused each frame. It is used outside the lock, so RunFrame must not run on two
  // threads at once.
  Batch& batch = *frameBatch_;
  batch.Clear();
  bool gone = false;
  {
    std::lock_guard lock(mutex_);
    const ULONG frame = frame_;
    // A surprise-removal fault tears everything down first, so nothing is served in this frame.
    if (connected_ && device_.Faults().TakeSurpriseRemoval()) {
      DisconnectLocked(batch);
      gone = true;
    }
    if (connected_) {
      const ULONG intervals = highSpeed_ ? 8 : 1;
      // The transfers that have packets in this frame, found once for its microframes.
      frameTransfers_.clear();
      // OUT pipes are listed before IN pipes, which orders the packets inside each microframe.
      for (Pipe* pipe : isochronousOut_) FindFrameTransfers(*pipe, frame);
      for (Pipe* pipe : isochronousIn_) FindFrameTransfers(*pipe, frame);
      ServeIsochronous(intervals);
      // Transfers are finished only after this frame's packets are filled, so a transfer's last
      // frame is served before it completes.
      for (Pipe* pipe : isochronousOut_) FinishIsochronous(*pipe, frame);
      for (Pipe* pipe : isochronousIn_) FinishIsochronous(*pipe, frame);
      for (Pipe* pipe : bulk_) ServeBulk(*pipe, batch);
    }
    // Runs even while disconnected; DisconnectLocked has already emptied held_ then.
    ReleaseHeld(frame, batch);
    // The frame advances even without a device. The release store pairs with the acquire load in
    // CurrentFrame.
    frame_.store(frame + 1, std::memory_order_release);
  }
  Deliver(batch, gone);
}

void HostController::FindFrameTransfers(Pipe& pipe, ULONG frame) {
  // The queue is in start order, so the walk ends at the first transfer that starts after this
  // frame.
  for (PURB urb = pipe.head; urb != nullptr; urb = Area(urb)->next) {
    const TransferArea* area = Area(urb);
    const LONG relative = static_cast<LONG>(frame - area->startFrame);
    if (relative < 0) break;
    if (static_cast<ULONG>(relative) < area->frames)
      frameTransfers_.push_back({&pipe, urb, static_cast<ULONG>(relative)});
  }
}

// Builds every packet for this frame's microframes, sends them to the device in one call, then
// copies the results back. packets_ and packetSlots_ stay parallel arrays.
void HostController::ServeIsochronous(ULONG intervals) {
  packets_.clear();
  packetSlots_.clear();
  for (ULONG microframe = 0; microframe < intervals; ++microframe) {
    for (const FrameTransfer& transfer : frameTransfers_) {
      const Pipe& pipe = *transfer.pipe;
      ULONG index = transfer.relative;
      if (highSpeed_) {
        // A high-speed pipe is served only on microframes that are multiples of its period.
        // Example: period 2 skips microframes 1, 3, 5 and 7.
        if ((microframe & (pipe.period - 1)) != 0) continue;
        // Example: shift 1, frame 3 of the transfer, microframe 4: (3 << 2) + (4 >> 1) = 14.
        index = (index << (3 - pipe.periodShift)) + (microframe >> pipe.periodShift);
      }
      struct _URB_ISOCH_TRANSFER& isoch = transfer.urb->UrbIsochronousTransfer;
      const ULONG room = PacketRoom(isoch, index);
      auto* data = static_cast<uint8_t*>(isoch.TransferBuffer) + isoch.IsoPacket[index].Offset;
      packets_.push_back({pipe.address,
                          static_cast<uint8_t>(microframe),
                          data,
                          pipe.In() ? std::min(room, pipe.maxPacket) : room,
                          {}});
      packetSlots_.push_back({&isoch, index});
    }
  }
  // One call for the whole frame, also when it carries no packet: the device's clock runs on.
  device_.RunIntervals(intervals, packets_.data(), packets_.size());
  for (size_t i = 0; i < packets_.size(); ++i) {
    struct _URB_ISOCH_TRANSFER& isoch = *packetSlots_[i].transfer;
    USBD_ISO_PACKET_DESCRIPTOR& packet = isoch.IsoPacket[packetSlots_[i].index];
    if ((packets_[i].endpoint & USB_ENDPOINT_DIRECTION_MASK) != 0) {
      packet.Length = packets_[i].result.length;
      packet.Status = PacketStatusOf(packets_[i].result.status);
    } else {
      // Isochronous OUT has no handshake: the host never learns what the device made of it.
      packet.Status = USBD_STATUS_SUCCESS;
    }
    if (USBD_ERROR(packet.Status)) ++isoch.ErrorCount;
  }
}

// A transfer whose last frame is this one leaves the queue. Its completion waits in held_ for
// ReleaseHeld instead of going straight into the batch.
void HostController::FinishIsochronous(Pipe& pipe, ULONG frame) {
  PURB previous = nullptr;
  for (PURB urb = pipe.head; urb != nullptr;) {
    const TransferArea* area = Area(urb);
    PURB next = area->next;
    const LONG relative = static_cast<LONG>(frame - area->startFrame);
    if (relative < 0) break;
    if (static_cast<ULONG>(relative) + 1 < area->frames) {
      previous = urb;
      urb = next;
      continue;
    }
    pipe.Unlink(urb, previous);
    struct _URB_ISOCH_TRANSFER& transfer = urb->UrbIsochronousTransfer;
    const USBD_STATUS status =
        transfer.ErrorCount == transfer.NumberOfPackets ? USBD_STATUS_ISOCH_REQUEST_FAILED : USBD_STATUS_SUCCESS;
    urb->UrbHeader.Status = status;
    held_.push_back({area->token, IrpStatusOf(status), frame});
    urb = next;
  }
}

// Serves the queue head packet by packet until the device NAKs, stalls or the transfer ends.
// Progress is kept in the area's done count across frames.
void HostController::ServeBulk(Pipe& pipe, Batch& batch) {
  while (pipe.head != nullptr) {
    PURB urb = pipe.head;
    struct _URB_BULK_OR_INTERRUPT_TRANSFER& transfer = urb->UrbBulkOrInterruptTransfer;
    TransferArea* area = Area(urb);
    auto* buffer = static_cast<uint8_t*>(transfer.TransferBuffer);
    const ULONG total = transfer.TransferBufferLength;
    USBD_STATUS status = USBD_STATUS_PENDING;
    for (;;) {
      // Example: maxPacket 64 and 100 bytes go as 64 then 36. An IN reply of 20 instead of 36 is
      // short and ends the transfer at 84 bytes. A zero-length transfer sends one empty packet.
      const ULONG chunk = std::min(pipe.maxPacket, total - area->done);
      const hw::BulkResult result = pipe.In() ? device_.BulkIn(pipe.address, buffer + area->done, chunk)
                                              : device_.BulkOut(pipe.address, buffer + area->done, chunk);
      if (result.outcome == hw::BulkOutcome::Nak) break;
      if (result.outcome == hw::BulkOutcome::Stall) {
        status = USBD_STATUS_STALL_PID;
        pipe.halted = true;
        break;
      }
      area->done += std::min(result.length, chunk);
      const bool shortPacket = result.length < pipe.maxPacket;
      if (area->done == total || (pipe.In() && shortPacket)) {
        const bool shortOk = (transfer.TransferFlags & USBD_SHORT_TRANSFER_OK) != 0;
        // A short IN transfer succeeds only with USBD_SHORT_TRANSFER_OK; otherwise it fails, still
        // reporting the bytes moved.
        status = area->done < total && !shortOk ? USBD_STATUS_ERROR_SHORT_TRANSFER : USBD_STATUS_SUCCESS;
        break;
      }
    }
    // A NAK leaves the head in place with its progress, and later URBs wait behind it.
    if (status == USBD_STATUS_PENDING) return;  // the device is busy: again next frame
    pipe.Unlink(urb, nullptr);
    // The URB reports the bytes actually moved, not the length requested.
    transfer.TransferBufferLength = area->done;
    urb->UrbHeader.Status = status;
    batch.Add(area->token, IrpStatusOf(status));
    if (pipe.halted) {
      // A halted endpoint fails what waits behind it until its pipe is reset.
      for (PURB queued = pipe.head; queued != nullptr; queued = Area(queued)->next) {
        queued->UrbHeader.Status = USBD_STATUS_ENDPOINT_HALTED;
        batch.Add(Area(queued)->token, STATUS_UNSUCCESSFUL);
      }
      pipe.head = pipe.tail = nullptr;
      return;
    }
  }
}

// held_ is in finishing order, so releasing stops at the first entry younger than the latency.
// Example: latency 2 releases a transfer finished in frame 10 during frame 12; latency 0 releases
// it in the frame it finished.
void HostController::ReleaseHeld(ULONG frame, Batch& batch) {
  const ULONG latency = device_.Faults().CompletionLatency();
  while (!held_.empty() && static_cast<LONG>(frame - held_.front().frame) >= static_cast<LONG>(latency)) {
    batch.Add(held_.front());
    held_.pop_front();
  }
}

void HostController::Deliver(Batch& batch, bool gone) {
  // Completions reach the sink in batch order. DeviceGone follows only after all of them.
  for (const Delivery& delivery : batch.Items()) sink_.Complete(delivery.token, delivery.status);
  if (gone) sink_.DeviceGone();
}

}  // namespace sim::usb
