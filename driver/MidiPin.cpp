/*
 * Helpers shared by the capture and render MIDI pins. They reach a pin's filter, factory and
 * device through its KS parents, build the pin's object in pool and hand its lifetime to the pin's
 * object bag, and keep each open pin counted and linked on its filter's capture or render list
 * until close. UnlinkPin leaves the list unchanged for a pin that was never linked, so
 * MidiPinClose works after a partial create. The rest give event header sizes, release cloned
 * frames and answer the shared format dispatch.
 */
#include "MidiPin.h"

#include <string.h>

#include <dmusicks.h>
#include <ksmedia.h>

#include "DeviceContext.h"
#include "MidiFilter.h"
#include "MidiHub.h"
#include "PoolTags.h"
#include "QueuedSpinLock.h"

// Only the SubFormat GUID decides the answer.
LONG MidiPinFormatOf(const KSDATAFORMAT* format) {
  if (format == nullptr) return -1;
  if (IsEqualGUID(format->SubFormat, KSDATAFORMAT_SUBTYPE_MIDI)) return MidiFormatMidi;
  if (IsEqualGUID(format->SubFormat, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC)) return MidiFormatDirectMusic;
  return -1;
}

// Walks pin, filter, then filter factory, whose Context holds the MidiFilterFactory; a missing
// link at any level gives -1.
LONG MidiPinPortIndex(PKSPIN pin, bool capture) {
  auto* filter = static_cast<PKSFILTER>(KsGetParent(pin));
  auto* factory = filter != nullptr ? static_cast<PKSFILTERFACTORY>(KsGetParent(filter)) : nullptr;
  auto* object = factory != nullptr ? static_cast<MidiFilterFactory*>(factory->Context) : nullptr;
  if (object == nullptr) return -1;
  return capture ? object->InputIndex() : object->OutputIndex();
}

DeviceContext* MidiPinDevice(PKSPIN pin) {
  DeviceContext* device = DeviceContext::FromDevice(KsGetDevice(pin));
  if (device == nullptr || !DeviceIsHardwareReady(device) || !device->IsStarted()) return nullptr;
  return device;
}

// Unlike MidiPinDevice this asks no readiness: any state comparing at or below DeviceStateStarted
// counts, so a pin may go on processing where MidiPinDevice would refuse to open a new one.
bool MidiPinDeviceStarted(PKSPIN pin) {
  DeviceContext* device = DeviceContext::FromDevice(KsGetDevice(pin));
  return device != nullptr && device->State() <= DeviceStateStarted;
}

FilterContext* MidiPinFilterContext(PKSPIN pin) {
  auto* filter = static_cast<PKSFILTER>(KsGetParent(pin));
  return filter != nullptr ? static_cast<FilterContext*>(filter->Context) : nullptr;
}

// The node is allocated before the lock is taken, so the lock covers only the push; false when
// pool runs out, leaving the list as it was.
bool LinkPin(FilterContext* filter, PinListNode** list, PKSPIN pin) {
  auto* node = static_cast<PinListNode*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(PinListNode), POOL_TAG_OBJECT));
  if (node == nullptr) return false;
  node->pin = pin;
  QueuedSpinLock lock(&filter->pinListLock);
  node->next = *list;
  *list = node;
  return true;
}

// The node is unlinked under the lock but freed after it is released; a pin not on the list leaves
// the list unchanged.
VOID UnlinkPin(FilterContext* filter, PinListNode** list, PKSPIN pin) {
  PinListNode* found = nullptr;
  {
    QueuedSpinLock lock(&filter->pinListLock);
    for (PinListNode** link = list; *link != nullptr; link = &(*link)->next) {
      if ((*link)->pin == pin) {
        found = *link;
        *link = found->next;
        break;
      }
    }
  }
  if (found != nullptr) ExFreePoolWithTag(found, POOL_TAG_OBJECT);
}

