/*
 * Power IRPs are requested and awaited here. PoRequestPowerIrp builds an IRP_MJ_POWER IRP for the
 * top of the device's stack and attaches a heap-allocated PowerRequest as its completion context.
 * It sends the IRP and returns STATUS_PENDING. PowerRequestDone later frees the IRP, hands the
 * caller's callback a copy of the final status block and deletes the request. RequestAndWait turns
 * that into a blocking call on an event, and DeviceNode's set and query methods are built on it.
 * The device power state lives in the I/O extension, where it is read atomically and swapped by
 * PoSetPowerState.
 */
#include <km/Irp.h>
#include <km/PnpManager.h>
#include <km/Power.h>
#include <km/Verifier.h>

#include "IoInternal.h"

namespace kernel {
namespace {

struct PowerRequest {
  PDEVICE_OBJECT device;
  UCHAR minor;
  POWER_STATE state;
  PREQUEST_POWER_COMPLETE completion;
  PVOID context;
};

// The status block is copied before IoFreeIrp because the callback gets a pointer to that copy.
// STATUS_MORE_PROCESSING_REQUIRED tells the I/O manager to stop completing an IRP this routine has
// already freed.
NTSTATUS PowerRequestDone(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  auto* request = static_cast<PowerRequest*>(context);
  IO_STATUS_BLOCK status = irp->IoStatus;
  IoFreeIrp(irp);
  if (request->completion != nullptr) {
    request->completion(request->device, request->minor, request->state, request->context, &status);
  }
  delete request;
  return STATUS_MORE_PROCESSING_REQUIRED;
}

struct PowerWait {
  KEVENT done;
  NTSTATUS status;
};

VOID PowerWaitDone(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK ioStatus) {
  auto* wait = static_cast<PowerWait*>(context);
  wait->status = ioStatus->Status;
  KeSetEvent(&wait->done, IO_NO_INCREMENT, FALSE);
}

// The PowerWait can live on the stack because this call does not return until the callback has
// signalled it.
NTSTATUS RequestAndWait(PDEVICE_OBJECT pdo, UCHAR minor, DEVICE_POWER_STATE state) {
  PowerWait wait;
  KeInitializeEvent(&wait.done, NotificationEvent, FALSE);
  POWER_STATE power;
  power.DeviceState = state;
  NTSTATUS status = PoRequestPowerIrp(pdo, minor, power, PowerWaitDone, &wait, nullptr);
  // Any status other than pending means no IRP was sent (a bad minor code or no memory), so the
  // callback never runs and waiting would hang.
  if (status != STATUS_PENDING) return status;
  KeWaitForSingleObject(&wait.done, Executive, KernelMode, FALSE, nullptr);
  return wait.status;
}

}  // namespace

NTSTATUS DeviceNode::SetDevicePower(DEVICE_POWER_STATE state) {
  return RequestAndWait(Pdo(), IRP_MN_SET_POWER, state);
}

NTSTATUS DeviceNode::QueryDevicePower(DEVICE_POWER_STATE state) {
  return RequestAndWait(Pdo(), IRP_MN_QUERY_POWER, state);
}

DEVICE_POWER_STATE DevicePowerStateOf(PDEVICE_OBJECT device) {
  return __atomic_load_n(&IoExtensionOf(device)->PowerState, __ATOMIC_ACQUIRE);
}

}  // namespace kernel

NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT DeviceObject, UCHAR MinorFunction, POWER_STATE PowerState,
                           PREQUEST_POWER_COMPLETE CompletionFunction, PVOID Context, PIRP* Irp) {
  kernel::VerifyIrqlAtMost("PoRequestPowerIrp", DISPATCH_LEVEL);
  // Only these three minor codes are accepted. Any other is rejected before an IRP is allocated.
  if (MinorFunction != IRP_MN_SET_POWER && MinorFunction != IRP_MN_QUERY_POWER && MinorFunction != IRP_MN_WAIT_WAKE) {
    return STATUS_INVALID_PARAMETER_2;
  }
  // The IRP goes to the top of the stack so every driver attached above DeviceObject sees it.
  PDEVICE_OBJECT top = kernel::TopOfStack(DeviceObject);
  PIRP irp = kernel::NewRequestIrp(top, {IRP_MJ_POWER, MinorFunction, KernelMode, false, nullptr});
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  if (MinorFunction == IRP_MN_WAIT_WAKE) {
    // A wait-wake request carries a system state. Set and query carry a device state.
    next->Parameters.WaitWake.PowerState = PowerState.SystemState;
  } else {
    next->Parameters.Power.Type = DevicePowerState;
    next->Parameters.Power.State = PowerState;
  }
  auto* request = new kernel::PowerRequest{DeviceObject, MinorFunction, PowerState, CompletionFunction, Context};
  IoSetCompletionRoutine(irp, kernel::PowerRequestDone, request, TRUE, TRUE, TRUE);
  // Once IoCallDriver runs, the IRP returned here belongs to the completion routine, which frees
  // it.
  if (Irp != nullptr) *Irp = irp;
  IoCallDriver(top, irp);
  // Pending is returned whatever IoCallDriver reports. The outcome reaches the caller only through
  // CompletionFunction.
  return STATUS_PENDING;
}

NTSTATUS PoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) { return IoCallDriver(DeviceObject, Irp); }

VOID PoStartNextPowerIrp(PIRP Irp) {}

// For a non-device type, nothing is stored and PowerSystemWorking is returned. For a device type,
// the new state is exchanged atomically and the previous one is returned.
POWER_STATE PoSetPowerState(PDEVICE_OBJECT DeviceObject, POWER_STATE_TYPE Type, POWER_STATE State) {
  POWER_STATE old;
  if (Type != DevicePowerState) {
    old.SystemState = PowerSystemWorking;
    return old;
  }
  old.DeviceState = __atomic_exchange_n(&kernel::IoExtensionOf(DeviceObject)->PowerState, State.DeviceState,
                                        __ATOMIC_ACQ_REL);
  return old;
}
