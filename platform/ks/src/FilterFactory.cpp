/*
 * Creates, publishes and tears down a device's filter factories. Create checks the descriptor for
 * validity, then for support, and builds the factory. It takes the reference string from the
 * argument or the descriptor's GUID and refuses a name a live sibling already uses. It registers
 * one device interface per category and links the factory under the device. wanted_, on_ and
 * createItemFreed_ together decide whether those interfaces are enabled as the driver, device
 * start and stop, and FreeCreateItem change them.
 */
#include "FilterFactory.h"

#include <km/Verifier.h>

#include <cstring>

#include "Device.h"
#include "Filter.h"
#include "PoolObject.h"
#include "PoolTags.h"

namespace ks {
namespace {

// What the layer does not offer is refused loudly rather than ignored.
bool DescriptorSupported(const KSFILTER_DESCRIPTOR* descriptor) {
  // Reports through the verifier and yields false, so each refusal below is a single return
  // statement.
  auto unsupported = [](const char* what) {
    kernel::VerifierFailure("KsCreateFilterFactory", "%s is not offered", what);
    return false;
  };
  if (descriptor->Dispatch && descriptor->Dispatch->Process) return unsupported("filter-centric processing");
  auto hasMethods = [](const KSAUTOMATION_TABLE* table) { return table && table->MethodSetsCount != 0; };
  if (hasMethods(descriptor->AutomationTable)) return unsupported("a method set");
  for (ULONG i = 0; i < descriptor->PinDescriptorsCount; ++i) {
    // Pins are walked with the descriptor's own stride, PinDescriptorSize, which may exceed
    // sizeof(KSPIN_DESCRIPTOR_EX); with a size of 120, pin 2 starts 240 bytes in. Create runs
    // DescriptorValid first, which ensures the array exists and the stride is large enough.
    auto* pin = reinterpret_cast<const KSPIN_DESCRIPTOR_EX*>(reinterpret_cast<const UCHAR*>(descriptor->PinDescriptors) +
                                                             static_cast<SIZE_T>(i) * descriptor->PinDescriptorSize);
    if (hasMethods(pin->AutomationTable)) return unsupported("a method set");
    if (pin->Dispatch && (pin->Dispatch->Clock || pin->Dispatch->Allocator)) return unsupported("a pin clock or allocator");
  }
  return true;
}

// Structural checks only: every array with a nonzero count must be present, and pin and node
// records must be at least as large as their structures, so stride-based walks stay inside each
// record.
bool DescriptorValid(const KSFILTER_DESCRIPTOR* descriptor) {
  if (!descriptor || descriptor->Version != KSFILTER_DESCRIPTOR_VERSION) return false;
  if (descriptor->PinDescriptorsCount &&
      (!descriptor->PinDescriptors || descriptor->PinDescriptorSize < sizeof(KSPIN_DESCRIPTOR_EX))) {
    return false;
  }
  if (descriptor->NodeDescriptorsCount &&
      (!descriptor->NodeDescriptors || descriptor->NodeDescriptorSize < sizeof(KSNODE_DESCRIPTOR))) {
    return false;
  }
  if (descriptor->CategoriesCount && !descriptor->Categories) return false;
  if (descriptor->ConnectionsCount && !descriptor->Connections) return false;
  return true;
}

// Interfaces already in the asked state are no failure.
NTSTATUS SetInterfaceState(PUNICODE_STRING link, bool on) {
  NTSTATUS status = IoSetDeviceInterfaceState(link, on);
  // These two statuses are taken as success, so turning an interface on or off twice does not
  // fail.
  if (status == STATUS_OBJECT_NAME_EXISTS || (!on && status == STATUS_OBJECT_NAME_NOT_FOUND)) return STATUS_SUCCESS;
  return status;
}

}  // namespace

FilterFactory::FilterFactory(Device* device, const KSFILTER_DESCRIPTOR* descriptor, ULONG flags,
                             PFNKSFILTERFACTORYPOWER sleepCallback, PFNKSFILTERFACTORYPOWER wakeCallback)
    : KsObject(ObjectKind::FilterFactory, device, &pub_, &device->Mutex()),
      pub_(),
      device_(device),
      flags_(flags),
      sleepCallback_(sleepCallback),
      wakeCallback_(wakeCallback) {
  pub_.FilterDescriptor = descriptor;
  // Publishes this object's bag through the public KSFILTERFACTORY; Destroy empties it.
  pub_.Bag = BagHandle();
}

FilterFactory::~FilterFactory() {
  // Only the linkCount_ links that registered are freed; the array was zeroed when allocated, so a
  // partial registration leaves nothing else.
  for (ULONG i = 0; i < linkCount_; ++i) RtlFreeUnicodeString(&links_[i]);
  if (links_) ExFreePoolWithTag(links_, kTagName);
  if (refString_.Buffer) ExFreePoolWithTag(refString_.Buffer, kTagName);
}

NTSTATUS FilterFactory::Create(Device* device, const KSFILTER_DESCRIPTOR* descriptor, PCWSTR refString, ULONG flags,
                               PFNKSFILTERFACTORYPOWER sleepCallback, PFNKSFILTERFACTORYPOWER wakeCallback,
                               PKSFILTERFACTORY* result) {
  if (result) *result = nullptr;
  // Validity comes first because DescriptorSupported dereferences the pin array with the stride
  // DescriptorValid vouched for.
  if (!DescriptorValid(descriptor)) return STATUS_INVALID_PARAMETER;
  if (!DescriptorSupported(descriptor)) return STATUS_NOT_SUPPORTED;
  auto* factory = PoolNew<FilterFactory>(kTagFactory, device, descriptor, flags, sleepCallback, wakeCallback);
  if (!factory) return STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS status = factory->SetReferenceString(refString);
  if (NT_SUCCESS(status)) {
    UNICODE_STRING name = factory->refString_;
    // The new factory is not linked yet, so it is compared only with existing siblings; those
    // whose create item was freed take no opens and are ignored. The comparison is
    // case-insensitive, like NameMatches.
    for (KsObject* other = device->FirstChild(); other; other = other->NextSibling()) {
      auto* sibling = static_cast<FilterFactory*>(other);
      if (!sibling->createItemFreed_ && RtlEqualUnicodeString(&sibling->refString_, &name, TRUE)) {
        status = STATUS_OBJECT_NAME_COLLISION;
      }
    }
  }
  if (NT_SUCCESS(status)) status = factory->RegisterInterfaces();
  if (!NT_SUCCESS(status)) {
    // PoolDelete runs the destructor, which frees the reference string and any links registered
    // before the failure.
    PoolDelete(factory, kTagFactory);
    return status;
  }
  // Linked only after every step that can fail, so a failed create never appears among the
  // device's children.
  factory->LinkToParent();
  // wanted_ starts true, so a factory created on a running device comes on at once; otherwise
  // DeviceStateChanged enables it at start. A failure here is not reported to the caller.
  if (device->Public()->Started) factory->ApplyInterfaceState(true);
  if (result) *result = &factory->pub_;
  return STATUS_SUCCESS;
}

void FilterFactory::Destroy(FilterFactory* factory) {
  // Interfaces go off before the bag and the object are freed.
  if (factory->on_) factory->ApplyInterfaceState(false);
  factory->Bag().FreeAll();
  PoolDelete(factory, kTagFactory);
}

NTSTATUS FilterFactory::SetReferenceString(PCWSTR refString) {
  UNICODE_STRING source{};
  UNICODE_STRING fromGuid{};
  if (refString) {
    RtlInitUnicodeString(&source, refString);
  } else if (pub_.FilterDescriptor->ReferenceGuid) {
    NTSTATUS status = RtlStringFromGUID(*pub_.FilterDescriptor->ReferenceGuid, &fromGuid);
    if (!NT_SUCCESS(status)) return status;
    source = fromGuid;
  }
  // A five-character reference string has Length 10, so 12 bytes are allocated and the terminator
  // goes at index 5. With neither a string nor a GUID, refString_ stays empty and interfaces
  // register without one.
  if (source.Length) {
    refString_.Buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(NonPagedPoolNx, source.Length + sizeof(WCHAR), kTagName));
    if (refString_.Buffer) {
      std::memcpy(refString_.Buffer, source.Buffer, source.Length);
      refString_.Buffer[source.Length / sizeof(WCHAR)] = 0;
      refString_.Length = source.Length;
      refString_.MaximumLength = source.Length + sizeof(WCHAR);
    }
  }
  // The GUID text is freed on every path; failure is reported only when there was text to copy and
  // its copy could not be allocated.
  if (fromGuid.Buffer) RtlFreeUnicodeString(&fromGuid);
  return source.Length && !refString_.Buffer ? STATUS_INSUFFICIENT_RESOURCES : STATUS_SUCCESS;
}

