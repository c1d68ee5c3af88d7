/*
 * Reads a USB configuration descriptor held in memory: it steps from one descriptor to the next
 * with bounds checks, finds an interface setting, and works out the stream format of one endpoint
 * of an audio- or MIDI-streaming setting. Every step goes through At, which refuses a descriptor
 * that starts outside [begin_, end_), is shorter than the common header or runs past end_, so a
 * walk ends with nullptr instead of reading past the buffer. ParseStreamFormat starts at a setting
 * found by FindSetting and reads that setting's class-specific descriptors up to the endpoint it
 * counts to, filling UsbStreamFormat.
 */
#include "UsbDescriptorWalk.h"

#include <string.h>

#include <usbaudio.h>

namespace {

constexpr ULONG kAudioClass = USB_DEVICE_CLASS_AUDIO;
constexpr ULONG kVendorClass = USB_DEVICE_CLASS_VENDOR_SPECIFIC;

// Field offsets of the descriptors read here.
constexpr ULONG kInterfaceClassOffset = 5;
constexpr ULONG kInterfaceSubClassOffset = 6;
constexpr ULONG kEndpointAddressOffset = 2;
constexpr ULONG kEndpointAttributesOffset = 3;
constexpr ULONG kSubtypeOffset = 2;
// Audio Class 2.0: the AS_GENERAL descriptor is 16 bytes with bNrChannels at 10; FORMAT_TYPE_I is 6 bytes
// with bFormatType at 3 and bSubslotSize at 4.
constexpr ULONG kUac2GeneralLength = sizeof(UAC2_AS_GENERAL_DESCRIPTOR);
constexpr ULONG kUac2GeneralChannelsOffset = offsetof(UAC2_AS_GENERAL_DESCRIPTOR, bNrChannels);
constexpr ULONG kUac2FormatLength = sizeof(UAC2_FORMAT_TYPE_I_DESCRIPTOR);
constexpr ULONG kFormatTypeOffset = 3;
constexpr ULONG kUac2SubslotOffset = offsetof(UAC2_FORMAT_TYPE_I_DESCRIPTOR, bSubslotSize);
constexpr ULONG kUac2BitResolutionOffset = offsetof(UAC2_FORMAT_TYPE_I_DESCRIPTOR, bBitResolution);
// Audio Class 1.0 FORMAT_TYPE: bNrChannels at 4 and bSubframeSize at 5.
constexpr ULONG kUac1ChannelsOffset = offsetof(UAC1_FORMAT_TYPE_I_DESCRIPTOR, bNrChannels);
constexpr ULONG kUac1SubframeOffset = offsetof(UAC1_FORMAT_TYPE_I_DESCRIPTOR, bSubframeSize);
constexpr ULONG kUac1FormatMinLength = kUac1SubframeOffset + 1;
constexpr ULONG kUac1BitResolutionOffset = offsetof(UAC1_FORMAT_TYPE_I_DESCRIPTOR, bBitResolution);
// Audio Class 1.0 format types whose descriptor carries channels and subframe size: I, III and 15 (the
// vendor-defined form some devices use for raw data).
constexpr UCHAR kUac1FormatTypes[] = {UAC_FORMAT_TYPE_I, UAC_FORMAT_TYPE_III, 15};

constexpr UCHAR kFeedbackAttributes = USB_ENDPOINT_TYPE_ISOCHRONOUS | USB_ENDPOINT_USAGE_FEEDBACK;
constexpr ULONG kEndpointIntervalOffset = offsetof(USB_ENDPOINT_DESCRIPTOR, bInterval);
// The transport sends one packet every frame (full speed) or microframe (high speed): an isochronous data
// endpoint serviced less often would get packets it never asked for.
constexpr UCHAR kStreamedInterval = 1;
constexpr ULONG kMaxSlotBytes = 4;

// Reads one byte with no bounds check of its own: each caller first makes sure bLength covers
// `offset`, and At has made sure that bLength lies inside the buffer.
UCHAR Field(const USB_COMMON_DESCRIPTOR* d, ULONG offset) { return reinterpret_cast<const UCHAR*>(d)[offset]; }

// Any type outside the three accepted ones yields FALSE, which the caller treats as a descriptor
// to skip, not as a damaged one.
BOOLEAN IsUac1FormatType(UCHAR type) {
  for (UCHAR known : kUac1FormatTypes) {
    if (known == type) return TRUE;
  }
  return FALSE;
}

// A sample slot the driver can move: 1 to 4 bytes. Refused before anything divides by it.
BOOLEAN SetSlotBytes(UsbStreamFormat* format, UCHAR bytes) {
  // Example: a size of 3 gives 3-byte slots and marks the format present; 0 or 5 returns FALSE,
  // which fails the whole setting in ParseStreamFormat.
  if (bytes == 0 || bytes > kMaxSlotBytes) return FALSE;
  format->bytesPerSlot = bytes;
  format->hasFormat = 1;
  return TRUE;
}

// One class-specific interface descriptor of an audio-streaming setting, in the window before the wanted
// endpoint. FALSE for a damaged one.
BOOLEAN ReadStreamingDescriptor(const USB_COMMON_DESCRIPTOR* d, UsbStreamFormat* format) {
  const ULONG length = d->bLength;
  switch (Field(d, kSubtypeOffset)) {
    case UAC_AS_GENERAL:
      // An AS_GENERAL of any other length leaves channels untouched; the Audio Class 1.0 format
      // descriptor supplies them instead.
      if (length == kUac2GeneralLength) format->channels = Field(d, kUac2GeneralChannelsOffset);
      return TRUE;
    case UAC_AS_FORMAT_TYPE:
      // Without bFormatType the descriptor cannot be classified, so it counts as damaged.
      if (length <= kFormatTypeOffset) return FALSE;
      // The length alone picks the class: a 6-byte descriptor is read as Audio Class 2.0 and any
      // other length as 1.0, where 4 or 5 bytes of a known type fail the minimum-length check
      // below.
      if (length == kUac2FormatLength) {
        // Other 2.0 format types are skipped, leaving no format recorded.
        if (Field(d, kFormatTypeOffset) != UAC_FORMAT_TYPE_I) return TRUE;
        format->bitResolution = Field(d, kUac2BitResolutionOffset);
        return SetSlotBytes(format, Field(d, kUac2SubslotOffset));
      }
      if (!IsUac1FormatType(Field(d, kFormatTypeOffset))) return TRUE;
      if (length < kUac1FormatMinLength) return FALSE;
      format->channels = Field(d, kUac1ChannelsOffset);
      format->audioClass1 = 1;
      if (length > kUac1BitResolutionOffset) format->bitResolution = Field(d, kUac1BitResolutionOffset);
      return SetSlotBytes(format, Field(d, kUac1SubframeOffset));
    default:
      return TRUE;
  }
}

}  // namespace

