// The PnP manager's own bus driver: the physical device object of a node whose bus is not modelled. It
// answers what a bus driver must answer for a device of its bus and nothing more.
#include <km/Irp.h>
#include <km/Power.h>

#include "DriverObjects.h"

namespace kernel {
namespace {

// Reports the device as removable, in D0 while the system works and D3 in every sleep state from
// S1 up to POWER_SYSTEM_MAXIMUM, with no wake ability.
void FillCapabilities(PDEVICE_CAPABILITIES capabilities) {
  capabilities->Removable = 1;
  capabilities->DeviceState[PowerSystemWorking] = PowerDeviceD0;
  for (int state = PowerSystemSleeping1; state < POWER_SYSTEM_MAXIMUM; ++state) {
    capabilities->DeviceState[state] = PowerDeviceD3;
  }
  capabilities->SystemWake = PowerSystemUnspecified;
  capabilities->DeviceWake = PowerDeviceUnspecified;
}

// Sets the status, completes the IRP and returns that same status, as a dispatch routine must
// answer with the status it completed.
NTSTATUS Complete(PIRP irp, NTSTATUS status) {
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Every state-changing PnP request succeeds at once: there is no hardware to start, stop or
// remove.
NTSTATUS DispatchPnp(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_REMOVE_DEVICE:
      return Complete(irp, STATUS_SUCCESS);
    case IRP_MN_QUERY_CAPABILITIES:
      FillCapabilities(stack->Parameters.DeviceCapabilities.Capabilities);
      return Complete(irp, STATUS_SUCCESS);
    default: {
      // Unknown requests, interfaces included, keep the status they came with.
      NTSTATUS status = irp->IoStatus.Status;
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      return status;
    }
  }
}

// PoStartNextPowerIrp runs before completion for every power IRP. Set and query power succeed, and
// a device set-power also records the new device state with PoSetPowerState; other minors keep
// their incoming status.
NTSTATUS DispatchPower(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  PoStartNextPowerIrp(irp);
  if (stack->MinorFunction == IRP_MN_SET_POWER || stack->MinorFunction == IRP_MN_QUERY_POWER) {
    if (stack->MinorFunction == IRP_MN_SET_POWER && stack->Parameters.Power.Type == DevicePowerState) {
      PoSetPowerState(device, DevicePowerState, stack->Parameters.Power.State);
    }
    return Complete(irp, STATUS_SUCCESS);
  }
  NTSTATUS status = irp->IoStatus.Status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS DispatchNotSupported(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Information = 0;
  return Complete(irp, STATUS_NOT_SUPPORTED);
}

// Create, cleanup and close succeed with no data, so a file can be opened on a bare PDO, while
// both kinds of device control fail with STATUS_NOT_SUPPORTED.
NTSTATUS DispatchSuccess(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Information = 0;
  return Complete(irp, STATUS_SUCCESS);
}

}  // namespace

// Built once, on first call, by a function-local static initializer; every node made without a PDO
// of its own gets its PDO from this one driver object.
PDRIVER_OBJECT DefaultBusDriver() {
  static PDRIVER_OBJECT driver = [] {
    PDRIVER_OBJECT object = NewDriverObject(u"PnpManager");
    object->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    object->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    object->MajorFunction[IRP_MJ_CREATE] = DispatchSuccess;
    object->MajorFunction[IRP_MJ_CLEANUP] = DispatchSuccess;
    object->MajorFunction[IRP_MJ_CLOSE] = DispatchSuccess;
    object->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchNotSupported;
    object->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchNotSupported;
    return object;
  }();
  return driver;
}

}  // namespace kernel
