#include <sim/UsbBus.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <km/IoDevice.h>
#include <km/Irql.h>
#include <km/Power.h>
#include <sim/BusFaults.h>
#include <sim/Clock.h>
#include <sim/Dispatcher.h>
#include <sim/Fatal.h>
#include <usbioctl.h>

namespace sim::usb {

namespace {

constexpr ULONG kUsbdiVersion = 0x600;
constexpr ULONG kUsbVersion = 0x200;

std::u16string Hex4(USHORT value) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string text;
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
  return text;
}

// A string descriptor's text, empty when the device has none.
std::u16string ReadString(hw::UsbFunction& device, UCHAR index) {
  if (index == 0) return {};
  uint8_t buffer[255] = {};
  const hw::ControlResult result = device.Control(
      hw::SetupPacket{0x80, USB_REQUEST_GET_DESCRIPTOR, static_cast<uint16_t>(USB_STRING_DESCRIPTOR_TYPE << 8 | index),
                      0x0409, sizeof(buffer)},
      buffer);
  if (result.stalled || result.length < 2) return {};
  std::u16string text;
  for (uint32_t i = 2; i + 1 < std::min<uint32_t>(result.length, buffer[0]); i += 2) {
    text += static_cast<char16_t>(buffer[i] | buffer[i + 1] << 8);
  }
  return text;
}

// What a hub learns when the device arrives: its device descriptor (and names), from which the PnP
// manager's node is named.
kernel::DeviceDescription Enumerate(hw::UsbFunction& device) {
  static std::atomic<int> ports{0};
  USB_DEVICE_DESCRIPTOR descriptor{};
  device.Control(hw::SetupPacket{0x80, USB_REQUEST_GET_DESCRIPTOR, USB_DEVICE_DESCRIPTOR_TYPE << 8, 0,
                                 sizeof(descriptor)},
                 reinterpret_cast<uint8_t*>(&descriptor));
  const std::u16string ids = u"USB\\VID_" + Hex4(descriptor.idVendor) + u"&PID_" + Hex4(descriptor.idProduct);
  kernel::DeviceDescription description;
  description.instanceId = ids + u"\\" + std::u16string(1, static_cast<char16_t>(u'1' + ports++ % 9));
  description.hardwareIds = {ids + u"&REV_" + Hex4(descriptor.bcdDevice), ids};
  description.compatibleIds = {u"USB\\Class_" + Hex4(descriptor.bDeviceClass).substr(2) + u"&SubClass_" +
                               Hex4(descriptor.bDeviceSubClass).substr(2) + u"&Prot_" +
                               Hex4(descriptor.bDeviceProtocol).substr(2)};
  description.deviceDescription = ReadString(device, descriptor.iProduct);
  description.friendlyName = description.deviceDescription;
  description.manufacturer = ReadString(device, descriptor.iManufacturer);
  description.enumeratorName = u"USB";
  description.locationInformation = u"Port_#0001.Hub_#0001";
  return description;
}

// Completed IRPs wait in a FIFO linked through their list entry.
PIRP NextOf(PIRP irp) {
  PLIST_ENTRY next = irp->Tail.Overlay.ListEntry.Flink;
  return next == nullptr ? nullptr : CONTAINING_RECORD(next, IRP, Tail.Overlay.ListEntry);
}

void SetNext(PIRP irp, PIRP next) {
  irp->Tail.Overlay.ListEntry.Flink = next == nullptr ? nullptr : &next->Tail.Overlay.ListEntry;
}

NTSTATUS CompleteWith(PIRP irp, NTSTATUS status) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Set while the frame DPC runs frames: it completes what they finish itself, right after each frame.
thread_local bool tlsInFrameDpc = false;

// When the cancel routine has been taken, it may still be on its way out: it releases the cancel spin
// lock first thing, so holding the lock once means it no longer reads the IRP.
void SettleCancelRoutine(PIRP irp) {
  if (IoSetCancelRoutine(irp, nullptr) != nullptr) return;
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  IoReleaseCancelSpinLock(irql);
}

}  // namespace

// ---- The bus driver ----

NTSTATUS UsbBus::DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
  driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternalControl;
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchSuccess;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchSuccess;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchSuccess;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchNotSupported;
  return STATUS_SUCCESS;
}

