// Conversion between UTF-16 (wide strings) and UTF-8 (narrow strings).
// Both directions take the source and target as cursor/end pairs and advance the cursors past what was
// consumed and produced; when the result is not Ok the source cursor stands on the unit or sequence that
// stopped the conversion, so a caller can report it or resume after fixing the input.
#pragma once

#include <winnt.h>

namespace VL {

enum class UtfResult : int {
  Ok = 0,               // all of the source converted
  SourceExhausted = 1,  // the source ends inside a sequence
  TargetExhausted = 2,  // the next character does not fit
  SourceIllegal = 3,    // an ill-formed sequence
};

enum class UtfMode : int {
  Strict = 0,   // unpaired surrogates are illegal
  Lenient = 1,  // an unpaired UTF-16 surrogate is encoded on its own as a three-byte sequence
};

UtfResult ConvertUTF16toUTF8(const WCHAR*& source, const WCHAR* sourceEnd, char*& target, char* targetEnd,
                             UtfMode mode);

// Every sequence must pass IsLegalUTF8 in both modes.
UtfResult ConvertUTF8toUTF16(const char*& source, const char* sourceEnd, WCHAR*& target, WCHAR* targetEnd,
                             UtfMode mode);

// True when the `length` bytes at `sequence` are one well-formed UTF-8 sequence of at most four bytes:
// no overlong form, no surrogate, nothing above U+10FFFF.
bool IsLegalUTF8(const char* sequence, int length);

}  // namespace VL
