// What the MIDI side needs to know about single MIDI bytes and USB MIDI 1.0 event packets.
#pragma once

#include <winnt.h>

constexpr UCHAR MIDI_SYSEX_START = 0xF0;
constexpr UCHAR MIDI_SYSEX_END = 0xF7;
// Bytes from here up are real-time messages: one byte each, allowed anywhere, even inside other messages.
constexpr UCHAR MIDI_REAL_TIME_FIRST = 0xF8;
// A Code Index Number that no status byte has.
constexpr UCHAR USB_MIDI_NO_CODE = 0xFF;

inline bool MidiIsStatus(UCHAR byte) { return (byte & 0x80) != 0; }
inline bool MidiIsRealTime(UCHAR byte) { return byte >= MIDI_REAL_TIME_FIRST; }

// Bytes of the message this status byte starts, itself included: 0 for data bytes, for system exclusive and
// for the undefined statuses.
ULONG MidiMessageLength(UCHAR status);

// The Code Index Number of a USB MIDI 1.0 packet that carries a complete message of this status, or
// USB_MIDI_NO_CODE for data bytes, system exclusive and the undefined statuses.
UCHAR UsbMidiCodeIndex(UCHAR status);
