// String forms of the layer's UTF-16/UTF-8 conversion (<simutf.h>) and the comparison that decides when
// two names are "the same" to the registry and to path lookup: upper case through the platform's case
// map (towupper of <wincrt.h>). Internal to the platform layer; the framework has its own codec.
#pragma once

#include <string>
#include <string_view>

namespace sim {

// Lenient both ways: malformed sequences and unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

std::u16string Upcase(std::u16string_view text);
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);

}  // namespace sim
