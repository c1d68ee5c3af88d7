#include "Utilities/ConvertUTF.h"

#include <cstdint>

namespace VL {

namespace {

constexpr char32_t kHighFirst = 0xD800, kHighLast = 0xDBFF, kLowFirst = 0xDC00, kLowLast = 0xDFFF;

bool IsHighSurrogate(char32_t c) { return c >= kHighFirst && c <= kHighLast; }
bool IsLowSurrogate(char32_t c) { return c >= kLowFirst && c <= kLowLast; }

// Continuation bytes a lead byte announces. Leads 0xF8..0xFF announce the retired five- and six-byte forms
// so that such a sequence is measured (and then refused) as a whole, not byte by byte.
int TrailingBytes(uint8_t lead) {
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 1;
  if (lead < 0xF0) return 2;
  if (lead < 0xF8) return 3;
  if (lead < 0xFC) return 4;
  return 5;
}

int EncodedLength(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

void Encode(char32_t c, int length, char* out) {
  static constexpr uint8_t kLeadMark[] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};
  for (int i = length - 1; i > 0; --i) {
    out[i] = static_cast<char>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  out[0] = static_cast<char>(kLeadMark[length] | c);
}

}  // namespace

bool IsLegalUTF8(const char* sequence, int length) {
  if (length < 1 || length > 4) return false;
  const auto* s = reinterpret_cast<const uint8_t*>(sequence);
  for (int i = 2; i < length; ++i) {
    if (s[i] < 0x80 || s[i] > 0xBF) return false;
  }
  if (length >= 2) {
    // The second byte carries the limits that exclude overlong forms, surrogates and values past U+10FFFF.
    uint8_t low = 0x80, high = 0xBF;
    switch (s[0]) {
      case 0xE0: low = 0xA0; break;
      case 0xED: high = 0x9F; break;
      case 0xF0: low = 0x90; break;
      case 0xF4: high = 0x8F; break;
      default: break;
    }
    if (s[1] < low || s[1] > high) return false;
  }
  // 0x80..0xBF cannot lead, 0xC0 and 0xC1 only lead overlong two-byte forms.
  if (s[0] >= 0x80 && s[0] < 0xC2) return false;
  return s[0] <= 0xF4;
}

UtfResult ConvertUTF16toUTF8(const WCHAR*& source, const WCHAR* sourceEnd, char*& target, char* targetEnd,
                             UtfMode mode) {
  while (source < sourceEnd) {
    const WCHAR* start = source;
    char32_t c = *source++;
    if (IsHighSurrogate(c)) {
      if (source == sourceEnd) {
        source = start;
        return UtfResult::SourceExhausted;
      }
      if (IsLowSurrogate(*source)) {
        c = 0x10000 + ((c - kHighFirst) << 10) + (*source++ - kLowFirst);
      } else if (mode == UtfMode::Strict) {
        source = start;
        return UtfResult::SourceIllegal;
      }
    } else if (IsLowSurrogate(c) && mode == UtfMode::Strict) {
      source = start;
      return UtfResult::SourceIllegal;
    }
    int length = EncodedLength(c);
    if (targetEnd - target < length) {
      source = start;
      return UtfResult::TargetExhausted;
    }
    Encode(c, length, target);
    target += length;
  }
  return UtfResult::Ok;
}

UtfResult ConvertUTF8toUTF16(const char*& source, const char* sourceEnd, WCHAR*& target, WCHAR* targetEnd,
                             UtfMode mode) {
  static constexpr uint8_t kLeadBits[] = {0x7F, 0x1F, 0x0F, 0x07};
  (void)mode;  // a legal sequence is always a Unicode scalar value: no surrogate, nothing above U+10FFFF
  while (source < sourceEnd) {
    int trailing = TrailingBytes(static_cast<uint8_t>(*source));
    if (trailing >= sourceEnd - source) return UtfResult::SourceExhausted;
    if (!IsLegalUTF8(source, trailing + 1)) return UtfResult::SourceIllegal;
    const auto* s = reinterpret_cast<const uint8_t*>(source);
    char32_t c = s[0] & kLeadBits[trailing];
    for (int i = 1; i <= trailing; ++i) c = (c << 6) | (s[i] & 0x3F);
    int units = c > 0xFFFF ? 2 : 1;
    if (targetEnd - target < units) return UtfResult::TargetExhausted;
    if (units == 1) {
      *target++ = static_cast<WCHAR>(c);
    } else {
      c -= 0x10000;
      *target++ = static_cast<WCHAR>(kHighFirst + (c >> 10));
      *target++ = static_cast<WCHAR>(kLowFirst + (c & 0x3FF));
    }
    source += trailing + 1;
  }
  return UtfResult::Ok;
}

}  // namespace VL