// One bus driver serves every port of the process, for the process's life.
PDRIVER_OBJECT UsbBus::Driver() {
  static PDRIVER_OBJECT driver = [] {
    PDRIVER_OBJECT object = nullptr;
    if (!NT_SUCCESS(kernel::LoadDriver(&UsbBus::DriverEntry, u"UsbBus", &object))) {
      sim::Fatal("USB bus: the bus driver did not load");
    }
    return object;
  }();
  return driver;
}

UsbBus* UsbBus::From(PDEVICE_OBJECT pdo) { return *static_cast<UsbBus**>(pdo->DeviceExtension); }

UsbBus::UsbBus(hw::UsbFunction& device, BusOptions options)
    : device_(device), firstFrame_(options.firstFrame), refuseBusInterface_(options.refuseBusInterface) {
  if (!NT_SUCCESS(IoCreateDevice(Driver(), sizeof(UsbBus*), nullptr, FILE_DEVICE_USB, FILE_AUTOGENERATED_DEVICE_NAME,
                                 FALSE, &pdo_))) {
    sim::Fatal("USB bus: no physical device object");
  }
  *static_cast<UsbBus**>(pdo_->DeviceExtension) = this;
  pdo_->Flags = (pdo_->Flags & ~DO_DEVICE_INITIALIZING) | DO_POWER_PAGABLE;
  removalItem_ = IoAllocateWorkItem(pdo_);
  cycleItem_ = IoAllocateWorkItem(pdo_);
  if (removalItem_ == nullptr || cycleItem_ == nullptr) sim::Fatal("USB bus: no work items");
  KeInitializeSpinLock(&completionLock_);
  KeInitializeDpc(&completionDpc_, &UsbBus::CompletionDpc, this);
  KeInitializeDpc(&frameDpc_, &UsbBus::FrameDpc, this);
  InitializeScheduledEvent(&frameEvent_, &UsbBus::OnFrameEvent, this);

  controller_ = std::make_unique<HostController>(device_, *this, firstFrame_);
  node_ = std::make_unique<kernel::DeviceNode>(Enumerate(device_), pdo_);

  // Frame boundaries fall on whole milliseconds of machine time.
  origin_ = Now() / kFrameTicks * kFrameTicks;
  framesRunning_ = true;
  Schedule(&frameEvent_, FrameEnd(firstFrame_));
}

UsbBus::~UsbBus() {
  tearingDown_ = true;
  node_.reset();
  StopFrames();
  controller_->Disconnect();
  KeFlushQueuedDpcs();
  DrainCompletions();
  controller_.reset();
  KeFlushQueuedDpcs();
  IoFreeWorkItem(removalItem_);
  IoFreeWorkItem(cycleItem_);
  IoDeleteDevice(pdo_);
}

void UsbBus::StopFrames() {
  // The frame DPC reschedules only while frames run; whatever fired before the cancel is flushed.
  framesRunning_ = false;
  KeFlushQueuedDpcs();
  Cancel(&frameEvent_);
  KeFlushQueuedDpcs();
}

Ticks UsbBus::FrameEnd(ULONG frame) const {
  return origin_ + (static_cast<Ticks>(static_cast<ULONG>(frame - firstFrame_)) + 1) * kFrameTicks;
}

NTSTATUS UsbBus::FrameTimeSync(PUSB_FRAME_NUMBER_AND_QPC_FOR_TIME_SYNC_INFORMATION info) const {
  if (info == nullptr || info->InputMicroFrameNumber != 0) return STATUS_INVALID_PARAMETER;
  // The performance counter counts machine ticks. Frames are whole milliseconds of machine time from the
  // bus's origin, so any frame's start follows from the current one's, before or after it.
  const ULONG current = controller_->CurrentFrame();
  const LONG offset = static_cast<LONG>(info->InputFrameNumber - current);
  info->QueryPerformanceCounterAtInputFrameOrMicroFrame.QuadPart =
      FrameEnd(current) - kFrameTicks + static_cast<Ticks>(offset) * kFrameTicks;
  info->QueryPerformanceCounterFrequency.QuadPart = kTicksPerSecond;
  info->CurrentQueryPerformanceCounter.QuadPart = Now();
  info->CurrentUSBFrameNumber = current;
  return STATUS_SUCCESS;
}

