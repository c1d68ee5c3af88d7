// Bounded reading of one configuration descriptor as the device sent it. Descriptors are outside input:
// every walk is bounded by the bytes held, steps only over descriptors with bLength >= 2 that lie wholly
// inside, and reads a field only when the descriptor's own bLength covers it.
//
// Any IRQL; no allocation.
#pragma once

#include <ntstatus.h>
#include <usbspec.h>

#include "UsbStreamFormat.h"

class UsbDescriptorWalk {
 public:
  // `length` bytes of a configuration descriptor (its 9-byte header first).
  UsbDescriptorWalk(const void* configuration, ULONG length);

  // The header, or null when fewer than 9 bytes are held or it is not a configuration descriptor.
  const USB_CONFIGURATION_DESCRIPTOR* Configuration() const;
  // The whole configuration is usable: a valid header whose wTotalLength is exactly the bytes held, and a
  // chain of descriptors that ends exactly there.
  BOOLEAN IsWellFormed() const;

  // The descriptor after `current` (after the header for null); null at the end or at a damaged one.
  const USB_COMMON_DESCRIPTOR* Next(const USB_COMMON_DESCRIPTOR* current) const;

  // The interface setting (number, alternate); with `subClass` not -1 only one of that subclass.
  const USB_INTERFACE_DESCRIPTOR* FindSetting(ULONG number, ULONG alternate, LONG subClass) const;

  // Reads the format of the `endpointIndex`th endpoint (from 0) of `setting`, an interface descriptor
  // inside this configuration, into `format` (cleared first): its direction and feedback use, and from the
  // class-specific descriptors between the previous endpoint and it the channels and bytes per sample
  // slot, in the Audio Class 1.0 or 2.0 form. STATUS_UNSUCCESSFUL, with what was read so far, when the
  // setting has no such endpoint or holds a descriptor that is damaged, foreign or declares a sample slot
  // outside 1 to 4 bytes.
  NTSTATUS ParseStreamFormat(const USB_INTERFACE_DESCRIPTOR* setting, ULONG endpointIndex,
                             UsbStreamFormat* format) const;

 private:
  const USB_COMMON_DESCRIPTOR* At(const UCHAR* p) const;

  const UCHAR* begin_;
  const UCHAR* end_;
};
