/*
 * Runs a KS device object. Add creates and attaches the functional device object, stores the
 * Device pointer in its extension and builds one factory per filter descriptor. The PnP and power
 * routines forward requests down the stack around the driver's dispatch callbacks. Factories are
 * the device's children and are walked under its control mutex. Freeing a factory's create item
 * only flags it through ReapLater; the release that ends the last hold then unlinks and destroys
 * the reapable factories, and Teardown does the same before freeing the bag, the Device and the
 * device object.
 */
#include "Device.h"

#include <km/IoDevice.h>
#include <km/Verifier.h>

#include <cstring>

#include "FilterFactory.h"
#include "PoolObject.h"
#include "PoolTags.h"
#include "Request.h"

namespace ks {
namespace {

// Returned when the descriptor has no dispatch table, so callers test each callback for null
// without also testing the table.
const KSDEVICE_DISPATCH kNoDispatch = {};

}  // namespace

Device::Device(PDEVICE_OBJECT functionalDevice, PDEVICE_OBJECT physicalDevice, PDEVICE_OBJECT nextDevice,
               const KSDEVICE_DESCRIPTOR* descriptor)
    : KsObject(ObjectKind::Device, nullptr, &pub_, &mutex_), pub_() {
  pub_.Descriptor = descriptor;
  pub_.Bag = BagHandle();
  pub_.FunctionalDeviceObject = functionalDevice;
  pub_.PhysicalDeviceObject = physicalDevice;
  pub_.NextDeviceObject = nextDevice;
  pub_.SystemPowerState = PowerSystemWorking;
  pub_.DevicePowerState = PowerDeviceD0;
}

Device::~Device() = default;

const KSDEVICE_DISPATCH& Device::Dispatch() const {
  return pub_.Descriptor->Dispatch ? *pub_.Descriptor->Dispatch : kNoDispatch;
}

NTSTATUS Device::Add(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice, const KSDEVICE_DESCRIPTOR* descriptor) {
  PDEVICE_OBJECT functionalDevice = nullptr;
  // The extension holds only a KSDEVICE_HEADER: the pointer to the Device stored below, which
  // FromDeviceObject reads back on every later request.
  NTSTATUS status = IoCreateDevice(driver, sizeof(KSDEVICE_HEADER), nullptr, FILE_DEVICE_KS,
                                   FILE_DEVICE_SECURE_OPEN, FALSE, &functionalDevice);
  if (!NT_SUCCESS(status)) return status;
  PDEVICE_OBJECT nextDevice = IoAttachDeviceToDeviceStack(functionalDevice, physicalDevice);
  if (!nextDevice) {
    IoDeleteDevice(functionalDevice);
    return STATUS_NO_SUCH_DEVICE;
  }
  Device* device = PoolNew<Device>(kTagDevice, functionalDevice, physicalDevice, nextDevice, descriptor);
  if (!device) {
    IoDetachDevice(nextDevice);
    IoDeleteDevice(functionalDevice);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  *static_cast<KSDEVICE_HEADER*>(functionalDevice->DeviceExtension) = device;
  status = device->Dispatch().Add ? device->Dispatch().Add(&device->pub_) : STATUS_SUCCESS;
  if (NT_SUCCESS(status)) status = device->CreateStaticFactories();
  // A failure of either the driver's Add or a factory goes through Teardown, which also frees
  // factories made before the failure and detaches and deletes the device object.
  if (!NT_SUCCESS(status)) {
    device->Teardown();
    return status;
  }
  // Cleared only after full setup, so the I/O manager sends no opens to a half-built device.
  functionalDevice->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

void Device::Destroy(Device* device) { PoolDelete(device, kTagDevice); }

NTSTATUS Device::CreateStaticFactories() {
  Acquire();
  NTSTATUS status = STATUS_SUCCESS;
  // Stops at the first factory that fails; factories already made stay as children, and Add's
  // Teardown frees them.
  for (ULONG i = 0; i < pub_.Descriptor->FilterDescriptorsCount && NT_SUCCESS(status); ++i) {
    status = FilterFactory::Create(this, pub_.Descriptor->FilterDescriptors[i], nullptr, 0, nullptr, nullptr,
                                   nullptr);
  }
  // Device::Release rather than the raw mutex, so a reap requested during creation runs here.
  Release();
  return status;
}

void Device::Release() {
  // The exchange clears the flag, so one request leads to one reap; a request made while the mutex
  // is held waits for the owner's last release.
  if (mutex_.Release() && reapPending_.exchange(false)) Reap();
}

// Takes one reapable factory per pass: it is unlinked under the mutex, the mutex is released, and
// only then is it destroyed. Each pass walks again from the first child because the list may have
// changed meanwhile; the first pass that finds none ends the loop.
void Device::Reap() {
  for (;;) {
    mutex_.Acquire();
    FilterFactory* dead = nullptr;
    for (KsObject* child = FirstChild(); child; child = child->NextSibling()) {
      auto* factory = static_cast<FilterFactory*>(child);
      if (factory->Reapable()) {
        dead = factory;
        break;
      }
    }
    if (dead) dead->Unlink();
    // The raw mutex release, so Reap does not call itself again through Device::Release.
    mutex_.Release();
    if (!dead) return;
    FilterFactory::Destroy(dead);
  }
}

FilterFactory* Device::FactoryNamed(const UNICODE_STRING& name) {
  for (KsObject* child = FirstChild(); child; child = child->NextSibling()) {
    auto* factory = static_cast<FilterFactory*>(child);
    if (factory->NameMatches(name)) return factory;
  }
  return nullptr;
}

NTSTATUS Device::CreateFilter(PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  Acquire();
  FilterFactory* factory = FactoryNamed(file->FileName);
  // A factory whose create item is freed counts as absent, so no new filter opens on a factory
  // waiting to be reaped; OpenFilter runs with the device mutex held.
  NTSTATUS status = factory && !factory->CreateItemFreed() ? factory->OpenFilter(irp) : STATUS_OBJECT_NAME_NOT_FOUND;
  Release();
  return status;
}

NTSTATUS Device::FreeCreateItems(PVOID context) {
  NTSTATUS status = STATUS_OBJECT_NAME_NOT_FOUND;
  Acquire();
  // Every factory whose public structure equals the context is freed, not only the first; if none
  // matches, STATUS_OBJECT_NAME_NOT_FOUND stays.
  for (KsObject* child = FirstChild(); child; child = child->NextSibling()) {
    if (child->Public() != context) continue;
    static_cast<FilterFactory*>(child)->FreeCreateItem();
    // Only flags the reap; it runs in the Release below, after this walk, so the child list is not
    // changed while being iterated.
    ReapLater();
    status = STATUS_SUCCESS;
  }
  Release();
  return status;
}

void Device::SetFactoryInterfaces(bool started) {
  Acquire();
  for (KsObject* child = FirstChild(); child; child = child->NextSibling()) {
    static_cast<FilterFactory*>(child)->DeviceStateChanged(started);
  }
  Release();
}

void Device::PowerFactories(DEVICE_POWER_STATE state) {
  Acquire();
  for (KsObject* child = FirstChild(); child; child = child->NextSibling()) {
    static_cast<FilterFactory*>(child)->PowerChanged(state);
  }
  Release();
}

NTSTATUS Device::ForwardAndWait(PIRP irp) {
  // Gives the status the lower drivers left in the IRP, or STATUS_UNSUCCESSFUL when the IRP could
  // not be forwarded.
  return IoForwardIrpSynchronously(pub_.NextDeviceObject, irp) ? irp->IoStatus.Status : STATUS_UNSUCCESSFUL;
}

NTSTATUS Device::PassDown(PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(pub_.NextDeviceObject, irp);
}

NTSTATUS Device::Start(PIRP irp) {
  // Lower drivers start first; if they fail, the driver's Start is not called and Started stays
  // FALSE.
  NTSTATUS status = ForwardAndWait(irp);
  if (!NT_SUCCESS(status)) return status;
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (Dispatch().Start) {
    status = Dispatch().Start(&pub_, irp, stack->Parameters.StartDevice.AllocatedResourcesTranslated,
                              stack->Parameters.StartDevice.AllocatedResources);
    if (!NT_SUCCESS(status)) return status;
  }
  // Started is set only after the driver's Start succeeds; PostStart and the factory interfaces
  // follow it.
  pub_.Started = TRUE;
  if (Dispatch().PostStart) Dispatch().PostStart(&pub_);
  SetFactoryInterfaces(true);
  return STATUS_SUCCESS;
}

void Device::Stop(PIRP irp) {
  // The driver's Stop runs before the interfaces are turned off and the stop-time create items are
  // freed.
  if (Dispatch().Stop) Dispatch().Stop(&pub_, irp);
  pub_.Started = FALSE;
  SetFactoryInterfaces(false);
  Acquire();
  for (KsObject* child = FirstChild(); child; child = child->NextSibling()) {
    auto* factory = static_cast<FilterFactory*>(child);
    if (factory->FreeOnStop()) {
      factory->FreeCreateItem();
      ReapLater();
    }
  }
  Release();
}

NTSTATUS Device::Pnp(PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const KSDEVICE_DISPATCH& dispatch = Dispatch();
  NTSTATUS status;
  switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
      return CompleteIrp(irp, Start(irp));
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE: {
      // Either callback may veto; a veto completes the IRP here with the driver's status, so it
      // never reaches the lower drivers.
      PFNKSDEVICEIRP query = stack->MinorFunction == IRP_MN_QUERY_STOP_DEVICE ? dispatch.QueryStop : dispatch.QueryRemove;
      status = query ? query(&pub_, irp) : STATUS_SUCCESS;
      if (!NT_SUCCESS(status)) return CompleteIrp(irp, status);
      irp->IoStatus.Status = STATUS_SUCCESS;
      return PassDown(irp);
    }
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE: {
      // Lower drivers undo the cancel first, then the driver's callback runs; the IRP completes
      // with the lower drivers' status whatever the callback does.
      status = ForwardAndWait(irp);
      PFNKSDEVICEIRPVOID cancel =
          stack->MinorFunction == IRP_MN_CANCEL_STOP_DEVICE ? dispatch.CancelStop : dispatch.CancelRemove;
      if (cancel) cancel(&pub_, irp);
      return CompleteIrp(irp, status);
    }
    case IRP_MN_STOP_DEVICE:
      Stop(irp);
      irp->IoStatus.Status = STATUS_SUCCESS;
      return PassDown(irp);
    case IRP_MN_SURPRISE_REMOVAL:
      if (dispatch.SurpriseRemoval) dispatch.SurpriseRemoval(&pub_, irp);
      irp->IoStatus.Status = STATUS_SUCCESS;
      return PassDown(irp);
    case IRP_MN_REMOVE_DEVICE:
      // Stop runs here only if the device is still started, so a device stopped earlier is not
      // stopped twice; the driver's Remove comes after it.
      if (pub_.Started) Stop(irp);
      if (dispatch.Remove) dispatch.Remove(&pub_, irp);
      irp->IoStatus.Status = STATUS_SUCCESS;
      // The status is kept because Teardown frees this Device; nothing may touch pub_ afterwards.
      status = PassDown(irp);
      Teardown();
      return status;
    case IRP_MN_QUERY_CAPABILITIES:
      // Lower drivers fill in the capabilities first, so the driver's callback sees and may adjust
      // their values.
      status = ForwardAndWait(irp);
      if (NT_SUCCESS(status) && dispatch.QueryCapabilities) {
        status = dispatch.QueryCapabilities(&pub_, irp, stack->Parameters.DeviceCapabilities.Capabilities);
      }
      return CompleteIrp(irp, status);
    case IRP_MN_QUERY_INTERFACE:
      if (dispatch.QueryInterface) {
        status = dispatch.QueryInterface(&pub_, irp);
        // STATUS_NOT_SUPPORTED from the driver means it did not handle the interface, so the IRP
        // goes on down.
        if (status != STATUS_NOT_SUPPORTED) return CompleteIrp(irp, status);
      }
      return PassDown(irp);
    default:
      return PassDown(irp);
  }
}

NTSTATUS Device::SetPower(PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  POWER_STATE state = stack->Parameters.Power.State;
  if (stack->Parameters.Power.Type == SystemPowerState) {
    // A system power state is only recorded and passed down; the driver's SetPower and the
    // factories are not told.
    pub_.SystemPowerState = state.SystemState;
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(pub_.NextDeviceObject, irp);
  }
  DEVICE_POWER_STATE to = state.DeviceState;
  // Read before the update, so the callback gets both, e.g. D3 to D0 passes to = D0 and from = D3.
  DEVICE_POWER_STATE from = pub_.DevicePowerState;
  PFNKSDEVICESETPOWER setPower = Dispatch().SetPower;
  // Power comes up from the bottom of the stack and goes down from the top.
  if (to == PowerDeviceD0) {
    // Lower drivers power up first; only on their success is D0 recorded, announced, and passed to
    // the driver and the factories. On failure the old state stays and the IRP completes with the
    // lower status.
    NTSTATUS status = ForwardAndWait(irp);
    if (NT_SUCCESS(status)) {
      pub_.DevicePowerState = to;
      PoSetPowerState(pub_.FunctionalDeviceObject, DevicePowerState, state);
      if (setPower) setPower(&pub_, irp, to, from);
      PowerFactories(to);
    }
    PoStartNextPowerIrp(irp);
    return CompleteIrp(irp, status);
  }
  // For any lower state, the factories and the driver act while the hardware is still powered;
  // then the state is recorded and the IRP goes down.
  PowerFactories(to);
  if (setPower) setPower(&pub_, irp, to, from);
  pub_.DevicePowerState = to;
  PoSetPowerState(pub_.FunctionalDeviceObject, DevicePowerState, state);
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(pub_.NextDeviceObject, irp);
}

NTSTATUS Device::Power(PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->MinorFunction == IRP_MN_SET_POWER) return SetPower(irp);
  // Only device-power queries reach QueryPower, with the requested and current device state and
  // the unspecified and current system state.
  if (stack->MinorFunction == IRP_MN_QUERY_POWER && stack->Parameters.Power.Type == DevicePowerState &&
      Dispatch().QueryPower) {
    NTSTATUS status = Dispatch().QueryPower(&pub_, irp, stack->Parameters.Power.State.DeviceState,
                                            pub_.DevicePowerState, PowerSystemUnspecified, pub_.SystemPowerState,
                                            stack->Parameters.Power.ShutdownType);
    if (!NT_SUCCESS(status)) {
      PoStartNextPowerIrp(irp);
      return CompleteIrp(irp, status);
    }
  }
  // System-power queries, queries with no callback and accepted queries all pass down;
  // PoStartNextPowerIrp precedes the call down.
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(pub_.NextDeviceObject, irp);
}

void Device::Teardown() {
  Acquire();
  for (KsObject* child = FirstChild(); child; child = child->NextSibling()) {
    static_cast<FilterFactory*>(child)->FreeCreateItem();
  }
  // The reap runs in the following Release if that release ends the last hold.
  ReapLater();
  Release();
  // Any factory still linked here could not be reaped; the device is torn down anyway.
  if (FirstChild()) kernel::VerifierFailure("KsDevice", "device removed while filters are still open");
  Bag().FreeAll();
  // Saved first because Destroy frees pub_, which holds this pointer; the device object is deleted
  // last.
  PDEVICE_OBJECT functionalDevice = pub_.FunctionalDeviceObject;
  IoDetachDevice(pub_.NextDeviceObject);
  Destroy(this);
  IoDeleteDevice(functionalDevice);
}

}  // namespace ks
