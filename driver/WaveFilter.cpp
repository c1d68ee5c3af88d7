/*
 * Supplies the AVStream dispatch and automation tables that every wave filter uses. Create and
 * close add and remove each filter in the device's wave filter list under that list's lock. The
 * property handlers return the driver's component id and pass proposed pin formats to
 * CheckProposedFormat. Both handlers refuse an IRP whose filter is missing or has no Context.
 */
#include "WaveFilter.h"

#include <ksmedia.h>

#include <cstring>

#include "ComponentId.h"
#include "DeviceContext.h"
#include "FilterFactoryRegistration.h"
#include "WavePinFormats.h"

namespace {

// Callers treat a null result as a device without context: create fails and close skips the list.
DeviceContext* DeviceOf(PKSFILTER filter) { return DeviceContext::FromDevice(KsGetDevice(filter)); }

// The bytes of a property's data buffer.
ULONG DataLength(PIRP irp) { return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength; }

DEFINE_KSPROPERTY_TABLE(kGeneralItems){
    // Get handler only. The minimum property and data sizes let the KS property dispatcher refuse
    // shorter buffers before the handler runs.
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_GENERAL_COMPONENTID, WaveFilterGetComponentId, sizeof(KSPROPERTY),
                           sizeof(KSCOMPONENTID), nullptr, nullptr, 0, nullptr, nullptr, 0),
};
// A proposal is a KSP_PIN and a format with at least its WAVEFORMATEX.
DEFINE_KSPROPERTY_TABLE(kPinItems){
    // Set handler only, so a get of this property has no handler here.
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_PIN_PROPOSEDATAFORMAT, nullptr, sizeof(KSP_PIN),
                           sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX), WaveFilterProposeFormat, nullptr, 0, nullptr,
                           nullptr, 0),
};
DEFINE_KSPROPERTY_SET_TABLE(kPropertySets){
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_General, SIZEOF_ARRAY(kGeneralItems), kGeneralItems, 0, nullptr),
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_Pin, SIZEOF_ARRAY(kPinItems), kPinItems, 0, nullptr),
};

}  // namespace

const KSFILTER_DISPATCH WaveFilterDispatch = {
    WaveFilterCreate,  // Create
    WaveFilterClose,   // Close
    nullptr,           // Process: processing is pin-centric
    nullptr,           // Reset
};

DEFINE_KSAUTOMATION_TABLE(WaveFilterAutomation){
    DEFINE_KSAUTOMATION_PROPERTIES(kPropertySets),
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS_NULL,
};

// Returns STATUS_INSUFFICIENT_RESOURCES when the device has no context; otherwise it returns
// whatever OpenFilterContext returns.
NTSTATUS WaveFilterCreate(PKSFILTER filter, PIRP) {
  DeviceContext* device = DeviceOf(filter);
  if (!device) return STATUS_INSUFFICIENT_RESOURCES;
  return OpenFilterContext(filter, &device->waveFilters, &device->waveFilterLock);
}

// Always succeeds, so a close on a device without context only skips the list removal.
NTSTATUS WaveFilterClose(PKSFILTER filter, PIRP) {
  if (DeviceContext* device = DeviceOf(filter)) CloseFilterContext(filter, &device->waveFilters, &device->waveFilterLock);
  return STATUS_SUCCESS;
}

NTSTATUS WaveFilterGetComponentId(PIRP irp, PKSIDENTIFIER, PVOID data) {
  PKSFILTER filter = KsGetFilterFromIrp(irp);
  if (!filter || !filter->Context) return STATUS_INVALID_PARAMETER_1;
  memcpy(data, &DriverComponentId, sizeof(KSCOMPONENTID));
  irp->IoStatus.Information = sizeof(KSCOMPONENTID);
  return STATUS_SUCCESS;
}

NTSTATUS WaveFilterProposeFormat(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  PKSFILTER filter = KsGetFilterFromIrp(irp);
  if (!filter || !filter->Context) return STATUS_INVALID_PARAMETER_1;
  // The table's minimum property size is sizeof(KSP_PIN), so reading PinId stays inside the
  // validated request.
  const ULONG pinId = reinterpret_cast<PKSP_PIN>(request)->PinId;
  // The whole output buffer length is passed, so a format that extends past the WAVEFORMATEX is
  // checked at its full size.
  return CheckProposedFormat(filter, pinId, static_cast<const KSDATAFORMAT*>(data), DataLength(irp));
}
