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
// The constructors take the native window's modifier word (InputModifiers). A plain value; any thread.
#pragma once

#include <cstdint>

namespace VL {

// The native window's modifier word. Mouse events carry only kControl, kShift and kAlt; key events and
// the KeyCode constructors add the sides and the Windows key.
struct InputModifiers {
  static constexpr uint32_t kControl = 0x1;
  static constexpr uint32_t kLeftControl = 0x2;
  static constexpr uint32_t kRightControl = 0x4;
  static constexpr uint32_t kShift = 0x8;
  static constexpr uint32_t kLeftShift = 0x10;
  static constexpr uint32_t kRightShift = 0x20;
  static constexpr uint32_t kAlt = 0x40;
  static constexpr uint32_t kLeftAlt = 0x80;
  static constexpr uint32_t kRightAlt = 0x100;
  static constexpr uint32_t kWindows = 0x200;
  static constexpr uint32_t kLeftWindows = 0x400;
  static constexpr uint32_t kRightWindows = 0x800;
  static constexpr uint32_t kExtra = 0x1000;
};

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

  // The whole word of a virtual key going down with the given modifier bits (kControl, kShift, kAlt,
  // kWindows), the form controls compare key words in: KeyDownWord(VK_LEFT, kShift).
  static constexpr int32_t KeyDownWord(uint32_t virtualKey, int32_t modifiers = 0) {
    return kKeyDown | modifiers | static_cast<int32_t>((virtualKey & 0xFF) << 16);
  }

  static uint32_t VirtualKeyOf(int32_t code) { return (static_cast<uint32_t>(code) >> 16) & 0xFF; }
  static bool HasVirtualKey(int32_t code) { return (code & kVirtualKeyMask) != 0; }
};

}  // namespace VL
