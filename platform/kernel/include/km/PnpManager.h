// The PnP manager: loads drivers and takes device nodes through their life. Tests, the bus layer and the
// machine's own start-up call it from their own threads (passive level); every IRP it sends goes to the top
// of the node's stack and is waited for.
//
//   PDRIVER_OBJECT driver;
//   kernel::LoadDriver(DriverEntry, u"OstrandAudio", &driver);        // DriverEntry(driver, service key)
//   kernel::DeviceNode node(description);                              // default PDO (or a bus's PDO)
//   node.AddDevice(driver);                                            // the driver's AddDevice
//   node.Start();                                                      // START_DEVICE, QUERY_CAPABILITIES
//   ... user mode opens the device's interfaces (km/UserIo.h) ...
//   node.SurpriseRemove();  or  node.Remove();
//   kernel::UnloadDriver(driver);                                      // unload routine, pool check
#pragma once

#include <km/Irp.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kernel {

// Loads a driver: makes its driver object ("\Driver\<serviceName>"), makes its service key
// "\Registry\Machine\System\CurrentControlSet\Services\<serviceName>" when missing and calls driverEntry
// with that path at passive level. When DriverEntry fails nothing stays loaded (and the pool check runs).
NTSTATUS LoadDriver(PDRIVER_INITIALIZE driverEntry, std::u16string_view serviceName, PDRIVER_OBJECT* driver);
// The driver must have no devices left (verifier). Calls its unload routine, frees the driver object and
// then checks that no pool is left allocated (km/Verifier.h). Answers whether nothing was left.
bool UnloadDriver(PDRIVER_OBJECT driver);

// What a bus knows of the device it found; IoGetDeviceProperty answers from it.
struct DeviceDescription {
  std::u16string instanceId;  // "USB\VID_1234&PID_5678\1": names the interfaces' symbolic links
  std::vector<std::u16string> hardwareIds;
  std::vector<std::u16string> compatibleIds;
  std::u16string deviceDescription;
  std::u16string friendlyName;
  std::u16string manufacturer;
  std::u16string driverKeyName;  // "{class GUID}\0000"
  std::u16string locationInformation;
  std::u16string enumeratorName;  // "USB"
};

enum class DeviceNodeState {
  Initialized,      // the PDO alone
  Added,            // a function driver's stack is built
  Started,
  StopPending,      // QUERY_STOP succeeded
  Stopped,
  RemovePending,    // QUERY_REMOVE succeeded
  SurpriseRemoved,  // REMOVE follows once no file is open
  Removed,          // REMOVE was sent; the PDO alone is left
};

class DeviceNode {
 public:
  // `pdo` is a bus driver's physical device object; null makes a default PDO of the PnP manager's own,
  // which answers what a bus driver must: success for the state changes, default capabilities,
  // STATUS_NOT_SUPPORTED for interfaces and internal requests.
  explicit DeviceNode(DeviceDescription description, PDEVICE_OBJECT pdo = nullptr);
  // Removes the device when it is still there and deletes the default PDO. Files still open then are a
  // fault of the test.
  ~DeviceNode();
  DeviceNode(const DeviceNode&) = delete;
  DeviceNode& operator=(const DeviceNode&) = delete;

  PDEVICE_OBJECT Pdo() const;
  // The top of the stack (not referenced).
  PDEVICE_OBJECT Top() const;
  DeviceNodeState State() const;
  const DeviceDescription& Description() const;
  // What the stack answered to the last IRP_MN_QUERY_CAPABILITIES.
  const DEVICE_CAPABILITIES& Capabilities() const;

  // Calls the driver's AddDevice with the PDO. From Initialized or Removed.
  NTSTATUS AddDevice(PDRIVER_OBJECT functionDriver);
  // IRP_MN_START_DEVICE (null resource lists); on success IRP_MN_QUERY_CAPABILITIES. From Added or
  // Stopped. A failed start removes the stack, as the platform does.
  NTSTATUS Start();
  NTSTATUS QueryCapabilities();
  // IRP_MN_QUERY_STOP_DEVICE, then IRP_MN_STOP_DEVICE, or IRP_MN_CANCEL_STOP_DEVICE when refused.
  NTSTATUS Stop();
  // IRP_MN_QUERY_REMOVE_DEVICE, then IRP_MN_REMOVE_DEVICE, or IRP_MN_CANCEL_REMOVE_DEVICE when refused.
  // Vetoed with STATUS_ACCESS_DENIED (no IRP sent) while files are open on the device.
  NTSTATUS Remove();
  // IRP_MN_SURPRISE_REMOVAL; IRP_MN_REMOVE_DEVICE follows, on a system worker thread, once the last open
  // file of the device is closed (at once when none is open). The device's interfaces are disabled.
  void SurpriseRemove();
  // Waits until a surprise removal's IRP_MN_REMOVE_DEVICE has been handled.
  void WaitRemoved();

  // The problem the PnP manager records for the node, as the configuration manager reports it: 0, or
  // CM_PROB_FAILED_START (10) after a start the driver failed, with the driver's status in *status.
  // A later start that succeeds clears it.
  ULONG Problem(NTSTATUS* status) const;

  // One IRP_MJ_PNP request with no parameters (the query/cancel steps one at a time); answers its status.
  // The node's state follows the steps that succeed.
  NTSTATUS SendPnp(UCHAR minorFunction);
  // IRP_MN_SET_POWER or IRP_MN_QUERY_POWER for a device power state, sent with PoRequestPowerIrp.
  NTSTATUS SetDevicePower(DEVICE_POWER_STATE state);
  NTSTATUS QueryDevicePower(DEVICE_POWER_STATE state);

  struct Impl;

 private:
  friend Impl& NodeImpl(DeviceNode* node);
  std::unique_ptr<Impl> impl_;
};

// What user mode's configuration manager (cfgmgr32) sees of a node that exists.
struct DeviceNodeStatus {
  std::u16string instanceId;
  bool started;
  ULONG problem;
  NTSTATUS problemStatus;
};
// Every node that exists now, in the order they were made.
std::vector<DeviceNodeStatus> DeviceNodeStatuses();

// The node whose physical device object this is, or null.
DeviceNode* DeviceNodeOf(PDEVICE_OBJECT pdo);
// What PoSetPowerState last recorded for the device (PowerDeviceD0 until then).
DEVICE_POWER_STATE DevicePowerStateOf(PDEVICE_OBJECT device);

}  // namespace kernel
