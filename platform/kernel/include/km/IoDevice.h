// Device objects and device stacks.
//
// A device stack is built bottom-up: the bus driver's physical device object (PDO) first, then each driver's
// AddDevice creates its device and attaches it on top with IoAttachDeviceToDeviceStack, keeping the device
// it landed on as its next-lower device. Requests enter at the top. Removal takes the stack down top-first:
// each driver detaches its device from the one below and deletes it.
//
// Device objects are objects of the machine (ObReferenceObject works on them); deleting one drops the
// creator's reference, and the memory (with the device extension) goes when open files no longer refer to
// it.
#pragma once

#include <km/DeviceObject.h>
#include <km/UnicodeString.h>

// Passive level. Makes a device of DriverObject with a zeroed extension of DeviceExtensionSize bytes
// (16-byte aligned), linked at the head of the driver's device list, with StackSize 1 and
// DO_DEVICE_INITIALIZING set (the driver clears it once its AddDevice is done). DeviceName may be null:
// devices of this machine are reached through device interfaces, not names. DO_EXCLUSIVE in the flags
// when Exclusive is TRUE: such a device takes one open at a time.
NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING DeviceName,
                        ULONG DeviceType, ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                        PDEVICE_OBJECT* DeviceObject);
// Passive level. The device must no longer be attached to a lower device (verifier). A device with one still
// attached above it (a PDO its bus deletes on removal) stays in memory until that one detaches.
VOID IoDeleteDevice(PDEVICE_OBJECT DeviceObject);

// Passive level. Attaches SourceDevice above the top of TargetDevice's stack and answers that top device
// (the source's next-lower device), or null when the target is being deleted. SourceDevice's StackSize
// becomes the top's plus one.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice);
// Detaches whatever is attached directly above TargetDevice (its AttachedDevice).
VOID IoDetachDevice(PDEVICE_OBJECT TargetDevice);
// Passive level. The device DeviceObject is attached to (the next one down its stack) with a reference the
// caller drops with ObDereferenceObject, or null when it is attached to nothing.
PDEVICE_OBJECT IoGetLowerDeviceObject(PDEVICE_OBJECT DeviceObject);
