/*
 * Plays the control filter in device tests. Create gives each filter a ControlFilterStandIn owned
 * by the filter's object bag and registers the filter with its DeviceContext, and Close undoes
 * that registration. The descriptor has no pins or nodes, only the topology category and one event
 * item under two event sets. The helpers recognise a control filter by its descriptor's address,
 * and walk the device's KS object tree under the device mutex to count open filters and factories.
 */
#include "ControlFilterStandIn.h"

#include <ksmedia.h>

#include <PoolTags.h>

namespace {

// {6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}
DEFINE_GUID(kProductGuid, 0x6A3F2C81L, 0xD4E7, 0x4B19, 0x9C, 0x52, 0x8E, 0x07, 0xF1, 0xA6, 0xB3, 0xD4);

VOID FreeStandIn(PVOID standIn) { ExFreePoolWithTag(standIn, POOL_TAG_OBJECT); }

NTSTATUS Create(PKSFILTER filter, PIRP) {
  auto* standIn = static_cast<ControlFilterStandIn*>(
      ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(ControlFilterStandIn), POOL_TAG_OBJECT));
  if (!standIn) return STATUS_INSUFFICIENT_RESOURCES;
  // Pool memory comes uninitialised, so the event and both counters are set here; a notification
  // event stays signalled until it is reset.
  KeInitializeEvent(&standIn->notify, NotificationEvent, FALSE);
  standIn->signals = 0;
  standIn->exchangeRunning = 0;
  // The object bag is changed under the filter's control mutex. Once the add succeeds the bag
  // frees the state when the filter goes, so only a failed add frees it here.
  KsAcquireControl(filter);
  NTSTATUS status = KsAddItemToObjectBag(filter->Bag, standIn, FreeStandIn);
  KsReleaseControl(filter);
  if (!NT_SUCCESS(status)) {
    FreeStandIn(standIn);
    return status;
  }
  filter->Context = standIn;
  DeviceContext* device = DeviceContext::FromDevice(KsGetDevice(filter));
  if (!device) return STATUS_INSUFFICIENT_RESOURCES;
  // The count goes up before the filter joins the device's list, and Close undoes the two in
  // reverse order.
  InterlockedIncrement(&device->openFilterCount);
  device->AddControlFilter(filter);
  return STATUS_SUCCESS;
}

NTSTATUS Close(PKSFILTER filter, PIRP) {
  // Without a device context neither the list nor the count is touched.
  if (DeviceContext* device = DeviceContext::FromDevice(KsGetDevice(filter))) {
    device->RemoveControlFilter(filter);
    InterlockedDecrement(&device->openFilterCount);
  }
  return STATUS_SUCCESS;
}

const KSFILTER_DISPATCH kDispatch = {Create, Close, nullptr, nullptr};

// One event item, id 0, sized for a bare KSEVENTDATA, serves both event sets below.
DEFINE_KSEVENT_TABLE(kChangedEvent){
    DEFINE_KSEVENT_ITEM(0, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr),
};
DEFINE_KSEVENT_SET_TABLE(kEventSets){
    DEFINE_KSEVENT_SET(&KSPROPSETID_DriverControl, SIZEOF_ARRAY(kChangedEvent), kChangedEvent),
    DEFINE_KSEVENT_SET(&KSPROPSETID_DeviceRequest, SIZEOF_ARRAY(kChangedEvent), kChangedEvent),
};
DEFINE_KSAUTOMATION_TABLE(kAutomation){
    DEFINE_KSAUTOMATION_PROPERTIES_NULL,
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS(kEventSets),
};

const GUID kCategories[] = {KSCATEGORY_TOPOLOGY};

}  // namespace

const KSFILTER_DESCRIPTOR ControlFilterDescriptor = {
    &kDispatch,                  // Dispatch
    &kAutomation,                // AutomationTable
    KSFILTER_DESCRIPTOR_VERSION, // Version
    0,                           // Flags
    &kProductGuid,               // ReferenceGuid
    0,                           // PinDescriptorsCount
    sizeof(KSPIN_DESCRIPTOR_EX), // PinDescriptorSize
    nullptr,                     // PinDescriptors
    SIZEOF_ARRAY(kCategories),   // CategoriesCount
    kCategories,                 // Categories
    0,                           // NodeDescriptorsCount
    sizeof(KSNODE_DESCRIPTOR),   // NodeDescriptorSize
    nullptr,                     // NodeDescriptors
    0,                           // ConnectionsCount
    nullptr,                     // Connections
    nullptr,                     // ComponentId
};

// Each request raises the counter before the event is handed out, so a test can read how often the
// device signalled. A filter of another kind gets null and counts nothing.
PKEVENT ControlFilterNotifyEvent(PKSFILTER filter) {
  auto* standIn = ControlFilterStandInOf(filter);
  if (!standIn) return nullptr;
  InterlockedIncrement(&standIn->signals);
  return &standIn->notify;
}

bool ControlFilterExchangeRunning(PKSFILTER filter) {
  auto* standIn = ControlFilterStandInOf(filter);
  return standIn && ReadAcquire(&standIn->exchangeRunning) != 0;
}

// The descriptor's address tells a control filter apart, so another filter's Context is never cast
// to this type.
ControlFilterStandIn* ControlFilterStandInOf(PKSFILTER filter) {
  return filter && filter->Descriptor == &ControlFilterDescriptor ? static_cast<ControlFilterStandIn*>(filter->Context)
                                                                    : nullptr;
}

// Every filter of every matching factory is counted, but only the first `capacity` are stored. An
// answer above `capacity` tells the caller the array was too short: three filters with capacity 2
// store two and answer 3.
ULONG OpenControlFilters(PKSDEVICE device, PKSFILTER* filters, ULONG capacity) {
  ULONG count = 0;
  KsAcquireDevice(device);
  for (PVOID factory = KsGetFirstChild(device); factory; factory = KsGetNextSibling(factory)) {
    if (static_cast<PKSFILTERFACTORY>(factory)->FilterDescriptor != &ControlFilterDescriptor) continue;
    for (PVOID filter = KsGetFirstChild(factory); filter; filter = KsGetNextSibling(filter)) {
      if (count < capacity) filters[count] = static_cast<PKSFILTER>(filter);
      ++count;
    }
  }
  KsReleaseDevice(device);
  return count;
}

ULONG ControlFilterFactories(PKSDEVICE device) {
  ULONG count = 0;
  KsAcquireDevice(device);
  for (PVOID factory = KsGetFirstChild(device); factory; factory = KsGetNextSibling(factory)) {
    if (static_cast<PKSFILTERFACTORY>(factory)->FilterDescriptor == &ControlFilterDescriptor) ++count;
  }
  KsReleaseDevice(device);
  return count;
}
