// Conversion between the host's narrow text (UTF-8) and Windows wide text (UTF-16), for the platform
// layer itself (printf's %S, file names, code-page calls). Both directions are lenient: a malformed
// sequence or an unpaired surrogate becomes U+FFFD, so no input is refused and nothing is read past
// `length`. No allocation; usable from kernel-side code.
#pragma once

#include <cstddef>

namespace sim {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the code point at text[pos] (pos < length) and moves pos past it. A malformed UTF-8 sequence
// consumes its longest valid-looking prefix (at least one byte) and gives U+FFFD.
char32_t DecodeUtf8(const char* text, size_t length, size_t& pos);
char32_t DecodeUtf16(const char16_t* text, size_t length, size_t& pos);
// Writes one code point (surrogates and values above U+10FFFF become U+FFFD); returns the units written.
size_t EncodeUtf8(char32_t codePoint, char out[4]);
size_t EncodeUtf16(char32_t codePoint, char16_t out[2]);

// Convert `length` units. Writes at most `capacity` units and no terminator (a cut may fall inside a
// character); returns the number of units the whole text needs, so a call with capacity 0 sizes the buffer.
size_t Utf8ToUtf16(const char* text, size_t length, char16_t* out, size_t capacity);
size_t Utf16ToUtf8(const char16_t* text, size_t length, char* out, size_t capacity);

}  // namespace sim
