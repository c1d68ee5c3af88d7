// The driver's entry point and the device dispatch that AVStream calls: thin trampolines to the device
// context.
#include <ntddk.h>

#include <ks.h>

#include "AsioBufferExchange.h"
#include "ControlFilter.h"
#include "DeviceContext.h"
#include "FilterFactorySet.h"

namespace {

// The unload routine that KsInitializeDriver left in the driver object. DriverUnload calls it once
// and then clears it.
PDRIVER_UNLOAD savedUnload;

DeviceContext* ContextOf(PKSDEVICE device) { return DeviceContext::FromDevice(device); }

// The context's creation status is the add's status. The set of filter factories is shared by
// every device and handed to each new context.
NTSTATUS DeviceAdd(PKSDEVICE device) { return DeviceContext::Create(device, FilterFactorySetForDevices()); }

NTSTATUS DeviceStart(PKSDEVICE device, PIRP, PCM_RESOURCE_LIST, PCM_RESOURCE_LIST) {
  return ContextOf(device)->Start();
}

NTSTATUS DeviceSucceed(PKSDEVICE) { return STATUS_SUCCESS; }

NTSTATUS DeviceQueryStop(PKSDEVICE device, PIRP) {
  ContextOf(device)->QueryStop();
  return STATUS_SUCCESS;
}

VOID DeviceCancelStop(PKSDEVICE device, PIRP) { ContextOf(device)->CancelStop(); }

VOID DeviceStop(PKSDEVICE device, PIRP) { ContextOf(device)->Stop(); }

NTSTATUS DeviceQueryRemove(PKSDEVICE device, PIRP) {
  ContextOf(device)->QueryRemove();
  return STATUS_SUCCESS;
}

VOID DeviceCancelRemove(PKSDEVICE device, PIRP) { ContextOf(device)->CancelRemove(); }

VOID DeviceRemove(PKSDEVICE device, PIRP) { ContextOf(device)->Remove(); }

// Tells PnP the device may be unplugged without warning.
NTSTATUS DeviceQueryCapabilities(PKSDEVICE, PIRP, PDEVICE_CAPABILITIES capabilities) {
  capabilities->SurpriseRemovalOK = 1;
  return STATUS_SUCCESS;
}

VOID DeviceSurpriseRemoval(PKSDEVICE device, PIRP) { ContextOf(device)->SurpriseRemoval(); }

// Every power query is accepted. Only SetPower acts on the device.
NTSTATUS DeviceQueryPower(PKSDEVICE, PIRP, DEVICE_POWER_STATE, DEVICE_POWER_STATE, SYSTEM_POWER_STATE,
                          SYSTEM_POWER_STATE, POWER_ACTION) {
  return STATUS_SUCCESS;
}

// Only entering and leaving D0 matter.
VOID DeviceSetPower(PKSDEVICE device, PIRP, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from) {
  const bool fromD0 = from == PowerDeviceD0;
  const bool toD0 = to == PowerDeviceD0;
  // Changes between two non-D0 states are ignored. For example, D3 to D2 gives fromD0 = toD0 =
  // false and returns here.
  if (fromD0 == toD0) return;
  ContextOf(device)->SetPower(toD0 ? PowerTransitionEnterD0 : PowerTransitionLeaveD0);
}

// The entries follow KSDEVICE_DISPATCH's field order. PostStart only reports success.
const KSDEVICE_DISPATCH kDeviceDispatch = {
    DeviceAdd,                // Add
    DeviceStart,              // Start
    DeviceSucceed,            // PostStart
    DeviceQueryStop,          // QueryStop
    DeviceCancelStop,         // CancelStop
    DeviceStop,               // Stop
    DeviceQueryRemove,        // QueryRemove
    DeviceCancelRemove,       // CancelRemove
    DeviceRemove,             // Remove
    DeviceQueryCapabilities,  // QueryCapabilities
    DeviceSurpriseRemoval,    // SurpriseRemoval
    DeviceQueryPower,         // QueryPower
    DeviceSetPower,           // SetPower
    nullptr,                  // QueryInterface
};

// Only the control filter is published with the device descriptor. Wave and MIDI factories are
// built later through DeviceFilters.
const KSFILTER_DESCRIPTOR* const kStaticFilters[] = {&ControlFilterDescriptor};

const KSDEVICE_DESCRIPTOR kDeviceDescriptor = {
    &kDeviceDispatch,
    SIZEOF_ARRAY(kStaticFilters),
    kStaticFilters,
    KSDEVICE_DESCRIPTOR_VERSION,
};

// AVStream's unload runs once, then is forgotten.
VOID DriverUnload(PDRIVER_OBJECT driver) {
  PDRIVER_UNLOAD unload = savedUnload;
  // Cleared before the call, so a second unload calls nothing.
  savedUnload = nullptr;
  if (unload) unload(driver);
}

}  // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  // Driver-wide values are reset before KsInitializeDriver, so before any device can be added.
  AsioBufferExchange::ResetDriverWideValues();
  NTSTATUS status = KsInitializeDriver(driver, registryPath, &kDeviceDescriptor);
  if (NT_SUCCESS(status)) {
    // Read after KsInitializeDriver succeeds, because that call sets driver->DriverUnload. The
    // wrapper then replaces it.
    savedUnload = driver->DriverUnload;
    driver->DriverUnload = DriverUnload;
  }
  return status;
}
