/*
 * Converts the native window's modifier word into the key word's modifier bits and its sides word,
 * builds key words for virtual keys and characters, and compares key words.
 */
#include "Application/KeyCode.h"

namespace VL {
namespace {

// Modifier word bit -> code word bit.
struct ModifierBit {
  uint32_t modifier;
  int32_t code;
};
constexpr ModifierBit kModifierBits[] = {
    {InputModifiers::kShift, KeyCode::kShift},
    {InputModifiers::kControl, KeyCode::kControl},
    {InputModifiers::kAlt, KeyCode::kAlt},
    {InputModifiers::kWindows, KeyCode::kWindows},
    {InputModifiers::kExtra, KeyCode::kExtra},
};

// (modifier bit, side bit) of the modifier word -> sides word bit.
struct SideBit {
  uint32_t modifier;
  uint32_t side;
  uint32_t sides;
};
// A side bit counts only when its modifier bit is set too: left shift (0x10) alone gives no sides,
// but together with shift (0x8) it gives 1.
constexpr SideBit kSideBits[] = {
    {InputModifiers::kShift, InputModifiers::kLeftShift, 0x1},
    {InputModifiers::kShift, InputModifiers::kRightShift, 0x2},
    {InputModifiers::kControl, InputModifiers::kLeftControl, 0x4},
    {InputModifiers::kControl, InputModifiers::kRightControl, 0x8},
    {InputModifiers::kAlt, InputModifiers::kLeftAlt, 0x10},
    {InputModifiers::kAlt, InputModifiers::kRightAlt, 0x20},
    {InputModifiers::kWindows, InputModifiers::kLeftWindows, 0x40},
    {InputModifiers::kWindows, InputModifiers::kRightWindows, 0x80},
};

int32_t ModifierCodeBits(uint32_t modifiers) {
  int32_t bits = 0;
  for (const ModifierBit& row : kModifierBits)
    if (modifiers & row.modifier) bits |= row.code;
  return bits;
}

}  // namespace

KeyCode KeyCode::FromVirtualKey(uint32_t virtualKey, bool keyDown, uint8_t repeat, uint32_t modifiers) {
  KeyCode key;
  // The virtual key's low byte goes to bits 16-23. Virtual key 0x25 pressed with shift (0x8) gives
  // 0x250000 | 0x2000000 | 0x20000000 = 0x22250000.
  key.code = static_cast<int32_t>((virtualKey & 0xFF) << 16) | ModifierCodeBits(modifiers) | (keyDown ? kKeyDown : 0);
  key.sides = GetSidedModifiers(modifiers);
  key.repeat = repeat;
  return key;
}

KeyCode KeyCode::FromCharacter(uint32_t character, uint32_t modifiers) {
  KeyCode key;
  // Only the character's low 16 bits are kept and no key-down bit is set, so IsVirtualKeyDown is
  // never true for a character.
  key.code = static_cast<int32_t>(character & kCharacterMask) | ModifierCodeBits(modifiers);
  key.sides = GetSidedModifiers(modifiers);
  return key;
}

uint32_t KeyCode::GetSidedModifiers(uint32_t modifiers) {
  uint32_t sides = 0;
  for (const SideBit& row : kSideBits)
    if ((modifiers & row.modifier) && (modifiers & row.side)) sides |= row.sides;
  return sides;
}

bool KeyCode::Equals(int32_t a, int32_t b) {
  if (a == b) return true;
  // Equal words return above, so a virtual key or a negative word here never matches. kNone
  // therefore matches only kNone.
  if (HasVirtualKey(a) || HasVirtualKey(b) || a < 0 || b < 0) return false;
  return (a & ~(kControl | kShift)) == (b & ~(kControl | kShift));
}

bool KeyCode::IsVirtualKeyDown(int32_t code) { return HasVirtualKey(code) && code >= 0 && (code & kKeyDown); }

}  // namespace VL
