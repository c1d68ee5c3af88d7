/*
 * Creates and closes the state behind each open handle of the control filter, publishes the
 * filter's descriptor, and routes the set C and set D property requests. When a handle opens,
 * AVStream calls the create callback: it builds a ControlFilterContext, gives it to the filter's
 * object bag so that it is freed with the filter, stores it in filter->Context, and adds the
 * filter to the device's list. The close callback takes the filter off that list, and the bag
 * frees the context later. Every property handler first finds its context through
 * ResolveControlRequest, usually by way of OnResolved, and checks what it needs of the device
 * before it reads any data.
 */
#include "ControlFilter.h"

#include <cstring>

#include "ComponentId.h"
#include "ControlFilterContext.h"
#include "ControlFilterProperties.h"
#include "ControlFilterTable.h"
#include "DeviceContext.h"
#include "HardwareModel.h"

namespace {

// A control transfer's data stage is at most this long (its length field has 16 bits).
constexpr ULONG kMaxControlTransfer = 0xFFFF;

// The context is built before the mutex is taken. On a failed bag insert it is destroyed here,
// because the bag does not own it. filter->Context is set only once the bag owns the context, so
// FromFilter never returns a context that nothing will free. With no device, the create fails
// after the context is in the bag: the context is freed with the filter, and the open count is
// left untouched.
NTSTATUS ControlFilterCreate(PKSFILTER filter, PIRP) {
  // Under the filter's control mutex.
  kernel::AssertIrql(PASSIVE_LEVEL);
  PKSDEVICE ksDevice = KsGetDevice(filter);
  // A device without a context still gets a filter context, built with a null device; its exchange
  // then gets a null notification pointer.
  DeviceContext* device = ksDevice != nullptr ? DeviceContext::FromDevice(ksDevice) : nullptr;
  ControlFilterContext* context = ControlFilterContext::Create(filter, device);
  if (context == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  KsAcquireControl(filter);
  // Destroy is both the bag's free callback and the failure path below, so a context is torn down
  // the same way on either route.
  NTSTATUS status = KsAddItemToObjectBag(filter->Bag, context, ControlFilterContext::Destroy);
  KsReleaseControl(filter);
  if (!NT_SUCCESS(status)) {
    ControlFilterContext::Destroy(context);
    return status;
  }
  filter->Context = context;
  // The bag frees the context with the filter.
  if (device == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // The count is raised before the filter joins the device's list. Close does the reverse,
  // removing the filter first and then lowering the count.
  InterlockedIncrement(&device->openFilterCount);
  // Without a list node the filter receives no events and no notification signals.
  device->AddControlFilter(filter);
  return STATUS_SUCCESS;
}

// The device is taken from the context rather than from KsGetDevice. The decrement is therefore
// paired with create's increment, and it is skipped when the context has no device.
NTSTATUS ControlFilterClose(PKSFILTER filter, PIRP) {
  // Under the filter's control mutex. The context goes later, with the filter's bag.
  kernel::AssertIrql(PASSIVE_LEVEL);
  ControlFilterContext* context = ControlFilterContext::FromFilter(filter);
  DeviceContext* device = context != nullptr ? context->device : nullptr;
  if (device != nullptr) {
    device->RemoveControlFilter(filter);
    InterlockedDecrement(&device->openFilterCount);
  }
  return STATUS_SUCCESS;
}

// No Process or Reset callback: the filter moves no data. Only open and close do any work here.
const KSFILTER_DISPATCH kDispatch = {
    ControlFilterCreate,  // Create
    ControlFilterClose,   // Close
    nullptr,              // Process
    nullptr,              // Reset
};

// The body shared by set C's get and set, with the model required. For example, a record.length of
// 0x10000 is refused with STATUS_INVALID_PARAMETER whatever the buffer size. A length of 64
// against 32 bytes of data gets STATUS_BUFFER_TOO_SMALL. Neither case sends anything to the model.
NTSTATUS DeviceRequest(PIRP irp, PKSIDENTIFIER request, PVOID data, bool get) {
  return OnResolved(irp, DeviceNeed::kModel, [&](ControlFilterContext&, DeviceContext* device) -> NTSTATUS {
    if (request == nullptr || data == nullptr) return STATUS_INVALID_PARAMETER;
    DeviceRequestRecord record;
    // The table's minimum request for this item is sizeof(DeviceRequestRecord), so this copy stays
    // inside the request; memcpy reads it without assuming alignment.
    memcpy(&record, request, sizeof(record));
    // The transfer goes into or out of the property data: refused before any traffic when it would not fit.
    const ULONG dataLength = PropertyDataLength(irp);
    if (record.length > kMaxControlTransfer) return STATUS_INVALID_PARAMETER;
    if (record.length > dataLength) return STATUS_BUFFER_TOO_SMALL;
    // The model is given the whole request record and the full property data length, not
    // record.length.
    NTSTATUS status = get ? device->model->ModelControlGet(request, sizeof(record), data, dataLength)
                          : device->model->ModelControlSet(request, sizeof(record), data, dataLength);
    // On a successful get, the caller is told record.length bytes, not the full buffer length. A
    // set reports no data bytes.
    if (get && NT_SUCCESS(status)) irp->IoStatus.Information = record.length;
    return status;
  });
}

}  // namespace

// No nodes and no connections. Each pin, category and automation entry comes from the tables in
// ControlFilterTable.h.
const KSFILTER_DESCRIPTOR ControlFilterDescriptor = {
    &kDispatch,                              // Dispatch
    &controlfilter::kAutomation,             // AutomationTable
    KSFILTER_DESCRIPTOR_VERSION,             // Version
    0,                                       // Flags
    &CONTROL_FILTER_PRODUCT_GUID,            // ReferenceGuid
    SIZEOF_ARRAY(controlfilter::kPins),      // PinDescriptorsCount
    sizeof(KSPIN_DESCRIPTOR_EX),             // PinDescriptorSize
    controlfilter::kPins,                    // PinDescriptors
    SIZEOF_ARRAY(controlfilter::kCategories),  // CategoriesCount
    controlfilter::kCategories,              // Categories
    0,                                       // NodeDescriptorsCount
    sizeof(KSNODE_DESCRIPTOR),               // NodeDescriptorSize
    nullptr,                                 // NodeDescriptors
    0,                                       // ConnectionsCount
    nullptr,                                 // Connections
    &DriverComponentId,                      // ComponentId: one for every filter of the driver
};

// A null filter or a filter without a context does nothing, so a signal sent to a filter that is
// still being created is ignored.
VOID ControlFilterSignalNotifyEvent(PKSFILTER filter) {
  if (ControlFilterContext* context = ControlFilterContext::FromFilter(filter)) context->SignalNotifyEvent();
}

// No lock is taken; the answer is the exchange's state at the moment of reading.
bool ControlFilterExchangeRunning(PKSFILTER filter) {
  ControlFilterContext* context = ControlFilterContext::FromFilter(filter);
  return context != nullptr && context->exchange.IsRunning();
}

// Both outputs are written before any check. On STATUS_UNSUCCESSFUL the caller may still see a
// non-null device whose model, hub or readiness was missing.
NTSTATUS ResolveControlRequest(PIRP irp, DeviceNeed need, ControlFilterContext** context, DeviceContext** device) {
  *context = ControlFilterContext::FromFilter(KsGetFilterFromIrp(irp));
  *device = *context != nullptr ? (*context)->device : nullptr;
  if (*context == nullptr) return STATUS_INVALID_PARAMETER_1;
  DeviceContext* d = *device;
  bool met = true;
  // Any value of `need` not listed leaves `met` true, as for kNone.
  switch (need) {
    case DeviceNeed::kNone:
      break;
    case DeviceNeed::kModel:
      // Examples: with kModel, a device whose model is null fails; with kNone, even a null device
      // passes.
      met = d != nullptr && d->model != nullptr;
      break;
    case DeviceNeed::kHub:
      met = d != nullptr && d->hub != nullptr;
      break;
    case DeviceNeed::kReady:
      met = d != nullptr && DeviceIsHardwareReady(d);
      break;
  }
  return met ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// The property data is the IOCTL's output buffer, so its length is the output buffer length of the
// current stack location.
ULONG PropertyDataLength(PIRP irp) {
  return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
}

// Indexed items require at least sizeof(IndexedPropertyRequest) as their request, so this read of
// the index field stays inside the request. memcpy reads it without assuming alignment.
ULONG RequestIndex(PKSIDENTIFIER request) {
  ULONG index;
  memcpy(&index, reinterpret_cast<const BYTE*>(request) + offsetof(IndexedPropertyRequest, index), sizeof(index));
  return index;
}

NTSTATUS MidiPorts_Forward(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  // Resolved with kNone, so MIDI requests reach the bridge even without a device. Whether the
  // hardware is ready is worked out for each call and passed along as a flag.
  return OnResolved(irp, DeviceNeed::kNone, [&](ControlFilterContext& context, DeviceContext* device) -> NTSTATUS {
    return MidiPortsRequest(&context.midiPorts, device != nullptr && DeviceIsHardwareReady(device), irp, request, data);
  });
}

// The same body as SetControl; only the direction and the Information count differ.
NTSTATUS DeviceRequest_GetControl(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  return DeviceRequest(irp, request, data, true);
}

NTSTATUS DeviceRequest_SetControl(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  return DeviceRequest(irp, request, data, false);
}
