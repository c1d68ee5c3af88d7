// The machine's default locales (<winnls.h>), settable so tests can run a program as a user of another
// language. Process-wide; any thread may read or set them.
#pragma once

#include <windef.h>

namespace sim {

constexpr LCID kDefaultLocale = 0x0409;

void SetUserDefaultLocale(LCID locale);
void SetSystemDefaultLocale(LCID locale);

}  // namespace sim
