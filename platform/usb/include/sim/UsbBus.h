// One USB port of the simulated machine with a device plugged in: the device's physical device object
// (the next-lower device of its function driver), the host controller serving it, and the frame clock.
//
//   hw::EmulatedInterface device(options);
//   sim::usb::UsbBus bus(device);                 // enumerates the device; the PnP manager gets its node
//   bus.Node().AddDevice(driverObject);           // the function driver attaches above bus.Pdo()
//   bus.Node().Start();
//   sim::AdvanceClock(10 * sim::usb::UsbBus::kFrameTicks);   // manual clock: exactly 10 frames
//
// Frames follow the machine's clock: frame F ends kFrameTicks after frame F-1, and the bus runs it then, at
// DISPATCH_LEVEL on the DPC thread, completing the transfers that ended in it there. In real-time mode the
// clock paces the frames; with the manual clock each step runs the frames it passes, one at a time, and the
// machine settles after each (so the completions, and the transfers they submit, are done before the next
// frame); the frames of several buses that end together run first, then the threads they woke. Requests that finish without bus time (control transfers, aborts, cancellations, removal) are
// completed on the DPC thread as well, never inside the caller's IoCallDriver; only the faults that say so
// complete inside it.
//
// The physical device object answers:
// - IRP_MJ_INTERNAL_DEVICE_CONTROL: IOCTL_INTERNAL_USB_SUBMIT_URB (Argument1: the URB; always answered
//   STATUS_PENDING, the status comes with the completion; an isochronous one made at passive level reaches
//   the controller late when the device's HoldSubmitter fault says so) and IOCTL_INTERNAL_USB_CYCLE_PORT (the device
//   leaves and comes back: its stack is surprise-removed and built again with the same function driver),
//   and IOCTL_INTERNAL_USB_GET_FRAME_NUMBER_AND_QPC_FOR_TIME_SYNC (when a frame began on the performance
//   counter, completed inside the call): units on different buses meet through it.
// - IRP_MJ_PNP: the state changes succeed; IRP_MN_QUERY_CAPABILITIES (removable, surprise removal OK);
//   IRP_MN_QUERY_INTERFACE for USB_BUS_INTERFACE_USBDI_GUID versions 0 and 1 unless refused
//   (RefuseBusInterface), with QueryBusTime (the current frame) and IsDeviceHighSpeed usable at
//   DISPATCH_LEVEL.
// - IRP_MJ_POWER: D-state changes succeed.
//
// The device is enumerated once, when the bus is built (a GET_DESCRIPTOR of its device descriptor, which
// names the node: "USB\VID_xxxx&PID_xxxx"); arm descriptor faults for the driver after that.
#pragma once

#include <atomic>
#include <memory>

#include <km/Dpc.h>
#include <km/Irp.h>
#include <km/PnpManager.h>
#include <km/SpinLock.h>
#include <km/WorkItem.h>
#include <sim/Scheduler.h>
#include <sim/UsbFunction.h>
#include <sim/UsbHostController.h>
#include <usbbusif.h>
#include <usbioctl.h>

namespace sim::usb {

struct BusOptions {
  ULONG firstFrame = 0x100;
  bool refuseBusInterface = false;
};

class UsbBus final : public CompletionSink {
 public:
  static constexpr Ticks kFrameTicks = kTicksPerMillisecond;

  // Passive level.
  explicit UsbBus(hw::UsbFunction& device, BusOptions options = BusOptions{});
  // Passive level, on a thread outside the machine, once a port cycle has finished. Removes the device node
  // when it is still there, then stops the frames.
  ~UsbBus();
  UsbBus(const UsbBus&) = delete;
  UsbBus& operator=(const UsbBus&) = delete;

  PDEVICE_OBJECT Pdo() const { return pdo_; }
  kernel::DeviceNode& Node() { return *node_; }
  HostController& Controller() { return *controller_; }
  ULONG CurrentFrame() const { return controller_->CurrentFrame(); }

  void RefuseBusInterface(bool refuse) { refuseBusInterface_.store(refuse); }
  // Bus interfaces handed out and not dereferenced.
  LONG BusInterfaceReferences() const { return interfaceReferences_.load(); }

