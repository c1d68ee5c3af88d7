// The layer's calls on its objects, as drivers make them.
#include <wdm.h>

#include <ks.h>

#include <km/Verifier.h>

#include "Automation.h"
#include "Device.h"
#include "Filter.h"
#include "FilterFactory.h"
#include "Pin.h"

using ks::Device;
using ks::Filter;
using ks::FilterFactory;
using ks::KsObject;
using ks::ObjectKind;
using ks::Pin;
using ks::StreamPointer;

namespace {

// Leads from a driver's KSPIN back to the layer's Pin through the bag handle in its public record;
// the record is taken to be a pin's.
Pin* PinOf(PKSPIN pin) { return static_cast<Pin*>(KsObject::FromPublic(pin)); }
// A stream pointer carries its own queue, so stream pointer calls need no pin argument.
ks::FrameQueue& QueueOf(PKSSTREAM_POINTER pointer) { return *StreamPointer::From(pointer)->queue; }

}  // namespace

PKSDEVICE KsGetDeviceForDeviceObject(PDEVICE_OBJECT FunctionalDeviceObject) {
  return Device::FromDeviceObject(FunctionalDeviceObject)->Public();
}

// The owning device is found by climbing parents to the root, so a device, its factories, filters
// and pins all give the same KSDEVICE.
PKSDEVICE KsGetDevice(PVOID Object) { return KsObject::FromPublic(Object)->OwningDevice()->Public(); }

void KsAcquireDevice(PKSDEVICE Device) { static_cast<ks::Device*>(KsObject::FromPublic(Device))->Acquire(); }

void KsReleaseDevice(PKSDEVICE Device) { static_cast<ks::Device*>(KsObject::FromPublic(Device))->Release(); }

// A device and a filter factory share the device's lock, while a filter or pin takes its control
// mutex; a pin's mutex is its filter's, as the Pin constructor sets it.
void KsAcquireControl(PVOID Object) {
  KsObject* object = KsObject::FromPublic(Object);
  if (object->Kind() == ObjectKind::Device || object->Kind() == ObjectKind::FilterFactory) {
    object->OwningDevice()->Acquire();
  } else {
    object->Mutex().Acquire();
  }
}

// Picks the lock by the same test as KsAcquireControl, so each release matches the lock taken for
// that object.
void KsReleaseControl(PVOID Object) {
  KsObject* object = KsObject::FromPublic(Object);
  if (object->Kind() == ObjectKind::Device || object->Kind() == ObjectKind::FilterFactory) {
    object->OwningDevice()->Release();
  } else {
    object->Mutex().Release();
  }
}

// The bag handle is the ObjectBag itself; adding an item already present succeeds without a second
// entry.
NTSTATUS KsAddItemToObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, PFNKSFREE Free) {
  return ks::ObjectBag::FromHandle(ObjectBag)->Add(Item, Free);
}

// Returns 1 when the item was in the bag and 0 when not; with Free set, the item's callback or
// ExFreePool releases it.
ULONG KsRemoveItemFromObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, BOOLEAN Free) {
  return ks::ObjectBag::FromHandle(ObjectBag)->Remove(Item, Free);
}

PVOID KsGetParent(PVOID Object) {
  KsObject* parent = KsObject::FromPublic(Object)->Parent();
  return parent ? parent->Public() : nullptr;
}

// Children come in creation order; null when there are none.
PVOID KsGetFirstChild(PVOID Object) {
  KsObject* child = KsObject::FromPublic(Object)->FirstChild();
  return child ? child->Public() : nullptr;
}

PVOID KsGetNextSibling(PVOID Object) {
  KsObject* sibling = KsObject::FromPublic(Object)->NextSibling();
  return sibling ? sibling->Public() : nullptr;
}

PKSPIN KsFilterGetFirstChildPin(PKSFILTER Filter, ULONG PinId) {
  // Each child of a filter is read as a pin; the first whose Id matches, in creation order, is
  // returned.
  for (KsObject* child = KsObject::FromPublic(Filter)->FirstChild(); child; child = child->NextSibling()) {
    if (static_cast<Pin*>(child)->Public()->Id == PinId) return static_cast<Pin*>(child)->Public();
  }
  return nullptr;
}

