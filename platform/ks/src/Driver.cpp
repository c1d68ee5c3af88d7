// KsInitializeDriver and the dispatch routines the layer puts in a KS driver's driver object.
#include <wdm.h>

#include <ks.h>

#include <mutex>
#include <vector>

#include "Automation.h"
#include "Device.h"
#include "Filter.h"
#include "FilterFactory.h"
#include "Pin.h"
#include "Request.h"

namespace ks {
namespace {

// Which device descriptor each KS driver gave, for its AddDevice.
class DriverTable {
 public:
  // Created on first use; the function-local static makes that creation happen once even with
  // concurrent callers, and the table is not destroyed along with static objects.
  static DriverTable& Get() {
    static DriverTable* table = new DriverTable;
    return *table;
  }
  // A second KsInitializeDriver for the same driver replaces its descriptor, so each driver has at
  // most one entry.
  void Add(PDRIVER_OBJECT driver, const KSDEVICE_DESCRIPTOR* descriptor) {
    std::lock_guard lock(mutex_);
    Remove(driver, lock);
    entries_.push_back({driver, descriptor});
  }
  void Remove(PDRIVER_OBJECT driver) {
    std::lock_guard lock(mutex_);
    Remove(driver, lock);
  }
  // Null for a driver never added or already unloaded.
  const KSDEVICE_DESCRIPTOR* DescriptorOf(PDRIVER_OBJECT driver) {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
      if (entry.driver == driver) return entry.descriptor;
    }
    return nullptr;
  }

 private:
  struct Entry {
    PDRIVER_OBJECT driver;
    const KSDEVICE_DESCRIPTOR* descriptor;
  };
  // The lock_guard parameter is not used; it only makes callers show they already hold mutex_.
  void Remove(PDRIVER_OBJECT driver, const std::lock_guard<std::mutex>&) {
    std::erase_if(entries_, [&](const Entry& entry) { return entry.driver == driver; });
  }
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

// A driver with no recorded descriptor gets STATUS_INVALID_DEVICE_REQUEST, and no device object is
// made.
NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice) {
  const KSDEVICE_DESCRIPTOR* descriptor = DriverTable::Get().DescriptorOf(driver);
  return descriptor ? Device::Add(driver, physicalDevice, descriptor) : STATUS_INVALID_DEVICE_REQUEST;
}

void Unload(PDRIVER_OBJECT driver) { DriverTable::Get().Remove(driver); }

KsObject* ObjectOfRequest(PIRP irp) { return KsObject::FromFile(IoGetCurrentIrpStackLocation(irp)->FileObject); }

// No related file means an open on the device itself, naming a factory; a related filter file
// means a pin open on that filter; a related pin or anything else is refused. Information is
// zeroed on every path before completion.
NTSTATUS DispatchCreate(PDEVICE_OBJECT deviceObject, PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  KsObject* related = KsObject::FromFile(file->RelatedFileObject);
  NTSTATUS status;
  if (!related) {
    status = Device::FromDeviceObject(deviceObject)->CreateFilter(irp);
  } else if (related->Kind() == ObjectKind::Filter) {
    status = Pin::Open(static_cast<Filter*>(related), irp);
  } else {
    status = STATUS_INVALID_DEVICE_REQUEST;
  }
  irp->IoStatus.Information = 0;
  return CompleteIrp(irp, status);
}

// Pins close without the device mutex; a filter closes under it, so the release that follows can
// reap a factory that Filter::Close flagged. A file with no KS object still completes with
// success.
NTSTATUS DispatchClose(PDEVICE_OBJECT deviceObject, PIRP irp) {
  KsObject* object = ObjectOfRequest(irp);
  if (object && object->Kind() == ObjectKind::Pin) {
    static_cast<Pin*>(object)->Close(irp);
  } else if (object && object->Kind() == ObjectKind::Filter) {
    Device* device = Device::FromDeviceObject(deviceObject);
    device->Acquire();
    static_cast<Filter*>(object)->Close(irp);
    device->Release();
  }
  irp->IoStatus.Information = 0;
  return CompleteIrp(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchCleanup(PDEVICE_OBJECT, PIRP irp) {
  if (KsObject* object = ObjectOfRequest(irp)) object->Cleanup();
  irp->IoStatus.Information = 0;
  return CompleteIrp(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT, PIRP irp) {
  KsObject* object = ObjectOfRequest(irp);
  irp->IoStatus.Information = 0;
  // A file with no KS object behind it is refused before any buffer is checked.
  if (!object) return CompleteIrp(irp, STATUS_INVALID_DEVICE_REQUEST);
  // Every KS request passes the caller's own addresses: nothing reads them before they are checked.
  NTSTATUS status = CheckUserBuffers(irp);
  return CompleteIrp(irp, NT_SUCCESS(status) ? object->DeviceControl(irp) : status);
}

NTSTATUS DispatchPnp(PDEVICE_OBJECT deviceObject, PIRP irp) { return Device::FromDeviceObject(deviceObject)->Pnp(irp); }

NTSTATUS DispatchPower(PDEVICE_OBJECT deviceObject, PIRP irp) {
  return Device::FromDeviceObject(deviceObject)->Power(irp);
}

// Used for system control: the IRP goes to the next device unchanged.
NTSTATUS DispatchPassDown(PDEVICE_OBJECT deviceObject, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(Device::FromDeviceObject(deviceObject)->Public()->NextDeviceObject, irp);
}

}  // namespace
}  // namespace ks

NTSTATUS KsInitializeDriver(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath,
                            const KSDEVICE_DESCRIPTOR* Descriptor) {
  // AddDevice, set below, finds the descriptor through this table, so it is recorded before the
  // driver object is wired up.
  if (!DriverObject || !Descriptor) return STATUS_INVALID_PARAMETER;
  ks::DriverTable::Get().Add(DriverObject, Descriptor);
  DriverObject->MajorFunction[IRP_MJ_CREATE] = ks::DispatchCreate;
  DriverObject->MajorFunction[IRP_MJ_CLOSE] = ks::DispatchClose;
  DriverObject->MajorFunction[IRP_MJ_CLEANUP] = ks::DispatchCleanup;
  DriverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = ks::DispatchDeviceControl;
  DriverObject->MajorFunction[IRP_MJ_PNP] = ks::DispatchPnp;
  DriverObject->MajorFunction[IRP_MJ_POWER] = ks::DispatchPower;
  DriverObject->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = ks::DispatchPassDown;
  DriverObject->DriverExtension->AddDevice = ks::AddDevice;
  DriverObject->DriverUnload = ks::Unload;
  return STATUS_SUCCESS;
}
