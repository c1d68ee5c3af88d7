/*
 * Opening a filter allocates it for a file opened on a factory, runs the driver's Create under the
 * filter's own mutex, and links the filter under the factory only on success. Close runs the
 * driver's Close, frees all the filter's events, unlinks it, and asks the device to reap the
 * factory when the factory's create item is gone. Pin and node descriptors are found by index
 * using the element sizes the descriptor declares. Topology property requests are routed to a
 * node's automation table.
 */
#include "Filter.h"

#include <km/Verifier.h>

#include <cstring>

#include "Automation.h"
#include "BuiltinProperties.h"
#include "Device.h"
#include "FilterFactory.h"
#include "Pin.h"
#include "PoolObject.h"
#include "PoolTags.h"

namespace ks {

Filter::Filter(FilterFactory* factory)
    : KsObject(ObjectKind::Filter, factory, &pub_, &mutex_), pub_() {
  pub_.Descriptor = factory->Descriptor();
  pub_.Bag = BagHandle();
}

Filter::~Filter() = default;

FilterFactory* Filter::Factory() const { return static_cast<FilterFactory*>(Parent()); }

NTSTATUS Filter::Open(FilterFactory* factory, PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  auto* filter = PoolNew<Filter>(kTagFilter, factory);
  if (!filter) return STATUS_INSUFFICIENT_RESOURCES;
  // The file points to the filter before the driver's Create runs, and is cleared again on
  // failure.
  file->FsContext = filter;
  NTSTATUS status = STATUS_SUCCESS;
  const KSFILTER_DISPATCH* dispatch = filter->pub_.Descriptor->Dispatch;
  if (dispatch && dispatch->Create) {
    filter->mutex_.Acquire();
    status = dispatch->Create(&filter->pub_, irp);
    filter->mutex_.Release();
    // A pending Create is reported to the verifier and turned into STATUS_NOT_SUPPORTED, so the
    // open fails and the filter is freed.
    if (status == STATUS_PENDING) {
      kernel::VerifierFailure("KsFilterDispatch.Create", "a pending filter create is not offered");
      status = STATUS_NOT_SUPPORTED;
    }
  }
  if (!NT_SUCCESS(status)) {
    file->FsContext = nullptr;
    filter->Bag().FreeAll();
    PoolDelete(filter, kTagFilter);
    return status;
  }
  // Linked only now, so a failed open never appears as a child of the factory.
  filter->LinkToParent();
  return STATUS_SUCCESS;
}

void Filter::Close(PIRP irp) {
  if (FirstChild()) kernel::VerifierFailure("KsFilter", "filter %p closed while pins are open", static_cast<void*>(&pub_));
  const KSFILTER_DISPATCH* dispatch = pub_.Descriptor->Dispatch;
  if (dispatch && dispatch->Close) {
    mutex_.Acquire();
    dispatch->Close(&pub_, irp);
    mutex_.Release();
  }
  Events().FreeAll();
  FilterFactory* factory = Factory();
  UnlinkFromParent();
  // ReapLater only sets a flag; DispatchClose holds the device mutex around this call, so its
  // release does the reap.
  if (factory->CreateItemFreed()) OwningDevice()->ReapLater();
  Bag().FreeAll();
  IoGetCurrentIrpStackLocation(irp)->FileObject->FsContext = nullptr;
  PoolDelete(this, kTagFilter);
}

const KSPIN_DESCRIPTOR_EX* Filter::PinDescriptor(ULONG pinId) const {
  if (pinId >= pub_.Descriptor->PinDescriptorsCount) return nullptr;
  auto* base = reinterpret_cast<const UCHAR*>(pub_.Descriptor->PinDescriptors);
  // Stepped by PinDescriptorSize rather than sizeof(KSPIN_DESCRIPTOR_EX), e.g. pinId 2 with a size
  // of 120 is 240 bytes in; the SIZE_T cast keeps the product from wrapping in 32 bits.
  return reinterpret_cast<const KSPIN_DESCRIPTOR_EX*>(base + static_cast<SIZE_T>(pinId) * pub_.Descriptor->PinDescriptorSize);
}

const KSNODE_DESCRIPTOR* Filter::NodeDescriptor(ULONG nodeId) const {
  if (nodeId >= pub_.Descriptor->NodeDescriptorsCount) return nullptr;
  auto* base = reinterpret_cast<const UCHAR*>(pub_.Descriptor->NodeDescriptors);
  return reinterpret_cast<const KSNODE_DESCRIPTOR*>(base + static_cast<SIZE_T>(nodeId) * pub_.Descriptor->NodeDescriptorSize);
}

// Counts the open pins (children) with this id; zero when none is open.
ULONG Filter::PinInstances(ULONG pinId) const {
  ULONG count = 0;
  for (KsObject* child = FirstChild(); child; child = child->NextSibling()) {
    if (static_cast<Pin*>(child)->Public()->Id == pinId) ++count;
  }
  return count;
}

const KSAUTOMATION_TABLE* Filter::BuiltinTable() const { return &kFilterBuiltinTable; }

const KSPROPERTY_ITEM* Filter::FindProperty(PIRP irp, const KSPROPERTY& request, ULONG* minRequest,
                                            NTSTATUS* failure) {
  if (!(request.Flags & KSPROPERTY_TYPE_TOPOLOGY)) return KsObject::FindProperty(irp, request, minRequest, failure);
  *minRequest = sizeof(KSP_NODE);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(KSP_NODE)) {
    *failure = STATUS_INVALID_BUFFER_SIZE;
    return nullptr;
  }
  KSP_NODE nodeRequest;
  std::memcpy(&nodeRequest, stack->Parameters.DeviceIoControl.Type3InputBuffer, sizeof(nodeRequest));
  // Out-of-range node ids give STATUS_INVALID_DEVICE_REQUEST; the item is looked up only in that
  // node's table, not in the filter's.
  const KSNODE_DESCRIPTOR* node = NodeDescriptor(nodeRequest.NodeId);
  if (!node) {
    *failure = STATUS_INVALID_DEVICE_REQUEST;
    return nullptr;
  }
  const KSPROPERTY_ITEM* item = FindPropertyItem(node->AutomationTable, request.Set, request.Id);
  if (!item) *failure = STATUS_NOT_FOUND;
  return item;
}

}  // namespace ks
