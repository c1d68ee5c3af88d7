/*
 * Decodes one code point at a time from UTF-8 or UTF-16, encodes one into either form, and chains
 * a decoder with an encoder for whole-buffer conversion. Each decoder advances pos past what it
 * consumed and yields the replacement character for malformed input. Each encoder substitutes the
 * same character for surrogates and values above U+10FFFF, so conversion itself never fails.
 * Callers must pass a pos below length.
 */
#include <simutf.h>

#include <cstdint>

namespace sim {

char32_t DecodeUtf8(const char* text, size_t length, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t lead = byte(pos++);
  if (lead < 0x80) return lead;
  // The lead byte fixes how many continuation bytes follow and the range the first of them may take,
  // which rules out overlong forms, surrogates and values above U+10FFFF in one check.
  size_t more;
  uint8_t low = 0x80, high = 0xBF;
  char32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kReplacementCharacter;
  }
  for (size_t i = 0; i < more; ++i) {
    // A missing or out-of-range continuation byte is left unconsumed, so the next call starts on
    // it.
    if (pos >= length) return kReplacementCharacter;
    uint8_t next = byte(pos);
    if (next < low || next > high) return kReplacementCharacter;
    low = 0x80;
    high = 0xBF;
    // For E2 82 AC the value starts at 2, then becomes 2<<6|2 = 0x82, then 0x82<<6|0x2C = 0x20AC.
    value = value << 6 | (next & 0x3F);
    ++pos;
  }
  return value;
}

char32_t DecodeUtf16(const char16_t* text, size_t length, size_t& pos) {
  char16_t unit = text[pos++];
  if (unit < 0xD800 || unit > 0xDFFF) return unit;
  // A trail unit with no lead, or a lead not followed by a trail, yields the replacement character
  // and consumes only that one unit.
  if (unit >= 0xDC00 || pos >= length || text[pos] < 0xDC00 || text[pos] > 0xDFFF) return kReplacementCharacter;
  char16_t trail = text[pos++];
  // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (trail - 0xDC00);
}

size_t EncodeUtf8(char32_t c, char out[4]) {
  if (c >= 0xD800 && (c <= 0xDFFF || c > 0x10FFFF)) c = kReplacementCharacter;
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | c >> 6);
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | c >> 12);
    out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | c >> 18);
  out[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

size_t EncodeUtf16(char32_t c, char16_t out[2]) {
  if (c >= 0xD800 && (c <= 0xDFFF || c > 0x10FFFF)) c = kReplacementCharacter;
  if (c < 0x10000) {
    out[0] = static_cast<char16_t>(c);
    return 1;
  }
  c -= 0x10000;
  // For 0x1F600, subtracting 0x10000 leaves 0xF600, which splits into 0x3D and 0x200 and so gives
  // D83D DE00.
  out[0] = static_cast<char16_t>(0xD800 + (c >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  return 2;
}

namespace {

template <typename From, typename To, typename Decode, typename Encode>
size_t Convert(const From* text, size_t length, To* out, size_t capacity, Decode decode, Encode encode) {
  // needed counts every unit the full text takes, while only the first capacity units are stored.
  // Capacity 0 with a null out therefore just measures, and no terminator is ever written.
  size_t needed = 0;
  To units[4];
  for (size_t pos = 0; pos < length;) {
    size_t n = encode(decode(text, length, pos), units);
    for (size_t i = 0; i < n; ++i, ++needed)
      if (needed < capacity) out[needed] = units[i];
  }
  return needed;
}

}  // namespace

size_t Utf8ToUtf16(const char* text, size_t length, char16_t* out, size_t capacity) {
  return Convert(text, length, out, capacity, DecodeUtf8, EncodeUtf16);
}

size_t Utf16ToUtf8(const char16_t* text, size_t length, char* out, size_t capacity) {
  return Convert(text, length, out, capacity, DecodeUtf16, EncodeUtf8);
}

}  // namespace sim
