#include "Utilities/Color.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "Utilities/Rounding.h"

namespace {

// The float nearest to 1/255 (0.003921568859368563): 255 maps to exactly 1 and 128 to 0.50196081.
constexpr float kByteScale = std::bit_cast<float>(0x3B808081u);

float FromByte(uint32_t word, int shift) { return static_cast<float>((word >> shift) & 0xFF) * kByteScale; }

uint32_t ToByte(float component) {
  float x = component * 255.0f;
  // Rounded in float, not through an integer: a component far out of range still clamps to the near end.
  x = VL::RoundHalfAwayFromZero(x);
  if (x > 255.0f) x = 255.0f;
  if (!(x >= 0.0f)) x = 0.0f;
  return static_cast<uint32_t>(x);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The leading hexadecimal digits of text, at most 8 of them; 0 when there are none.
uint32_t ReadHex(const char* text) {
  uint32_t value = 0;
  for (int i = 0; i < 8; ++i) {
    int digit = HexDigit(text[i]);
    if (digit < 0) break;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return value;
}

}  // namespace

Color& Color::FromARGB(uint32_t argb) {
  a = FromByte(argb, 24);
  r = FromByte(argb, 16);
  g = FromByte(argb, 8);
  b = FromByte(argb, 0);
  return *this;
}

Color& Color::FromHexString(const char* text) {
  if (!text) return *this;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  size_t length = std::strlen(text);
  if (length != 2 && length != 6 && length != 8) return *this;
  uint32_t value = ReadHex(text);
  if (length == 8) return FromARGB(value);
  if (length == 2) {
    a = FromByte(value, 0);
  } else {
    r = FromByte(value, 16);
    g = FromByte(value, 8);
    b = FromByte(value, 0);
  }
  return *this;
}

uint32_t Color::ToARGB() const { return ToByte(a) << 24 | ToByte(r) << 16 | ToByte(g) << 8 | ToByte(b); }
