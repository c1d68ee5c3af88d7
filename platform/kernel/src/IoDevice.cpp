/*
 * Creates and deletes device objects and links them into device stacks. Each device is a single
 * object-manager body: the DEVICE_OBJECT, right after it the I/O manager's _DEVOBJ_EXTENSION, then
 * the driver's extension at an aligned offset. StackLock guards both a driver's device list and
 * the stack links. Attaching takes a reference on the lower device that detaching drops, while
 * IoDeleteDevice drops the creation reference. A deleted device's memory therefore stays valid
 * while something is still attached above it.
 */
#include <km/IoDevice.h>
#include <km/Verifier.h>

#include <sim/Object.h>

#include "IoInternal.h"

namespace kernel {
namespace {

// Rounds up to the next multiple of the object body alignment. With an alignment of 16, 200
// becomes 208, while 208 stays 208.
constexpr size_t RoundUp(size_t size) {
  return (size + sim::kObjectBodyAlignment - 1) / sim::kObjectBodyAlignment * sim::kObjectBodyAlignment;
}

// A device's body: the device object, the I/O manager's record, then the driver's extension.
constexpr size_t kExtensionOffset = RoundUp(sizeof(DEVICE_OBJECT) + sizeof(_DEVOBJ_EXTENSION));

}  // namespace

// Allocated once and never freed, so it is never destroyed while another thread may still lock it
// at process end.
std::mutex& StackLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// Follows AttachedDevice upward; a device with nothing attached is its own top.
PDEVICE_OBJECT TopOfStackLocked(PDEVICE_OBJECT device) {
  while (device->AttachedDevice != nullptr) device = device->AttachedDevice;
  return device;
}

// The answer may be stale as soon as the lock is released.
PDEVICE_OBJECT TopOfStack(PDEVICE_OBJECT device) {
  std::lock_guard lock(StackLock());
  return TopOfStackLocked(device);
}

}  // namespace kernel

using kernel::IoExtensionOf;
using kernel::StackLock;
using kernel::VerifierFailure;

NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING DeviceName,
                        ULONG DeviceType, ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                        PDEVICE_OBJECT* DeviceObject) {
  kernel::VerifyIrqlAtMost("IoCreateDevice", PASSIVE_LEVEL);
  // One allocation holds the device object, its record and DeviceExtensionSize bytes starting at
  // kExtensionOffset.
  void* body = sim::CreateObject(&kernel::DeviceObjectType, kernel::kExtensionOffset + DeviceExtensionSize, nullptr);
  auto* device = static_cast<PDEVICE_OBJECT>(body);
  // The record sits directly after the device object, inside the space that kExtensionOffset
  // rounds up.
  auto* extension = reinterpret_cast<_DEVOBJ_EXTENSION*>(device + 1);
  extension->DeviceObject = device;
  extension->PowerState = PowerDeviceD0;
  device->Type = IO_TYPE_DEVICE;
  // Size counts the driver's extension but not the I/O manager's record or the padding.
  device->Size = static_cast<USHORT>(sizeof(DEVICE_OBJECT) + DeviceExtensionSize);
  device->DriverObject = DriverObject;
  device->DeviceType = DeviceType;
  device->Characteristics = DeviceCharacteristics;
  device->Flags = DO_DEVICE_INITIALIZING | (Exclusive ? DO_EXCLUSIVE : 0);
  // Alone, a device needs one stack location; IoAttachDeviceToDeviceStack raises this for devices
  // above.
  device->StackSize = 1;
  device->DeviceObjectExtension = extension;
  device->DeviceExtension = DeviceExtensionSize != 0 ? static_cast<char*>(body) + kernel::kExtensionOffset : nullptr;
  {
    std::lock_guard lock(StackLock());
    // Pushed at the head, so a driver's list runs from newest to oldest.
    device->NextDevice = DriverObject->DeviceObject;
    DriverObject->DeviceObject = device;
  }
  *DeviceObject = device;
  return STATUS_SUCCESS;
}