PKSPIN KsPinGetNextSiblingPin(PKSPIN Pin) {
  // Matches the given pin's own Id, so starting from KsFilterGetFirstChildPin and calling this
  // repeatedly visits every instance of one pin type.
  for (KsObject* sibling = PinOf(Pin)->NextSibling(); sibling; sibling = sibling->NextSibling()) {
    if (static_cast<ks::Pin*>(sibling)->Public()->Id == Pin->Id) return static_cast<ks::Pin*>(sibling)->Public();
  }
  return nullptr;
}

ULONG KsFilterGetChildPinCount(PKSFILTER Filter, ULONG PinId) {
  // Reads the filter's own instance count rather than walking its children.
  return static_cast<ks::Filter*>(KsObject::FromPublic(Filter))->PinInstances(PinId);
}

PKSFILTER KsGetFilterFromIrp(PIRP Irp) {
  // FsContext leads from the file to the object opened on it; a pin's file gives the pin's parent
  // filter, and a file with no object gives null.
  KsObject* object = KsObject::FromFile(IoGetCurrentIrpStackLocation(Irp)->FileObject);
  if (object && object->Kind() == ObjectKind::Pin) object = object->Parent();
  return object && object->Kind() == ObjectKind::Filter ? static_cast<Filter*>(object)->Public() : nullptr;
}

PKSPIN KsGetPinFromIrp(PIRP Irp) {
  KsObject* object = KsObject::FromFile(IoGetCurrentIrpStackLocation(Irp)->FileObject);
  // Only a pin's file gives a pin; a filter's file gives null.
  return object && object->Kind() == ObjectKind::Pin ? static_cast<Pin*>(object)->Public() : nullptr;
}

ULONG KsGetNodeIdFromIrp(PIRP Irp) {
  const KSPROPERTY* request = ks::PropertyRequestOf(Irp);
  ULONG length = IoGetCurrentIrpStackLocation(Irp)->Parameters.DeviceIoControl.InputBufferLength;
  // The node id is read only from a topology request whose input holds a whole KSP_NODE; a
  // topology request with only a KSPROPERTY's worth of input still gives KSFILTER_NODE.
  if (!request || !(request->Flags & KSPROPERTY_TYPE_TOPOLOGY) || length < sizeof(KSP_NODE)) return KSFILTER_NODE;
  return reinterpret_cast<const KSP_NODE*>(request)->NodeId;
}

NTSTATUS KsCreateFilterFactory(PDEVICE_OBJECT DeviceObject, const KSFILTER_DESCRIPTOR* Descriptor, PWSTR RefString,
                               PSECURITY_DESCRIPTOR SecurityDescriptor, ULONG CreateItemFlags,
                               PFNKSFILTERFACTORYPOWER SleepCallback, PFNKSFILTERFACTORYPOWER WakeCallback,
                               PKSFILTERFACTORY* FilterFactory) {
  // Refused with a verifier report before any device state is touched.
  if (SecurityDescriptor) {
    kernel::VerifierFailure("KsCreateFilterFactory", "security descriptors are not offered");
    return STATUS_NOT_SUPPORTED;
  }
  Device* device = Device::FromDeviceObject(DeviceObject);
  // The factory is created under the device lock, the same one KsAcquireControl takes for devices
  // and factories, and the lock is released whatever the status.
  device->Acquire();
  NTSTATUS status = FilterFactory::Create(device, Descriptor, RefString, CreateItemFlags, SleepCallback, WakeCallback,
                                          FilterFactory);
  device->Release();
  return status;
}

NTSTATUS KsFilterFactorySetDeviceClassesState(PKSFILTERFACTORY FilterFactory, BOOLEAN NewState) {
  return static_cast<ks::FilterFactory*>(KsObject::FromPublic(FilterFactory))->SetDeviceClassesState(NewState);
}

PUNICODE_STRING KsFilterFactoryGetSymbolicLink(PKSFILTERFACTORY FilterFactory) {
  return static_cast<ks::FilterFactory*>(KsObject::FromPublic(FilterFactory))->SymbolicLink();
}

NTSTATUS KsFreeObjectCreateItemsByContext(KSDEVICE_HEADER Header, PVOID Context) {
  return Device::FromHeader(Header)->FreeCreateItems(Context);
}

