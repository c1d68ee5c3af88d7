/*
 * Converts between UTF-8 and UTF-16 by asking each converter for the needed length, then filling a
 * buffer of that size. Case-insensitive names are handled by upcasing each code unit with
 * towupper, one unit at a time.
 */
#include <sim/Unicode.h>
#include <simutf.h>
#include <wincrt.h>

namespace sim {

std::string Utf16ToUtf8(std::u16string_view text) {
  // A null buffer makes the first call return only the length; the second call fills exactly that
  // many units.
  std::string out(Utf16ToUtf8(text.data(), text.size(), nullptr, 0), '\0');
  Utf16ToUtf8(text.data(), text.size(), out.data(), out.size());
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out(Utf8ToUtf16(text.data(), text.size(), nullptr, 0), u'\0');
  Utf8ToUtf16(text.data(), text.size(), out.data(), out.size());
  return out;
}

std::u16string Upcase(std::u16string_view text) {
  std::u16string out(text);
  // Each code unit is upcased on its own, so the halves of a surrogate pair are passed through
  // separately.
  for (char16_t& c : out) c = towupper(c);
  return out;
}

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (towupper(a[i]) != towupper(b[i])) return false;
  return true;
}

}  // namespace sim
