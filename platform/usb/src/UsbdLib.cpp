/*
 * Finds descriptors in a USB configuration descriptor buffer and builds a select-configuration URB
 * from chosen interfaces. USBD_ParseDescriptors steps from a start position by each descriptor's
 * bLength and stops at the first truncated or malformed one. USBD_ParseConfigurationDescriptorEx
 * calls it repeatedly to find interface descriptors that pass its filters.
 * USBD_CreateConfigurationRequestEx sizes the URB from the interface list, allocates it zeroed,
 * packs one interface record per entry and points each entry at its record.
 */
#include <usbdlib.h>

#include <cstring>

#include <km/Pool.h>

namespace {

// The descriptor at `p` when it lies wholly before `end` and has a usable length, else null. A bLength of 0
// would never advance a walk and 1 cannot hold the header, so both end it.
const USB_COMMON_DESCRIPTOR* DescriptorAt(const UCHAR* p, const UCHAR* end) {
  if (end - p < static_cast<ptrdiff_t>(sizeof(USB_COMMON_DESCRIPTOR))) return nullptr;
  auto* descriptor = reinterpret_cast<const USB_COMMON_DESCRIPTOR*>(p);
  if (descriptor->bLength < sizeof(USB_COMMON_DESCRIPTOR) || descriptor->bLength > end - p) return nullptr;
  return descriptor;
}

// A wanted value of -1 matches anything. Since value is 0 to 255, any other wanted value outside
// that range never matches.
bool Matches(LONG wanted, UCHAR value) { return wanted == -1 || wanted == value; }

// Pool tag "USBD"; the caller frees the request with ExFreePool.
constexpr ULONG kRequestTag = 0x44425355;

PVOID AllocateRequest(SIZE_T size) {
  PVOID block = ExAllocatePoolWithTag(NonPagedPoolNx, size, kRequestTag);
  // Zeroing leaves every field the builder does not set, such as handles, at 0.
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

}  // namespace

PUSB_COMMON_DESCRIPTOR USBD_ParseDescriptors(PVOID DescriptorBuffer, ULONG TotalLength, PVOID StartPosition,
                                             LONG DescriptorType) {
  if (DescriptorBuffer == nullptr || StartPosition == nullptr) return nullptr;
  auto* begin = static_cast<const UCHAR*>(DescriptorBuffer);
  auto* end = begin + TotalLength;
  auto* p = static_cast<const UCHAR*>(StartPosition);
  // A start exactly at the end gives null, as does one outside the buffer.
  if (p < begin || p >= end) return nullptr;
  // The descriptor at the start position is itself tested. DescriptorAt guarantees a step of at
  // least the header size, so the walk always ends.
  for (const USB_COMMON_DESCRIPTOR* d; (d = DescriptorAt(p, end)) != nullptr; p += d->bLength) {
    if (d->bDescriptorType == DescriptorType) return const_cast<PUSB_COMMON_DESCRIPTOR>(d);
  }
  return nullptr;
}

PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                                              PVOID StartPosition, LONG InterfaceNumber,
                                                              LONG AlternateSetting, LONG InterfaceClass,
                                                              LONG InterfaceSubClass, LONG InterfaceProtocol) {
  if (ConfigurationDescriptor == nullptr) return nullptr;
  // The walk is bounded by the configuration's own wTotalLength; a null start ends the search
  // through USBD_ParseDescriptors.
  const ULONG total = ConfigurationDescriptor->wTotalLength;
  auto* p = static_cast<UCHAR*>(StartPosition);
  for (;;) {
    PUSB_COMMON_DESCRIPTOR d =
        USBD_ParseDescriptors(ConfigurationDescriptor, total, p, USB_INTERFACE_DESCRIPTOR_TYPE);
    if (d == nullptr) return nullptr;
    // The position moves past the found descriptor before it is checked, so a short or
    // non-matching one is not found again on the next round.
    p = reinterpret_cast<UCHAR*>(d) + d->bLength;
    if (d->bLength < sizeof(USB_INTERFACE_DESCRIPTOR)) continue;
    auto* found = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(d);
    if (Matches(InterfaceNumber, found->bInterfaceNumber) &&
        Matches(AlternateSetting, found->bAlternateSetting) &&
        Matches(InterfaceClass, found->bInterfaceClass) &&
        Matches(InterfaceSubClass, found->bInterfaceSubClass) &&
        Matches(InterfaceProtocol, found->bInterfaceProtocol)) {
      return found;
    }
  }
}

PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                       PUSBD_INTERFACE_LIST_ENTRY InterfaceList) {
  if (ConfigurationDescriptor == nullptr || InterfaceList == nullptr) return nullptr;
  constexpr SIZE_T kFixedPart = offsetof(struct _URB_SELECT_CONFIGURATION, Interface);
  SIZE_T size = kFixedPart;
  SIZE_T count = 0;
  // The list ends at the first entry whose InterfaceDescriptor is null. Invalid entries return
  // before anything is allocated, so no entry's Interface is changed.
  for (PUSBD_INTERFACE_LIST_ENTRY entry = InterfaceList; entry->InterfaceDescriptor != nullptr; ++entry, ++count) {
    const USB_INTERFACE_DESCRIPTOR* descriptor = entry->InterfaceDescriptor;
    if (descriptor->bLength < sizeof(USB_INTERFACE_DESCRIPTOR) ||
        descriptor->bDescriptorType != USB_INTERFACE_DESCRIPTOR_TYPE) {
      return nullptr;
    }
    size += GET_USBD_INTERFACE_SIZE(descriptor->bNumEndpoints);
  }
  // The header's Length is 16 bits wide.
  if (count == 0 || size > MAXUSHORT) return nullptr;

  // Never smaller than the declared record, so its fields can be read through the URB union.
  SIZE_T allocation = size < sizeof(struct _URB_SELECT_CONFIGURATION) ? sizeof(struct _URB_SELECT_CONFIGURATION) : size;
  auto* urb = static_cast<PURB>(AllocateRequest(allocation));
  if (urb == nullptr) return nullptr;
  // Length records the packed size, not the possibly larger allocation.
  urb->UrbHeader.Length = static_cast<USHORT>(size);
  urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
  urb->UrbSelectConfiguration.ConfigurationDescriptor = ConfigurationDescriptor;

  // Records follow the fixed part back to back, in list order; for example, with two interfaces
  // the second starts one record size after the first.
  auto* cursor = reinterpret_cast<UCHAR*>(urb) + kFixedPart;
  for (SIZE_T i = 0; i < count; ++i) {
    const USB_INTERFACE_DESCRIPTOR* descriptor = InterfaceList[i].InterfaceDescriptor;
    auto* info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(cursor);
    const SIZE_T length = GET_USBD_INTERFACE_SIZE(descriptor->bNumEndpoints);
    info->Length = static_cast<USHORT>(length);
    info->InterfaceNumber = descriptor->bInterfaceNumber;
    info->AlternateSetting = descriptor->bAlternateSetting;
    info->NumberOfPipes = descriptor->bNumEndpoints;
    for (ULONG pipe = 0; pipe < info->NumberOfPipes; ++pipe) {
      info->Pipes[pipe].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
    }
    // Each entry now points into the URB, so it stays usable only while the URB is allocated.
    InterfaceList[i].Interface = info;
    cursor += length;
  }
  return urb;
}