  // Unplugs the device now: what is pending completes with the device-gone statuses, and the PnP manager's
  // surprise removal follows on a worker thread. Passive level.
  void Unplug();
  // Plugs the unplugged device back into this port: once its old stack is removed (the surprise removal has
  // run and the last file on the device is closed), the device comes back unconfigured and functionDriver
  // builds and starts its stack again on the same device node, so the device instance and its interfaces'
  // paths are the ones it had. Passive level, on a thread the removal may keep waiting (not a machine
  // thread the last file's owner needs). The start's status.
  NTSTATUS Replug(PDRIVER_OBJECT functionDriver);

 private:
  // CompletionSink
  void Complete(void* token, NTSTATUS status) override;
  void DeviceGone() override;
  bool CancelRequested(void* token) override;

  void StopFrames();
  Ticks FrameEnd(ULONG frame) const;
  NTSTATUS FrameTimeSync(PUSB_FRAME_NUMBER_AND_QPC_FOR_TIME_SYNC_INFORMATION info) const;
  void DrainCompletions();
  NTSTATUS SubmitUrb(PIRP irp, PURB urb);
  NTSTATUS QueryInterface(PIO_STACK_LOCATION stack, NTSTATUS incoming);
  NTSTATUS CyclePort(PIRP irp);

  static UsbBus* From(PDEVICE_OBJECT pdo);
  static NTSTATUS DispatchPnp(PDEVICE_OBJECT pdo, PIRP irp);
  static NTSTATUS DispatchPower(PDEVICE_OBJECT pdo, PIRP irp);
  static NTSTATUS DispatchInternalControl(PDEVICE_OBJECT pdo, PIRP irp);
  static NTSTATUS DispatchSuccess(PDEVICE_OBJECT pdo, PIRP irp);
  static NTSTATUS DispatchNotSupported(PDEVICE_OBJECT pdo, PIRP irp);
  static NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
  static PDRIVER_OBJECT Driver();
  static void CancelRoutine(PDEVICE_OBJECT pdo, PIRP irp);
  static void OnFrameEvent(void* context);
  static void FrameDpc(PKDPC dpc, PVOID context, PVOID, PVOID);
  static void CompletionDpc(PKDPC dpc, PVOID context, PVOID, PVOID);
  static void RemovalWork(PDEVICE_OBJECT pdo, PVOID context);
  static void CycleWork(PDEVICE_OBJECT pdo, PVOID context);
  static void ReferenceInterface(PVOID context);
  static void DereferenceInterface(PVOID context);
  static void GetUsbdiVersion(PVOID context, PUSBD_VERSION_INFORMATION version, PULONG capabilities);
  static NTSTATUS QueryBusTime(PVOID context, PULONG frame);
  static NTSTATUS SubmitIsoOutUrb(PVOID context, PURB urb);
  static NTSTATUS QueryBusInformation(PVOID context, ULONG level, PVOID buffer, PULONG bufferLength,
                                      PULONG actualLength);
  static BOOLEAN IsDeviceHighSpeed(PVOID context);

  hw::UsbFunction& device_;
  const ULONG firstFrame_;
  std::atomic<bool> refuseBusInterface_;
  std::atomic<LONG> interfaceReferences_{0};
  PDEVICE_OBJECT pdo_ = nullptr;
  std::unique_ptr<HostController> controller_;
  std::unique_ptr<kernel::DeviceNode> node_;

  Ticks origin_ = 0;  // machine time at which the first frame began
  std::atomic<bool> framesRunning_{false};
  ScheduledEvent frameEvent_{};
  KDPC frameDpc_{};

  // IRPs finished by the controller, waiting for the completion DPC (linked through Tail.Overlay.ListEntry).
  KSPIN_LOCK completionLock_ = 0;
  PIRP completionHead_ = nullptr;
  PIRP completionTail_ = nullptr;
  KDPC completionDpc_{};

  PIO_WORKITEM removalItem_ = nullptr;
  std::atomic<bool> removalQueued_{false};
  std::atomic<bool> removalRan_{false};
  PIO_WORKITEM cycleItem_ = nullptr;
  std::atomic<bool> cycling_{false};
  std::atomic<bool> tearingDown_{false};
};

}  // namespace sim::usb