void UsbBus::Unplug() { controller_->Disconnect(); }

NTSTATUS UsbBus::Replug(PDRIVER_OBJECT functionDriver) {
  // The removal runs as a work item the unplug queued: the stack must be down before it is built again.
  while (removalQueued_.load() && !removalRan_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (node_->State() == kernel::DeviceNodeState::SurpriseRemoved) node_->WaitRemoved();
  controller_->Reconnect();
  removalRan_ = false;
  removalQueued_ = false;
  const NTSTATUS added = node_->AddDevice(functionDriver);
  return NT_SUCCESS(added) ? node_->Start() : added;
}

// ---- Frames and completions ----

void UsbBus::OnFrameEvent(void* context) {
  auto* bus = static_cast<UsbBus*>(context);
  KeInsertQueueDpc(&bus->frameDpc_, nullptr, nullptr);
}

// Runs at DISPATCH_LEVEL on the DPC thread: every frame that has ended, each followed by its completions.
void UsbBus::FrameDpc(PKDPC, PVOID context, PVOID, PVOID) {
  auto* bus = static_cast<UsbBus*>(context);
  const Ticks now = Now();
  while (bus->FrameEnd(bus->controller_->CurrentFrame()) <= now) {
    tlsInFrameDpc = true;
    bus->controller_->RunFrame();
    tlsInFrameDpc = false;
    bus->DrainCompletions();
  }
  if (bus->framesRunning_.load()) Schedule(&bus->frameEvent_, bus->FrameEnd(bus->controller_->CurrentFrame()));
}

void UsbBus::CompletionDpc(PKDPC, PVOID context, PVOID, PVOID) { static_cast<UsbBus*>(context)->DrainCompletions(); }

void UsbBus::Complete(void* token, NTSTATUS status) {
  auto* irp = static_cast<PIRP>(token);
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = 0;
  SetNext(irp, nullptr);
  KIRQL irql;
  KeAcquireSpinLock(&completionLock_, &irql);
  if (completionTail_ == nullptr) {
    completionHead_ = irp;
  } else {
    SetNext(completionTail_, irp);
  }
  completionTail_ = irp;
  KeReleaseSpinLock(&completionLock_, irql);
  if (!tlsInFrameDpc) KeInsertQueueDpc(&completionDpc_, nullptr, nullptr);
}

void UsbBus::DrainCompletions() {
  // The whole queue taken under one acquisition of its lock, in order; what the completions queue meanwhile
  // (a resubmitted request the controller finishes at once) comes after it, in the next turn.
  for (;;) {
    KIRQL irql;
    KeAcquireSpinLock(&completionLock_, &irql);
    PIRP irp = completionHead_;
    completionHead_ = completionTail_ = nullptr;
    KeReleaseSpinLock(&completionLock_, irql);
    if (irp == nullptr) return;
    while (irp != nullptr) {
      // The link is the request's own field: read before its completion may reuse the request.
      PIRP next = NextOf(irp);
      SettleCancelRoutine(irp);
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      irp = next;
    }
  }
}

bool UsbBus::CancelRequested(void* token) {
  return __atomic_load_n(&static_cast<PIRP>(token)->Cancel, __ATOMIC_ACQUIRE) != FALSE;
}

void UsbBus::DeviceGone() {
  if (tearingDown_.load() || cycling_.load() || removalQueued_.exchange(true)) return;
  IoQueueWorkItem(removalItem_, &UsbBus::RemovalWork, DelayedWorkQueue, this);
}

void UsbBus::RemovalWork(PDEVICE_OBJECT, PVOID context) {
  auto* bus = static_cast<UsbBus*>(context);
  const kernel::DeviceNodeState state = bus->node_->State();
  if (state != kernel::DeviceNodeState::Removed && state != kernel::DeviceNodeState::SurpriseRemoved &&
      state != kernel::DeviceNodeState::Initialized) {
    bus->node_->SurpriseRemove();
  }
  bus->removalRan_ = true;
}

// ---- Requests ----

void UsbBus::CancelRoutine(PDEVICE_OBJECT pdo, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  // Only a queued request is found; one on its way to completion is left to it.
  From(pdo)->controller_->Cancel(irp);
}

NTSTATUS UsbBus::SubmitUrb(PIRP irp, PURB urb) {
  if (urb != nullptr && urb->UrbHeader.Function == URB_FUNCTION_ISOCH_TRANSFER && KeGetCurrentIrql() == PASSIVE_LEVEL) {
    if (const uint32_t frames = device_.Faults().TakeHoldSubmitter(); frames != 0) {
      sim::DelayUntil(sim::Now() + static_cast<sim::Ticks>(frames) * kFrameTicks);
    }
  }
  // Pending from the start: the controller may finish the request on another processor before Submit
  // returns. A cancel before the request is queued is caught by CancelRequested.
  IoMarkIrpPending(irp);
  IoSetCancelRoutine(irp, &UsbBus::CancelRoutine);
  const SubmitResult result = controller_->Submit(urb, irp);
  if (!result.pending) {
    SettleCancelRoutine(irp);
    CompleteWith(irp, result.status);
  }
  return STATUS_PENDING;
}

NTSTATUS UsbBus::CyclePort(PIRP irp) {
  if (!cycling_.exchange(true)) IoQueueWorkItem(cycleItem_, &UsbBus::CycleWork, DelayedWorkQueue, this);
  return CompleteWith(irp, STATUS_SUCCESS);
}

// The port goes down and comes back: the stack is surprise-removed, the device reset, and the same
// function driver builds the stack again.
void UsbBus::CycleWork(PDEVICE_OBJECT, PVOID context) {
  auto* bus = static_cast<UsbBus*>(context);
  kernel::DeviceNode& node = *bus->node_;
  PDRIVER_OBJECT function = bus->pdo_->AttachedDevice != nullptr ? bus->pdo_->AttachedDevice->DriverObject : nullptr;
  const bool wasStarted = node.State() == kernel::DeviceNodeState::Started;
  bus->controller_->Disconnect();
  if (node.State() != kernel::DeviceNodeState::Removed && node.State() != kernel::DeviceNodeState::Initialized) {
    node.SurpriseRemove();
    node.WaitRemoved();
  }
  bus->controller_->Reconnect();
  if (function != nullptr && NT_SUCCESS(node.AddDevice(function)) && wasStarted) node.Start();
  bus->cycling_ = false;
}

NTSTATUS UsbBus::QueryInterface(PIO_STACK_LOCATION stack, NTSTATUS incoming) {
  auto& query = stack->Parameters.QueryInterface;
  if (query.InterfaceType == nullptr || *query.InterfaceType != USB_BUS_INTERFACE_USBDI_GUID) return incoming;
  if (refuseBusInterface_.load() || query.Version > USB_BUSIF_USBDI_VERSION_1 || query.Interface == nullptr) {
    return STATUS_NOT_SUPPORTED;
  }
  // Version 0 ends before IsDeviceHighSpeed.
  const USHORT size = query.Version == USB_BUSIF_USBDI_VERSION_0
                          ? static_cast<USHORT>(offsetof(USB_BUS_INTERFACE_USBDI_V1, IsDeviceHighSpeed))
                          : static_cast<USHORT>(sizeof(USB_BUS_INTERFACE_USBDI_V1));
  if (query.Size < size) return STATUS_INVALID_PARAMETER;
  auto* bus = reinterpret_cast<PUSB_BUS_INTERFACE_USBDI_V1>(query.Interface);
  std::memset(bus, 0, size);
  bus->Size = size;
  bus->Version = query.Version;
  bus->BusContext = this;
  bus->InterfaceReference = &UsbBus::ReferenceInterface;
  bus->InterfaceDereference = &UsbBus::DereferenceInterface;
  bus->GetUSBDIVersion = &UsbBus::GetUsbdiVersion;
  bus->QueryBusTime = &UsbBus::QueryBusTime;
  bus->SubmitIsoOutUrb = &UsbBus::SubmitIsoOutUrb;
  bus->QueryBusInformation = &UsbBus::QueryBusInformation;
  if (query.Version >= USB_BUSIF_USBDI_VERSION_1) bus->IsDeviceHighSpeed = &UsbBus::IsDeviceHighSpeed;
  ReferenceInterface(this);
  return STATUS_SUCCESS;
}

// ---- Dispatch ----

NTSTATUS UsbBus::DispatchPnp(PDEVICE_OBJECT pdo, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  NTSTATUS status = irp->IoStatus.Status;
  switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_REMOVE_DEVICE:
      status = STATUS_SUCCESS;
      break;
    case IRP_MN_QUERY_CAPABILITIES: {
      PDEVICE_CAPABILITIES capabilities = stack->Parameters.DeviceCapabilities.Capabilities;
      capabilities->Removable = 1;
      capabilities->SurpriseRemovalOK = 1;
      capabilities->DeviceState[PowerSystemWorking] = PowerDeviceD0;
      for (int state = PowerSystemSleeping1; state < POWER_SYSTEM_MAXIMUM; ++state) {
        capabilities->DeviceState[state] = PowerDeviceD3;
      }
      status = STATUS_SUCCESS;
      break;
    }
    case IRP_MN_QUERY_INTERFACE:
      status = From(pdo)->QueryInterface(stack, status);
      break;
    default:
      break;
  }
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS UsbBus::DispatchPower(PDEVICE_OBJECT pdo, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  PoStartNextPowerIrp(irp);
  if (stack->MinorFunction != IRP_MN_SET_POWER && stack->MinorFunction != IRP_MN_QUERY_POWER) {
    const NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
  }
  if (stack->MinorFunction == IRP_MN_SET_POWER && stack->Parameters.Power.Type == DevicePowerState) {
    PoSetPowerState(pdo, DevicePowerState, stack->Parameters.Power.State);
  }
  return CompleteWith(irp, STATUS_SUCCESS);
}

NTSTATUS UsbBus::DispatchInternalControl(PDEVICE_OBJECT pdo, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_INTERNAL_USB_SUBMIT_URB:
      return From(pdo)->SubmitUrb(irp, static_cast<PURB>(stack->Parameters.Others.Argument1));
    case IOCTL_INTERNAL_USB_CYCLE_PORT:
      return From(pdo)->CyclePort(irp);
    case IOCTL_INTERNAL_USB_GET_FRAME_NUMBER_AND_QPC_FOR_TIME_SYNC:
      return CompleteWith(irp,
                          From(pdo)->FrameTimeSync(static_cast<PUSB_FRAME_NUMBER_AND_QPC_FOR_TIME_SYNC_INFORMATION>(
                              stack->Parameters.Others.Argument1)));
    default:
      return CompleteWith(irp, STATUS_INVALID_DEVICE_REQUEST);
  }
}

