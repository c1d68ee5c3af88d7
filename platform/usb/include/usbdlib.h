// Helpers of the USB driver interface library: descriptor walks and the configuration request.
//
// Walks are bounded by the configuration's wTotalLength (the caller holds that many bytes) and stop at a
// descriptor whose bLength is below 2 or that would cross the end, so damaged descriptors from a device
// never lead outside the buffer.
#pragma once

#include <usb.h>

typedef struct _USBD_INTERFACE_LIST_ENTRY {
  PUSB_INTERFACE_DESCRIPTOR InterfaceDescriptor;
  PUSBD_INTERFACE_INFORMATION Interface;
} USBD_INTERFACE_LIST_ENTRY, *PUSBD_INTERFACE_LIST_ENTRY;

// The first descriptor of DescriptorType at or after StartPosition inside the TotalLength bytes of
// DescriptorBuffer; null when there is none or StartPosition lies outside.
PUSB_COMMON_DESCRIPTOR USBD_ParseDescriptors(PVOID DescriptorBuffer, ULONG TotalLength, PVOID StartPosition,
                                             LONG DescriptorType);

// The first interface descriptor at or after StartPosition that matches every criterion not given as -1.
PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                                              PVOID StartPosition, LONG InterfaceNumber,
                                                              LONG AlternateSetting, LONG InterfaceClass,
                                                              LONG InterfaceSubClass, LONG InterfaceProtocol);

// Builds a URB_FUNCTION_SELECT_CONFIGURATION request for the interfaces of InterfaceList (ended by an entry
// with a null InterfaceDescriptor): one USBD_INTERFACE_INFORMATION per entry with room for its endpoints,
// every pipe's MaximumTransferSize USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE. Each entry's Interface is pointed at
// its record inside the URB, where the bus writes the results. The URB comes from non-paged pool (tag
// "USBD"); the caller frees it with ExFreePool. Null when memory
// runs out, the list is empty or an entry is not an interface descriptor.
PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                       PUSBD_INTERFACE_LIST_ENTRY InterfaceList);
