// The base of the four kinds of objects (device, filter factory, filter, pin): their place in the object
// tree, their bag and control mutex, the events enabled on them and the requests they serve.
#pragma once

#include <wdm.h>

#include <ks.h>

#include "EventList.h"
#include "ObjectBag.h"

namespace ks {

class ControlMutex;
class Device;

enum class ObjectKind : UCHAR { Device, FilterFactory, Filter, Pin };

class KsObject {
 public:
  KsObject(const KsObject&) = delete;
  KsObject& operator=(const KsObject&) = delete;

  // The object of a public record (KSDEVICE, KSFILTERFACTORY, KSFILTER, KSPIN).
  static KsObject* FromPublic(const void* publicRecord);
  // The object a file object was opened on, or null.
  static KsObject* FromFile(PFILE_OBJECT file) { return file ? static_cast<KsObject*>(file->FsContext) : nullptr; }

  ObjectKind Kind() const { return kind_; }
  void* Public() const { return public_; }
  KsObject* Parent() const { return parent_; }
  Device* OwningDevice();
  ControlMutex& Mutex() const { return *mutex_; }
  ObjectBag& Bag() { return bag_; }
  EventList& Events() { return events_; }

  // Children in creation order. The caller holds the mutex that guards this object's children.
  KsObject* FirstChild() const;
  KsObject* NextSibling() const;

  // Requests on the object's file. The layer's dispatch completes the IRP unless STATUS_PENDING comes back.
  virtual NTSTATUS DeviceControl(PIRP irp);
  virtual void Cleanup() {}

  // The driver's automation table and the layer's own (either may be null).
  virtual const KSAUTOMATION_TABLE* AutomationTable() const { return nullptr; }
  virtual const KSAUTOMATION_TABLE* BuiltinTable() const { return nullptr; }

 protected:
  // `publicRecord` starts {Descriptor, Bag}: the derived object sets its Bag to BagHandle().
  KsObject(ObjectKind kind, KsObject* parent, void* publicRecord, ControlMutex* mutex);
  KSOBJECT_BAG BagHandle() { return &bag_; }
  virtual ~KsObject();

  void LinkToParent();
  void UnlinkFromParent();
  // The property item a request names, found in the driver's table, then the layer's. Sets how long the
  // request must at least be for the item's kind of addressing.
  virtual const KSPROPERTY_ITEM* FindProperty(PIRP irp, const KSPROPERTY& request, ULONG* minRequest,
                                              NTSTATUS* failure);

 private:
  ObjectKind kind_;
  KsObject* parent_;
  void* public_;
  ControlMutex* mutex_;
  // The links of the object tree; each knows its object.
  struct TreeLink {
    LIST_ENTRY entry;
    KsObject* object;
  };
  static KsObject* ObjectAt(const LIST_ENTRY* entry) { return CONTAINING_RECORD(entry, TreeLink, entry)->object; }

  TreeLink children_;
  TreeLink siblingLink_;
  ObjectBag bag_;
  EventList events_;
};

}  // namespace ks
