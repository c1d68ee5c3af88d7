// What the KS MIDI pins share: the pin object in the KSPIN's Context and the dispatch that opens, formats
// and closes both kinds.
#pragma once

#include <ntddk.h>

#include <ks.h>

#include "FilterContext.h"
#include "PoolTags.h"

class DeviceContext;

// The connection formats a MIDI pin serves.
enum MidiPinFormat : ULONG { MidiFormatMidi = 0, MidiFormatDirectMusic = 1 };

class MidiPin : public StreamingPin {
 public:
  // Whether the pin holds a hub client.
  virtual bool HasClient() = 0;
};

// The format of a connection: MIDI, DirectMusic, or -1 for anything else.
LONG MidiPinFormatOf(const KSDATAFORMAT* format);
// The factory's port index for the pin's direction (input for capture, output for render), or -1.
LONG MidiPinPortIndex(PKSPIN pin, bool capture);
// The device of a pin when it may open pins: there, ready and started; else null.
DeviceContext* MidiPinDevice(PKSPIN pin);
// The FilterContext of a pin's filter, or null.
FilterContext* MidiPinFilterContext(PKSPIN pin);
// Pushes or unlinks the pin's node on one of its filter's pin lists (under the filter's pin-list lock).
bool LinkPin(FilterContext* filter, PinListNode** list, PKSPIN pin);
VOID UnlinkPin(FilterContext* filter, PinListNode** list, PKSPIN pin);
// The pin's device is there and started (processing may go on).
bool MidiPinDeviceStarted(PKSPIN pin);

// A pin object's free routine for the pin's bag: destroyed in place, its pool given back.
template <typename Pin>
VOID MidiPinFree(PVOID object) {
  static_cast<Pin*>(object)->~Pin();
  ExFreePoolWithTag(object, POOL_TAG_OBJECT);
}

// Builds a pin's object in `memory` for the pin's device and connection format; answers it.
typedef PVOID MIDI_PIN_CONSTRUCT(PVOID memory, PKSPIN pin, DeviceContext* device, ULONG format);
// The part of a pin's create both kinds share: the object (`size` bytes of pool, built by `construct`) goes
// into the pin's bag with `free`, becomes the pin's context and is counted and listed among its filter's
// capture or render pins. *created is the object once the pin may go on with it.
NTSTATUS MidiPinCreate(PKSPIN pin, SIZE_T size, MIDI_PIN_CONSTRUCT* construct, PFNKSFREE free, bool capture,
                       PVOID* created);
// A pin's close: off its filter's list and count.
VOID MidiPinClose(PKSPIN pin, bool capture);

// The frames both kinds handle. The bytes of an event's header in the pin's format.
ULONG MidiEventHeaderBytes(ULONG format);
// The bytes a DirectMusic event of `count` data bytes takes with its header, rounded up to 8.
ULONG DirectMusicEventBytes(ULONG count);
// Lets every clone of the pin's frames go, emptied first when `empty`; while the device is not started each
// frame is failed as disconnected, so its sender learns the port is gone.
VOID MidiPinDeleteClones(PKSPIN pin, DeviceContext* device, bool empty);
// The MIDI hub's configuration sequence, or 0 without a hub: what a pin answers a configuration change.
ULONG MidiPinConfigurationSequence(DeviceContext* device);

// Pin dispatch shared by both kinds.
NTSTATUS MidiPinSetDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, PKSMULTIPLE_ITEM oldAttributes,
                              const KSDATARANGE* range, const KSATTRIBUTE_LIST* attributeRange);
NTSTATUS MidiPinIntersect(PVOID context, PIRP irp, PKSP_PIN pin, PKSDATARANGE range, PKSDATARANGE matching,
                          ULONG bufferSize, PVOID data, PULONG dataSize);