// Once KsAddItemToObjectBag succeeds the bag owns the object and frees it with `free`; before
// that, a failed add frees it here. Any connection format other than DirectMusic is built as plain
// MIDI.
NTSTATUS MidiPinCreate(PKSPIN pin, SIZE_T size, MIDI_PIN_CONSTRUCT* construct, PFNKSFREE free, bool capture,
                       PVOID* created) {
  *created = nullptr;
  DeviceContext* device = MidiPinDevice(pin);
  if (device == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, size, POOL_TAG_OBJECT);
  if (memory == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  const ULONG format =
      MidiPinFormatOf(pin->ConnectionFormat) == MidiFormatDirectMusic ? MidiFormatDirectMusic : MidiFormatMidi;
  PVOID object = construct(memory, pin, device, format);
  const NTSTATUS status = KsAddItemToObjectBag(pin->Bag, object, free);
  if (!NT_SUCCESS(status)) {
    free(object);
    return status;
  }
  pin->Context = object;
  FilterContext* filter = MidiPinFilterContext(pin);
  if (filter == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // Counted before it is linked; MidiPinClose unlinks first and then uncounts.
  InterlockedIncrement(&filter->openPins);
  LinkPin(filter, capture ? &filter->capturePins : &filter->renderPins, pin);
  *created = object;
  return STATUS_SUCCESS;
}

VOID MidiPinClose(PKSPIN pin, bool capture) {
  if (FilterContext* filter = MidiPinFilterContext(pin)) {
    UnlinkPin(filter, capture ? &filter->capturePins : &filter->renderPins, pin);
    InterlockedDecrement(&filter->openPins);
  }
}

ULONG MidiEventHeaderBytes(ULONG format) {
  return format == MidiFormatDirectMusic ? sizeof(DMUS_EVENTHEADER) : sizeof(KSMUSICFORMAT);
}

// Adding 7 and clearing the low three bits rounds up to a multiple of 8: a sum of 27 becomes 32, a
// sum of 32 stays 32.
ULONG DirectMusicEventBytes(ULONG count) { return (count + sizeof(DMUS_EVENTHEADER) + 7) & ~7u; }

VOID MidiPinDeleteClones(PKSPIN pin, DeviceContext* device, bool empty) {
  const bool started = device != nullptr && device->IsStarted();
  // Each pass deletes the first clone, so the loop ends when the pin has no clone left.
  while (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin)) {
    if (empty) clone->StreamHeader->DataUsed = 0;
    if (!started) KsStreamPointerSetStatusCode(clone, STATUS_DEVICE_NOT_CONNECTED);
    KsStreamPointerDelete(clone);
  }
}

ULONG MidiPinConfigurationSequence(DeviceContext* device) {
  MidiHub* hub = device->midiHub;
  return hub != nullptr ? hub->ConfigurationSequence() : 0;
}

// Only the new connection format is checked; the old format and the ranges are ignored.
NTSTATUS MidiPinSetDataFormat(PKSPIN pin, PKSDATAFORMAT, PKSMULTIPLE_ITEM, const KSDATARANGE*, const KSATTRIBUTE_LIST*) {
  return MidiPinFormatOf(pin->ConnectionFormat) >= 0 ? STATUS_SUCCESS : STATUS_NO_MATCH;
}

NTSTATUS MidiPinIntersect(PVOID, PIRP, PKSP_PIN, PKSDATARANGE range, PKSDATARANGE, ULONG bufferSize, PVOID data,
                          PULONG dataSize) {
  if (!IsEqualGUID(range->Specifier, KSDATAFORMAT_SPECIFIER_NONE) && !IsEqualGUID(range->MajorFormat, KSDATAFORMAT_TYPE_MUSIC)) {
    return STATUS_INVALID_PARAMETER;
  }
  *dataSize = sizeof(KSDATAFORMAT);
  if (bufferSize == 0) return STATUS_BUFFER_OVERFLOW;
  if (bufferSize < sizeof(KSDATAFORMAT)) return STATUS_BUFFER_TOO_SMALL;
  // The range's leading KSDATAFORMAT becomes the format, with FormatSize cut to that header alone.
  memcpy(data, range, sizeof(KSDATAFORMAT));
  static_cast<PKSDATAFORMAT>(data)->FormatSize = sizeof(KSDATAFORMAT);
  return STATUS_SUCCESS;
}