VOID IoDeleteDevice(PDEVICE_OBJECT DeviceObject) {
  kernel::VerifyIrqlAtMost("IoDeleteDevice", PASSIVE_LEVEL);
  _DEVOBJ_EXTENSION* extension = IoExtensionOf(DeviceObject);
  {
    std::lock_guard lock(StackLock());
    // A second delete is reported and ignored, so the reference is not dropped twice.
    if (extension->Deleted) {
      VerifierFailure("IoDeleteDevice", "device %p is already deleted", static_cast<void*>(DeviceObject));
      return;
    }
    // Deleting a still-attached device is reported, but the deletion goes ahead.
    if (extension->AttachedTo != nullptr) {
      VerifierFailure("IoDeleteDevice", "device %p is still attached to device %p; IoDetachDevice first",
                      static_cast<void*>(DeviceObject), static_cast<void*>(extension->AttachedTo));
    }
    extension->Deleted = true;
    // Walks the link pointers so the head and inner entries unlink the same way; a device not
    // found in the list leaves it unchanged.
    PDEVICE_OBJECT* link = &DeviceObject->DriverObject->DeviceObject;
    while (*link != nullptr && *link != DeviceObject) link = &(*link)->NextDevice;
    if (*link == DeviceObject) *link = DeviceObject->NextDevice;
    DeviceObject->NextDevice = nullptr;
  }
  // Drops the creation reference outside the lock; an attached device above still holds its own
  // reference.
  sim::DereferenceObject(DeviceObject);
}

PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice) {
  kernel::VerifyIrqlAtMost("IoAttachDeviceToDeviceStack", PASSIVE_LEVEL);
  std::lock_guard lock(StackLock());
  // The source goes on the current top, not on TargetDevice itself: if B is attached to A and A is
  // the target, the source goes onto B and B is returned.
  PDEVICE_OBJECT top = kernel::TopOfStackLocked(TargetDevice);
  // A deleted top takes no new attachment: null is returned and nothing changes.
  if (IoExtensionOf(top)->Deleted) return nullptr;
  if (IoExtensionOf(SourceDevice)->AttachedTo != nullptr) {
    VerifierFailure("IoAttachDeviceToDeviceStack", "device %p is already attached to device %p",
                    static_cast<void*>(SourceDevice), static_cast<void*>(IoExtensionOf(SourceDevice)->AttachedTo));
    return nullptr;
  }
  // The device above keeps the one below: a bus may delete its PDO before the driver above detaches.
  sim::ReferenceObject(top);
  top->AttachedDevice = SourceDevice;
  IoExtensionOf(SourceDevice)->AttachedTo = top;
  // One location more than the device below: a PDO with 1, a filter with 2, an FDO with 3.
  SourceDevice->StackSize = static_cast<CCHAR>(top->StackSize + 1);
  // The stack keeps the strictest (largest) alignment requirement found below.
  if (top->AlignmentRequirement > SourceDevice->AlignmentRequirement) {
    SourceDevice->AlignmentRequirement = top->AlignmentRequirement;
  }
  return top;
}

PDEVICE_OBJECT IoGetLowerDeviceObject(PDEVICE_OBJECT DeviceObject) {
  kernel::VerifyIrqlAtMost("IoGetLowerDeviceObject", PASSIVE_LEVEL);
  std::lock_guard lock(StackLock());
  // A device object the I/O manager did not create (a test's bare one) is attached to nothing.
  _DEVOBJ_EXTENSION* extension = IoExtensionOf(DeviceObject);
  PDEVICE_OBJECT lower = extension != nullptr ? extension->AttachedTo : nullptr;
  // The caller gets its own reference and must drop it with ObDereferenceObject.
  if (lower != nullptr) ObReferenceObject(lower);
  return lower;
}

// TargetDevice is the lower device: both links are cleared under the lock, then the reference
// taken at attach is dropped. If TargetDevice was already deleted, that may be its last reference.
VOID IoDetachDevice(PDEVICE_OBJECT TargetDevice) {
  kernel::VerifyIrqlAtMost("IoDetachDevice", PASSIVE_LEVEL);
  {
    std::lock_guard lock(StackLock());
    PDEVICE_OBJECT above = TargetDevice->AttachedDevice;
    if (above == nullptr) {
      VerifierFailure("IoDetachDevice", "nothing is attached to device %p", static_cast<void*>(TargetDevice));
      return;
    }
    IoExtensionOf(above)->AttachedTo = nullptr;
    TargetDevice->AttachedDevice = nullptr;
  }
  sim::DereferenceObject(TargetDevice);
}
