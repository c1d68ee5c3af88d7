#include "Application/KeyCode.h"

namespace VL {
namespace {

// Modifier word bit -> code word bit.
struct ModifierBit {
  uint32_t modifier;
  int32_t code;
};
constexpr ModifierBit kModifierBits[] = {
    {0x8, KeyCode::kShift},       // shift
    {0x1, KeyCode::kControl},     // control
    {0x40, KeyCode::kAlt},        // alt
    {0x200, KeyCode::kWindows},   // Windows key
    {0x1000, KeyCode::kExtra},    // the extra flag
};

// (modifier bit, side bit) of the modifier word -> sides word bit.
struct SideBit {
  uint32_t modifier;
  uint32_t side;
  uint32_t sides;
};
constexpr SideBit kSideBits[] = {
    {0x8, 0x10, 0x1},     // left shift
    {0x8, 0x20, 0x2},     // right shift
    {0x1, 0x2, 0x4},      // left control
    {0x1, 0x4, 0x8},      // right control
    {0x40, 0x80, 0x10},   // left alt
    {0x40, 0x100, 0x20},  // right alt
    {0x200, 0x400, 0x40}, // left Windows
    {0x200, 0x800, 0x80}, // right Windows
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
  key.code = static_cast<int32_t>((virtualKey & 0xFF) << 16) | ModifierCodeBits(modifiers) | (keyDown ? kKeyDown : 0);
  key.sides = GetSidedModifiers(modifiers);
  key.repeat = repeat;
  return key;
}

KeyCode KeyCode::FromCharacter(uint32_t character, uint32_t modifiers) {
  KeyCode key;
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
  if (HasVirtualKey(a) || HasVirtualKey(b) || a < 0 || b < 0) return false;
  return (a & ~(kControl | kShift)) == (b & ~(kControl | kShift));
}

bool KeyCode::IsVirtualKeyDown(int32_t code) { return HasVirtualKey(code) && code >= 0 && (code & kKeyDown); }

}  // namespace VL
