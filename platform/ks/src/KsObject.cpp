/*
 * Maps a driver's public record back to its object through the Bag field at the record's second
 * position, keeps the parent/child tree as intrusive lists whose links know their object, and
 * serves property and event requests on the object's file. A property is looked up in the driver's
 * automation table first, then the layer's built-in table; at this level a topology-addressed
 * property is never found, and method requests always fail with STATUS_NOT_FOUND. Derived objects
 * override DeviceControl, FindProperty and the two table accessors to widen this.
 */
#include "KsObject.h"

#include "Automation.h"
#include "Device.h"

namespace ks {
namespace {

// Every public record begins like this.
struct PublicHead {
  // Matches the Descriptor field that every public record starts with.
  const void* descriptor;
  // The record's Bag; the ObjectBag it names holds the owning object, which is how FromPublic
  // finds it.
  KSOBJECT_BAG bag;
};

}  // namespace

// Each link records this object so ObjectAt can recover it from a bare LIST_ENTRY; both lists
// start empty, so an object not yet linked has a sibling link pointing at itself.
KsObject::KsObject(ObjectKind kind, KsObject* parent, void* publicRecord, ControlMutex* mutex)
    : kind_(kind), parent_(parent), public_(publicRecord), mutex_(mutex), bag_(this, mutex) {
  children_.object = this;
  siblingLink_.object = this;
  InitializeListHead(&children_.entry);
  InitializeListHead(&siblingLink_.entry);
}

KsObject::~KsObject() = default;

// A null record gives null; otherwise this relies on the derived constructor having set the
// record's Bag to BagHandle().
KsObject* KsObject::FromPublic(const void* publicRecord) {
  if (!publicRecord) return nullptr;
  return ObjectBag::FromHandle(static_cast<const PublicHead*>(publicRecord)->bag)->Owner();
}

// Climbs to the object with no parent and treats that root as the device.
Device* KsObject::OwningDevice() {
  KsObject* object = this;
  while (object->parent_) object = object->parent_;
  return static_cast<Device*>(object);
}

// Tail insertion keeps children in creation order for FirstChild and NextSibling.
void KsObject::LinkToParent() { InsertTailList(&parent_->children_.entry, &siblingLink_.entry); }

void KsObject::UnlinkFromParent() {
  RemoveEntryList(&siblingLink_.entry);
  // Reinitialised so that an unlinked object's link points at itself and NextSibling returns null
  // for it.
  InitializeListHead(&siblingLink_.entry);
}

KsObject* KsObject::FirstChild() const {
  return IsListEmpty(&children_.entry) ? nullptr : ObjectAt(children_.entry.Flink);
}

KsObject* KsObject::NextSibling() const {
  const LIST_ENTRY* next = siblingLink_.entry.Flink;
  // The parent's list head marks the last child, and a self-pointing link marks an object that is
  // not linked.
  if (!parent_ || next == &parent_->children_.entry || next == &siblingLink_.entry) return nullptr;
  return ObjectAt(next);
}

const KSPROPERTY_ITEM* KsObject::FindProperty(PIRP irp, const KSPROPERTY& request, ULONG* minRequest,
                                              NTSTATUS* failure) {
  *minRequest = sizeof(KSPROPERTY);
  // Topology requests address a node; the base object has none, so they are not found here.
  if (request.Flags & KSPROPERTY_TYPE_TOPOLOGY) {
    *failure = STATUS_NOT_FOUND;
    return nullptr;
  }
  const KSPROPERTY_ITEM* item = FindPropertyItem(AutomationTable(), request.Set, request.Id);
  // When both tables name the same set and id, the driver's item is served.
  if (!item) item = FindPropertyItem(BuiltinTable(), request.Set, request.Id);
  if (!item) *failure = STATUS_NOT_FOUND;
  return item;
}

NTSTATUS KsObject::DeviceControl(PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_KS_PROPERTY: {
      KSPROPERTY request;
      NTSTATUS status = ReadPropertyHeader(irp, &request);
      if (!NT_SUCCESS(status)) return status;
      ULONG minRequest = 0;
      const KSPROPERTY_ITEM* item = FindProperty(irp, request, &minRequest, &status);
      // On a miss, status holds the failure FindProperty set.
      return item ? ServeProperty(irp, request, item, minRequest) : status;
    }
    case IOCTL_KS_ENABLE_EVENT:
      return events_.Enable(irp, AutomationTable());
    case IOCTL_KS_DISABLE_EVENT:
      return events_.Disable(irp);
    case IOCTL_KS_METHOD:
      return STATUS_NOT_FOUND;
    default:
      return STATUS_INVALID_DEVICE_REQUEST;
  }
}

}  // namespace ks
