// A filter factory: the door of one filter type of a device, reached through its device interfaces (one
// per category of its descriptor) under its reference string. Its filters are its children.
#pragma once

#include <wdm.h>

#include <ks.h>

#include "KsObject.h"

namespace ks {

class Device;

class FilterFactory : public KsObject {
 public:
  // The caller holds the device mutex. RefString null: the descriptor's reference GUID in its registry
  // form, or none.
  static NTSTATUS Create(Device* device, const KSFILTER_DESCRIPTOR* descriptor, PCWSTR refString, ULONG flags,
                         PFNKSFILTERFACTORYPOWER sleepCallback, PFNKSFILTERFACTORYPOWER wakeCallback,
                         PKSFILTERFACTORY* result);
  // Unlinked from the device first.
  static void Destroy(FilterFactory* factory);

  PKSFILTERFACTORY Public() { return &pub_; }
  const KSFILTER_DESCRIPTOR* Descriptor() const { return pub_.FilterDescriptor; }

  // Whether a create's file name, "\<reference string>", names this factory (case-insensitive).
  bool NameMatches(const UNICODE_STRING& fileName) const;
  // The device mutex is held.
  NTSTATUS OpenFilter(PIRP irp);

  NTSTATUS SetDeviceClassesState(bool enable);
  PUNICODE_STRING SymbolicLink() { return linkCount_ ? &links_[0] : nullptr; }
  // Started: the interfaces come on when the driver wants them; stopped: they go off.
  void DeviceStateChanged(bool started);
  void PowerChanged(DEVICE_POWER_STATE state);

  bool FreeOnStop() const { return (flags_ & KSCREATE_ITEM_FREEONSTOP) != 0; }
  // No new filter opens; the factory goes once its last filter has closed (Device::Release).
  void FreeCreateItem();
  bool CreateItemFreed() const { return createItemFreed_; }
  bool Reapable() const { return createItemFreed_ && !FirstChild(); }
  void Unlink() { UnlinkFromParent(); }

  // Through PoolNew/PoolDelete only (the static creation functions).
  FilterFactory(Device* device, const KSFILTER_DESCRIPTOR* descriptor, ULONG flags,
                PFNKSFILTERFACTORYPOWER sleepCallback, PFNKSFILTERFACTORYPOWER wakeCallback);
  ~FilterFactory() override;

 private:
  NTSTATUS SetReferenceString(PCWSTR refString);
  NTSTATUS RegisterInterfaces();
  NTSTATUS ApplyInterfaceState(bool on);

  KSFILTERFACTORY pub_;
  Device* device_;
  ULONG flags_;
  PFNKSFILTERFACTORYPOWER sleepCallback_;
  PFNKSFILTERFACTORYPOWER wakeCallback_;
  UNICODE_STRING refString_{};
  ULONG linkCount_ = 0;
  UNICODE_STRING* links_ = nullptr;
  bool wanted_ = true;  // what the driver asked for
  bool on_ = false;     // what the interfaces are
  bool createItemFreed_ = false;
  bool asleep_ = false;
};

}  // namespace ks
