#include "WaveFilter.h"

#include <ksmedia.h>

#include <cstring>
#include <new>

#include "ComponentId.h"
#include "DeviceContext.h"
#include "FilterContext.h"
#include "PoolTags.h"
#include "QueuedSpinLock.h"
#include "WavePinFormats.h"

namespace {

VOID FreeFilterContext(PVOID object) {
  auto* context = static_cast<FilterContext*>(object);
  context->~FilterContext();
  ExFreePoolWithTag(context, POOL_TAG_OBJECT);
}

DeviceContext* DeviceOf(PKSFILTER filter) { return DeviceContext::FromDevice(KsGetDevice(filter)); }

// The bytes of a property's data buffer.
ULONG DataLength(PIRP irp) { return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength; }

DEFINE_KSPROPERTY_TABLE(kGeneralItems){
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_GENERAL_COMPONENTID, WaveFilterGetComponentId, sizeof(KSPROPERTY),
                           sizeof(KSCOMPONENTID), nullptr, nullptr, 0, nullptr, nullptr, 0),
};
// A proposal is a KSP_PIN and a format with at least its WAVEFORMATEX.
DEFINE_KSPROPERTY_TABLE(kPinItems){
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

NTSTATUS WaveFilterCreate(PKSFILTER filter, PIRP) {
  DeviceContext* device = DeviceOf(filter);
  if (!device) return STATUS_INSUFFICIENT_RESOURCES;
  void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(FilterContext), POOL_TAG_OBJECT);
  if (!memory) return STATUS_INSUFFICIENT_RESOURCES;
  memset(memory, 0, sizeof(FilterContext));
  auto* context = new (memory) FilterContext();
  context->filter = filter;
  KeInitializeSpinLock(&context->pinListLock);
  KsAcquireControl(filter);
  NTSTATUS status = KsAddItemToObjectBag(filter->Bag, context, FreeFilterContext);
  KsReleaseControl(filter);
  if (!NT_SUCCESS(status)) {
    FreeFilterContext(context);
    return status;
  }
  filter->Context = context;
  InterlockedIncrement(&device->openFilterCount);
  // Without a node the filter is simply not listed: its pins then never count as busy.
  auto* node = static_cast<FilterListNode*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(FilterListNode), POOL_TAG_OBJECT));
  if (node) {
    node->filter = filter;
    QueuedSpinLock lock(&device->waveFilterLock);
    node->next = device->waveFilters;
    device->waveFilters = node;
  }
  return STATUS_SUCCESS;
}

NTSTATUS WaveFilterClose(PKSFILTER filter, PIRP) {
  DeviceContext* device = DeviceOf(filter);
  if (!device) return STATUS_SUCCESS;
  FilterListNode* found = nullptr;
  {
    QueuedSpinLock lock(&device->waveFilterLock);
    for (FilterListNode** link = &device->waveFilters; *link; link = &(*link)->next) {
      if ((*link)->filter == filter) {
        found = *link;
        *link = found->next;
        break;
      }
    }
  }
  if (found) ExFreePoolWithTag(found, POOL_TAG_OBJECT);
  InterlockedDecrement(&device->openFilterCount);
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
  const ULONG pinId = reinterpret_cast<PKSP_PIN>(request)->PinId;
  return CheckProposedFormat(filter, pinId, static_cast<const KSDATAFORMAT*>(data), DataLength(irp));
}