NTSTATUS UsbBus::DispatchSuccess(PDEVICE_OBJECT, PIRP irp) { return CompleteWith(irp, STATUS_SUCCESS); }

NTSTATUS UsbBus::DispatchNotSupported(PDEVICE_OBJECT, PIRP irp) { return CompleteWith(irp, STATUS_NOT_SUPPORTED); }

// ---- The bus interface: direct calls, any level up to DISPATCH_LEVEL ----

void UsbBus::ReferenceInterface(PVOID context) { ++static_cast<UsbBus*>(context)->interfaceReferences_; }

void UsbBus::DereferenceInterface(PVOID context) { --static_cast<UsbBus*>(context)->interfaceReferences_; }

void UsbBus::GetUsbdiVersion(PVOID, PUSBD_VERSION_INFORMATION version, PULONG capabilities) {
  if (version != nullptr) {
    version->USBDI_Version = kUsbdiVersion;
    version->Supported_USB_Version = kUsbVersion;
  }
  if (capabilities != nullptr) *capabilities = 0;
}

NTSTATUS UsbBus::QueryBusTime(PVOID context, PULONG frame) {
  if (frame == nullptr) return STATUS_INVALID_PARAMETER;
  *frame = static_cast<UsbBus*>(context)->controller_->CurrentFrame();
  return STATUS_SUCCESS;
}

NTSTATUS UsbBus::SubmitIsoOutUrb(PVOID, PURB) { return STATUS_NOT_SUPPORTED; }

NTSTATUS UsbBus::QueryBusInformation(PVOID, ULONG, PVOID, PULONG, PULONG) { return STATUS_NOT_SUPPORTED; }

BOOLEAN UsbBus::IsDeviceHighSpeed(PVOID context) { return static_cast<UsbBus*>(context)->controller_->HighSpeed(); }

}  // namespace sim::usb