UsbDescriptorWalk::UsbDescriptorWalk(const void* configuration, ULONG length)
    : begin_(static_cast<const UCHAR*>(configuration)), end_(begin_ == nullptr ? nullptr : begin_ + length) {}

const USB_CONFIGURATION_DESCRIPTOR* UsbDescriptorWalk::Configuration() const {
  if (begin_ == nullptr || static_cast<ULONG>(end_ - begin_) < sizeof(USB_CONFIGURATION_DESCRIPTOR)) return nullptr;
  auto* header = reinterpret_cast<const USB_CONFIGURATION_DESCRIPTOR*>(begin_);
  // The header must be a configuration descriptor whose bLength at least covers the fixed fields.
  if (header->bLength < sizeof(USB_CONFIGURATION_DESCRIPTOR) ||
      header->bDescriptorType != USB_CONFIGURATION_DESCRIPTOR_TYPE) {
    return nullptr;
  }
  return header;
}

BOOLEAN UsbDescriptorWalk::IsWellFormed() const {
  const USB_CONFIGURATION_DESCRIPTOR* header = Configuration();
  // The buffer must be exactly wTotalLength bytes, and the descriptors, the header included, must
  // tile it. Example: a 9-byte header plus a 9-byte interface pass with wTotalLength 18, but a
  // last descriptor claiming 10 bytes is refused by At.
  if (header == nullptr || header->wTotalLength != static_cast<ULONG>(end_ - begin_)) return FALSE;
  const UCHAR* p = begin_;
  while (p != end_) {
    const USB_COMMON_DESCRIPTOR* d = At(p);
    if (d == nullptr) return FALSE;
    p += d->bLength;
  }
  return TRUE;
}

const USB_COMMON_DESCRIPTOR* UsbDescriptorWalk::At(const UCHAR* p) const {
  if (p < begin_ || p >= end_ || end_ - p < static_cast<ptrdiff_t>(sizeof(USB_COMMON_DESCRIPTOR))) return nullptr;
  auto* d = reinterpret_cast<const USB_COMMON_DESCRIPTOR*>(p);
  // A bLength below 2 would let a walk stand still, and one past end_ would read outside the
  // buffer; both end the walk.
  if (d->bLength < sizeof(USB_COMMON_DESCRIPTOR) || d->bLength > end_ - p) return nullptr;
  return d;
}

const USB_COMMON_DESCRIPTOR* UsbDescriptorWalk::Next(const USB_COMMON_DESCRIPTOR* current) const {
  if (current == nullptr) {
    const USB_CONFIGURATION_DESCRIPTOR* header = Configuration();
    // The first step uses the header's own bLength, not sizeof, so any extra header bytes are
    // stepped over.
    return header == nullptr ? nullptr : At(begin_ + header->bLength);
  }
  auto* p = reinterpret_cast<const UCHAR*>(current);
  // A pointer outside the buffer yields nullptr here rather than a step by a bLength that was
  // never checked.
  if (At(p) == nullptr) return nullptr;
  return At(p + current->bLength);
}