void KsGenerateEvents(PVOID Object, const GUID* EventSet, ULONG EventId, ULONG DataSize, PVOID Data,
                      PFNKSGENERATEEVENTCALLBACK CallBack, PVOID CallBackContext) {
  // Events enabled on the object are matched by set and id; the callback and its context go on to
  // EventList::Generate.
  KsObject::FromPublic(Object)->Events().Generate(EventSet, EventId, CallBack, CallBackContext);
}

// Reaches Pin::AttemptProcessing as a driver call rather than an arrival, which also lifts a hold
// left by a pending Process.
void KsPinAttemptProcessing(PKSPIN Pin, BOOLEAN Asynchronous) { PinOf(Pin)->AttemptProcessing(Asynchronous); }

// Pin::ReferenceClock always gives a null interface and STATUS_DEVICE_NOT_READY.
NTSTATUS KsPinGetReferenceClockInterface(PKSPIN Pin, PIKSREFERENCECLOCK* Interface) {
  return PinOf(Pin)->ReferenceClock(Interface);
}

PKSSTREAM_POINTER KsPinGetLeadingEdgeStreamPointer(PKSPIN Pin, KSSTREAM_POINTER_STATE State) {
  return PinOf(Pin)->Queue().LeadingEdge(State);
}

PKSSTREAM_POINTER KsPinGetFirstCloneStreamPointer(PKSPIN Pin) { return PinOf(Pin)->Queue().FirstClone(); }

PKSSTREAM_POINTER KsStreamPointerGetNextClone(PKSSTREAM_POINTER StreamPointer) {
  return QueueOf(StreamPointer).NextClone(StreamPointer::From(StreamPointer));
}

NTSTATUS KsStreamPointerClone(PKSSTREAM_POINTER StreamPointer, PFNKSSTREAMPOINTER CancelCallback, ULONG ContextSize,
                              PKSSTREAM_POINTER* CloneStreamPointer) {
  return QueueOf(StreamPointer)
      .Clone(StreamPointer::From(StreamPointer), CancelCallback, ContextSize, CloneStreamPointer);
}

void KsStreamPointerDelete(PKSSTREAM_POINTER StreamPointer) {
  QueueOf(StreamPointer).Delete(StreamPointer::From(StreamPointer));
}

// InUsed and OutUsed are byte counts consumed in the frame's input and output; Eject asks the
// queue to let the frame go.
NTSTATUS KsStreamPointerAdvanceOffsets(PKSSTREAM_POINTER StreamPointer, ULONG InUsed, ULONG OutUsed, BOOLEAN Eject) {
  return QueueOf(StreamPointer).Advance(StreamPointer::From(StreamPointer), InUsed, OutUsed, Eject);
}

NTSTATUS KsStreamPointerAdvanceOffsetsAndUnlock(PKSSTREAM_POINTER StreamPointer, ULONG InUsed, ULONG OutUsed,
                                                BOOLEAN Eject) {
  // The unlock runs whatever the advance returned; Eject goes only to the advance, and the unlock
  // itself never ejects.
  NTSTATUS status = KsStreamPointerAdvanceOffsets(StreamPointer, InUsed, OutUsed, Eject);
  QueueOf(StreamPointer).Unlock(StreamPointer::From(StreamPointer), FALSE);
  return status;
}

NTSTATUS KsStreamPointerAdvance(PKSSTREAM_POINTER StreamPointer) {
  // The same advance with no bytes used and Eject set.
  return QueueOf(StreamPointer).Advance(StreamPointer::From(StreamPointer), 0, 0, TRUE);
}

NTSTATUS KsStreamPointerLock(PKSSTREAM_POINTER StreamPointer) {
  return QueueOf(StreamPointer).Lock(StreamPointer::From(StreamPointer));
}

void KsStreamPointerUnlock(PKSSTREAM_POINTER StreamPointer, BOOLEAN Eject) {
  QueueOf(StreamPointer).Unlock(StreamPointer::From(StreamPointer), Eject);
}

NTSTATUS KsStreamPointerSetStatusCode(PKSSTREAM_POINTER StreamPointer, NTSTATUS Status) {
  return QueueOf(StreamPointer).SetStatus(StreamPointer::From(StreamPointer), Status);
}

// Completes with no priority boost; the IRP's status and information are whatever the caller
// already set.
void KsCompletePendingRequest(PIRP Irp) { IoCompleteRequest(Irp, IO_NO_INCREMENT); }