NTSTATUS FilterFactory::RegisterInterfaces() {
  ULONG count = pub_.FilterDescriptor->CategoriesCount;
  if (!count) return STATUS_SUCCESS;
  links_ = static_cast<UNICODE_STRING*>(ExAllocatePoolWithTag(NonPagedPoolNx, count * sizeof(UNICODE_STRING), kTagName));
  if (!links_) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(links_, 0, count * sizeof(UNICODE_STRING));
  PDEVICE_OBJECT physicalDevice = device_->Public()->PhysicalDeviceObject;
  // linkCount_ advances only after a registration succeeds, so on failure it counts exactly the
  // links the destructor must free.
  for (; linkCount_ < count; ++linkCount_) {
    NTSTATUS status = IoRegisterDeviceInterface(physicalDevice, &pub_.FilterDescriptor->Categories[linkCount_],
                                                refString_.Length ? &refString_ : nullptr, &links_[linkCount_]);
    if (!NT_SUCCESS(status)) return status;
  }
  return STATUS_SUCCESS;
}

NTSTATUS FilterFactory::ApplyInterfaceState(bool on) {
  NTSTATUS result = STATUS_SUCCESS;
  // Every link is attempted even after a failure; the first failure is returned, and on_ changes
  // only when all succeeded, so a later call retries.
  for (ULONG i = 0; i < linkCount_; ++i) {
    NTSTATUS status = SetInterfaceState(&links_[i], on);
    if (!NT_SUCCESS(status) && NT_SUCCESS(result)) result = status;
  }
  if (NT_SUCCESS(result)) on_ = on;
  return result;
}