const USB_INTERFACE_DESCRIPTOR* UsbDescriptorWalk::FindSetting(ULONG number, ULONG alternate, LONG subClass) const {
  for (const USB_COMMON_DESCRIPTOR* d = Next(nullptr); d != nullptr; d = Next(d)) {
    // Interface descriptors too short for the compared fields are passed over; they do not end the
    // search.
    if (d->bDescriptorType != USB_INTERFACE_DESCRIPTOR_TYPE || d->bLength < sizeof(USB_INTERFACE_DESCRIPTOR)) {
      continue;
    }
    auto* setting = reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(d);
    if (setting->bInterfaceNumber == number && setting->bAlternateSetting == alternate &&
        (subClass == -1 || setting->bInterfaceSubClass == subClass)) {
      return setting;
    }
  }
  return nullptr;
}

NTSTATUS UsbDescriptorWalk::ParseStreamFormat(const USB_INTERFACE_DESCRIPTOR* setting, ULONG endpointIndex,
                                              UsbStreamFormat* format) const {
  // The format starts zeroed, so hasFormat, isMidiStreaming and the other flags stay 0 unless a
  // descriptor sets them.
  memset(format, 0, sizeof *format);
  auto* first = reinterpret_cast<const USB_COMMON_DESCRIPTOR*>(setting);
  if (At(reinterpret_cast<const UCHAR*>(first)) == nullptr) return STATUS_UNSUCCESSFUL;

  ULONG endpoints = 0;
  ULONG subClass = 0;
  // Reaching the buffer's end before the wanted endpoint leaves the loop and fails.
  for (const USB_COMMON_DESCRIPTOR* d = first; d != nullptr; d = Next(d)) {
    switch (d->bDescriptorType) {
      case USB_INTERFACE_DESCRIPTOR_TYPE: {
        // The next setting begins: the wanted endpoint is not in this one.
        if (d != first || d->bLength < sizeof(USB_INTERFACE_DESCRIPTOR)) return STATUS_UNSUCCESSFUL;
        const ULONG interfaceClass = Field(d, kInterfaceClassOffset);
        // Only Audio Class and vendor-specific interfaces are parsed; any other class fails the
        // setting.
        if (interfaceClass != kAudioClass && interfaceClass != kVendorClass) return STATUS_UNSUCCESSFUL;
        subClass = Field(d, kInterfaceSubClassOffset);
        if (subClass == USB_AUDIO_SUBCLASS_MIDISTREAMING) format->isMidiStreaming = 1;
        break;
      }
      case USB_ENDPOINT_DESCRIPTOR_TYPE: {
        if (d->bLength < sizeof(USB_ENDPOINT_DESCRIPTOR)) return STATUS_UNSUCCESSFUL;
        const UCHAR address = Field(d, kEndpointAddressOffset);
        const UCHAR attributes = Field(d, kEndpointAttributesOffset);
        const BOOLEAN in = USB_ENDPOINT_DIRECTION_IN(address) != 0;
        // The direction flags are rewritten for each endpoint passed, so on success they describe
        // the wanted one. Feedback means an IN endpoint whose attributes carry both the
        // isochronous and the feedback-usage bits.
        format->isInput = in;
        format->isOutput = !in;
        format->isFeedback = in && (attributes & kFeedbackAttributes) == kFeedbackAttributes;
        // endpointIndex counts the endpoint descriptors within the setting from 0.
        if (endpoints == endpointIndex) {
          // No format is offered on an endpoint the transport cannot pace.
          const bool isochronous = (attributes & USB_ENDPOINT_TYPE_MASK) == USB_ENDPOINT_TYPE_ISOCHRONOUS;
          // Example: a data endpoint with bInterval 4 still returns STATUS_SUCCESS, but with
          // hasFormat 0 and interval 4, so the caller can tell why no format came. Feedback and
          // non-isochronous endpoints keep what was read.
          if (isochronous && !format->isFeedback && Field(d, kEndpointIntervalOffset) != kStreamedInterval) {
            format->hasFormat = 0;
            format->interval = Field(d, kEndpointIntervalOffset);
          }
          return STATUS_SUCCESS;
        }
        ++endpoints;
        break;
      }
      case USB_AUDIO_CS_INTERFACE:
        if (d->bLength <= kSubtypeOffset) return STATUS_UNSUCCESSFUL;
        // MIDI-streaming class descriptors are passed over. Audio-streaming ones feed the format
        // only between the previous endpoint and the wanted one.
        if (subClass == USB_AUDIO_SUBCLASS_MIDISTREAMING) break;
        if (subClass != USB_AUDIO_SUBCLASS_AUDIOSTREAMING) return STATUS_UNSUCCESSFUL;
        if (endpoints == endpointIndex && !ReadStreamingDescriptor(d, format)) return STATUS_UNSUCCESSFUL;
        break;
      case USB_AUDIO_CS_ENDPOINT:
        // Class-specific endpoint descriptors are accepted but not read.
        break;
      default:
        // Any other descriptor type inside the setting fails the parse.
        return STATUS_UNSUCCESSFUL;
    }
  }
  return STATUS_UNSUCCESSFUL;
}
