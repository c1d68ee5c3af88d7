// One keyboard event as the framework passes it around: a code word packing a virtual key or a
// character with the modifier keys, the sides of the held modifiers, and a repeat byte. Key events, hot
// keys and menu accelerators all speak it.
//
// Code word: bits 0-15 the character (0 for a virtual key), 16-23 the virtual key (0 for a character),
// 24 control, 25 shift, 26 alt, 27 Windows key, 28 the extra modifier 0x1000, 29 key-down (virtual keys
// only); a negative code is never a key (kNone is the hot-key tables' "none").
// Sides word: 1/2 left/right shift, 4/8 left/right control, 0x10/0x20 left/right alt, 0x40/0x80
// left/right Windows key.
//
// The constructors take the native window's modifier word: 1 control (+2 left, +4 right), 8 shift
// (+0x10 left, +0x20 right), 0x40 alt (+0x80 left, +0x100 right), 0x200 Windows (+0x400 left, +0x800
// right), 0x1000 the extra flag. A plain value; any thread.
#pragma once

#include <cstdint>

namespace VL {

struct KeyCode {
  static constexpr int32_t kCharacterMask = 0xFFFF;
  static constexpr int32_t kVirtualKeyMask = 0xFF0000;
  static constexpr int32_t kControl = 0x1000000;
  static constexpr int32_t kShift = 0x2000000;
  static constexpr int32_t kAlt = 0x4000000;
  static constexpr int32_t kWindows = 0x8000000;
  static constexpr int32_t kExtra = 0x10000000;
  static constexpr int32_t kKeyDown = 0x20000000;
  static constexpr int32_t kNone = INT32_MIN;

  int32_t code = 0;
  uint32_t sides = 0;
  uint8_t repeat = 0;

  // A virtual key (its low byte) pressed or released; repeat as given.
  static KeyCode FromVirtualKey(uint32_t virtualKey, bool keyDown, uint8_t repeat, uint32_t modifiers);
  // A character (never key-down), repeat 0.
  static KeyCode FromCharacter(uint32_t character, uint32_t modifiers);
  // The sides word of a modifier word: a side counts only together with its modifier bit.
  static uint32_t GetSidedModifiers(uint32_t modifiers);
  // How controls match keys: equal words, or two characters that differ only in control and shift.
  static bool Equals(int32_t a, int32_t b);
  static bool IsVirtualKeyDown(int32_t code);

  static uint32_t VirtualKeyOf(int32_t code) { return (static_cast<uint32_t>(code) >> 16) & 0xFF; }
  static bool HasVirtualKey(int32_t code) { return (code & kVirtualKeyMask) != 0; }
};

}  // namespace VL
