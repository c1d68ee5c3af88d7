// What the KS MIDI pins share: the pin object in the KSPIN's Context and the dispatch that opens, formats
// and closes both kinds.
#pragma once

#include <ntddk.h>

#include <ks.h>

#include "FilterContext.h"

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

// Builds a pin's object in `memory` for the pin's device and connection format; answers it.
typedef PVOID MIDI_PIN_CONSTRUCT(PVOID memory, PKSPIN pin, DeviceContext* device, ULONG format);
// The part of a pin's create both kinds share: the object (`size` bytes of pool, built by `construct`) goes
// into the pin's bag with `free`, becomes the pin's context and is counted and listed among its filter's
// capture or render pins. *created is the object once the pin may go on with it.
NTSTATUS MidiPinCreate(PKSPIN pin, SIZE_T size, MIDI_PIN_CONSTRUCT* construct, PFNKSFREE free, bool capture,
                       PVOID* created);
// A pin's close: off its filter's list and count.
VOID MidiPinClose(PKSPIN pin, bool capture);

// Pin dispatch shared by both kinds.
NTSTATUS MidiPinSetDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, PKSMULTIPLE_ITEM oldAttributes,
                              const KSDATARANGE* range, const KSATTRIBUTE_LIST* attributeRange);
NTSTATUS MidiPinIntersect(PVOID context, PIRP irp, PKSP_PIN pin, PKSDATARANGE range, PKSDATARANGE matching,
                          ULONG bufferSize, PVOID data, PULONG dataSize);
