// A filter: one open of a filter factory. Its pins are its children and share its control mutex.
#pragma once

#include <wdm.h>

#include <ks.h>

#include "ControlMutex.h"
#include "KsObject.h"

namespace ks {

class FilterFactory;

class Filter : public KsObject {
 public:
  // IRP_MJ_CREATE on the factory; the device mutex is held.
  static NTSTATUS Open(FilterFactory* factory, PIRP irp);
  // IRP_MJ_CLOSE; the device mutex is held. The filter is gone afterwards.
  void Close(PIRP irp);

  PKSFILTER Public() { return &pub_; }
  FilterFactory* Factory() const;
  const KSFILTER_DESCRIPTOR* Descriptor() const { return pub_.Descriptor; }
  // Null for an id out of range.
  const KSPIN_DESCRIPTOR_EX* PinDescriptor(ULONG pinId) const;
  const KSNODE_DESCRIPTOR* NodeDescriptor(ULONG nodeId) const;
  // The filter's control mutex is held.
  ULONG PinInstances(ULONG pinId) const;

  const KSAUTOMATION_TABLE* AutomationTable() const override { return pub_.Descriptor->AutomationTable; }
  const KSAUTOMATION_TABLE* BuiltinTable() const override;

 protected:
  // Requests with KSPROPERTY_TYPE_TOPOLOGY address the node's own table.
  const KSPROPERTY_ITEM* FindProperty(PIRP irp, const KSPROPERTY& request, ULONG* minRequest,
                                      NTSTATUS* failure) override;

 public:
  // Through PoolNew/PoolDelete only (Open and Close).
  explicit Filter(FilterFactory* factory);
  ~Filter() override;

 private:
  KSFILTER pub_;
  ControlMutex mutex_;
};

}  // namespace ks
