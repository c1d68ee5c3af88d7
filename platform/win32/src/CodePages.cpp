/*
 * MultiByteToWideChar and WideCharToMultiByte convert between UTF-16 and UTF-8, whichever ANSI or
 * OEM code page is named, using the simutf converters. Both check their own flags and code page,
 * then hand off to Convert. Convert checks the buffers, works out the input length, and can reject
 * ill-formed input when the strict flag is set. It then runs the converter twice: once with no
 * output to measure the result, and once to write it. An output length of 0 turns a call into a
 * size query.
 */
#include <simutf.h>
#include <stringapiset.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "LastError.h"

namespace {

// Every code page these calls accept means UTF-8 here; any other number, such as 1252, fails with
// ERROR_INVALID_PARAMETER.
bool IsUtf8CodePage(UINT codePage) {
  return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP || codePage == CP_UTF8;
}

// U+FFFD from the decoder is malformed input unless the input spelled U+FFFD itself.
bool IsWellFormedUtf8(const char* text, size_t length) {
  for (size_t pos = 0; pos < length;) {
    size_t start = pos;
    if (sim::DecodeUtf8(text, length, pos) == sim::kReplacementCharacter &&
        !(pos - start == 3 && std::memcmp(text + start, "\xEF\xBF\xBD", 3) == 0))
      return false;
  }
  return true;
}

bool IsWellFormedUtf16(const char16_t* text, size_t length) {
  for (size_t pos = 0; pos < length;) {
    size_t start = pos;
    // A lone surrogate decodes to U+FFFD while its own unit is not 0xFFFD, so it is rejected; a
    // real U+FFFD unit passes.
    if (sim::DecodeUtf16(text, length, pos) == sim::kReplacementCharacter && text[start] != 0xFFFD) return false;
  }
  return true;
}

template <typename In, typename Out>
int Convert(const In* in, int inLength, Out* out, int outLength, bool strict, bool (*wellFormed)(const In*, size_t),
            size_t (*convert)(const In*, size_t, Out*, size_t)) {
  // Apart from 0, -1 is the only input length that is not a count, and inLength 0 is refused
  // outright rather than giving an empty result.
  if (in == nullptr || inLength == 0 || inLength < -1 || outLength < 0 || (outLength > 0 && out == nullptr))
    return sim::FailWith(ERROR_INVALID_PARAMETER, 0);
  // With -1 the terminator is counted: for "ab" the length is 3, so the result carries and counts
  // its NUL too.
  size_t length = inLength == -1 ? std::char_traits<In>::length(in) + 1 : static_cast<size_t>(inLength);
  if (strict && !wellFormed(in, length)) return sim::FailWith(ERROR_NO_UNICODE_TRANSLATION, 0);
  size_t needed = convert(in, length, nullptr, 0);
  // A zero output length is a size query: nothing is written and the measured count is returned.
  if (outLength == 0) return static_cast<int>(needed);
  // Output that does not fit fails whole; no partial conversion is written.
  if (needed > static_cast<size_t>(outLength)) return sim::FailWith(ERROR_INSUFFICIENT_BUFFER, 0);
  // Only `needed` units are offered to the converter, so it writes no further than the measured
  // size even when the buffer is larger.
  return static_cast<int>(convert(in, length, out, needed));
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength, LPWSTR wideChar,
                        int wideCharLength) {
  if (!IsUtf8CodePage(codePage) || (flags & ~MB_ERR_INVALID_CHARS) != 0)
    return sim::FailWith(ERROR_INVALID_PARAMETER, 0);
  return Convert<char, char16_t>(multiByte, multiByteLength, wideChar, wideCharLength,
                                 (flags & MB_ERR_INVALID_CHARS) != 0, IsWellFormedUtf8, sim::Utf8ToUtf16);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideChar, int wideCharLength, LPSTR multiByte,
                        int multiByteLength, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  // A default character and its used flag have no meaning for UTF-8 here, so passing either fails
  // instead of being ignored.
  if (!IsUtf8CodePage(codePage) || (flags & ~WC_ERR_INVALID_CHARS) != 0 || defaultChar != nullptr ||
      usedDefaultChar != nullptr)
    return sim::FailWith(ERROR_INVALID_PARAMETER, 0);
  return Convert<char16_t, char>(wideChar, wideCharLength, multiByte, multiByteLength,
                                 (flags & WC_ERR_INVALID_CHARS) != 0, IsWellFormedUtf16, sim::Utf16ToUtf8);
}