NTSTATUS FilterFactory::SetDeviceClassesState(bool enable) {
  // Enabling is refused once FreeCreateItem ran. The wish is recorded even when the state already
  // matches, so a later device start follows it.
  if (enable && createItemFreed_) return STATUS_INVALID_DEVICE_STATE;
  wanted_ = enable;
  return on_ == enable ? STATUS_SUCCESS : ApplyInterfaceState(enable);
}

void FilterFactory::DeviceStateChanged(bool started) {
  // On start the interfaces come on only if the driver has not disabled them; on stop they go off,
  // but wanted_ is kept for the next start.
  if (started && wanted_ && !on_ && !createItemFreed_) ApplyInterfaceState(true);
  if (!started && on_) ApplyInterfaceState(false);
}

void FilterFactory::PowerChanged(DEVICE_POWER_STATE state) {
  // Every state but D0 counts as asleep, and a callback fires only on a change: D0 to D3 calls the
  // sleep callback, a following D3 to D2 calls nothing, and D2 to D0 calls the wake callback.
  bool sleep = state != PowerDeviceD0;
  if (sleep == asleep_) return;
  asleep_ = sleep;
  PFNKSFILTERFACTORYPOWER callback = sleep ? sleepCallback_ : wakeCallback_;
  if (callback) callback(&pub_, state);
}

void FilterFactory::FreeCreateItem() {
  // Set before the interfaces go off, so SetDeviceClassesState and DeviceStateChanged can no
  // longer turn them back on.
  createItemFreed_ = true;
  if (on_) ApplyInterfaceState(false);
}

bool FilterFactory::NameMatches(const UNICODE_STRING& fileName) const {
  UNICODE_STRING name = fileName;
  // One leading backslash is dropped, so "\Name" is compared as "Name" with the reference string,
  // case-insensitively.
  if (name.Length >= sizeof(WCHAR) && name.Buffer[0] == u'\\') {
    name.Buffer += 1;
    name.Length -= sizeof(WCHAR);
    name.MaximumLength = name.Length;
  }
  return RtlEqualUnicodeString(&name, &refString_, TRUE);
}

NTSTATUS FilterFactory::OpenFilter(PIRP irp) { return Filter::Open(this, irp); }

}  // namespace ks
