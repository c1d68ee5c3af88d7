/*
 * Classifies single MIDI status bytes: how long the message each one starts is, and the USB MIDI
 * 1.0 Code Index Number of the packet that carries that message.
 */
#include "MidiBytes.h"

ULONG MidiMessageLength(UCHAR status) {
  if (!MidiIsStatus(status)) return 0;
  if (status < 0xC0 || (status >= 0xE0 && status < 0xF0)) return 3;
  if (status < 0xE0) return 2;
  switch (status) {
    case 0xF2:
      return 3;
    case 0xF1:
    case 0xF3:
      return 2;
    case 0xF6:
    case 0xF7:
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
    case 0xFF:
      return 1;
    default:  // 0xF0, 0xF4, 0xF5, 0xF9, 0xFD
      return 0;
  }
}

UCHAR UsbMidiCodeIndex(UCHAR status) {
  // Channel messages use their high nibble as the code, so 0x93 gives 9 and 0xE0 gives 14.
  if (status >= 0x80 && status < 0xF0) return static_cast<UCHAR>(status >> 4);
  switch (status) {
    case 0xF1:
    case 0xF3:
      return 2;
    case 0xF2:
      return 3;
    case 0xF6:
    case 0xF7:
      return 5;
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
    case 0xFF:
      return 15;
    default:
      return USB_MIDI_NO_CODE;
  }
}
