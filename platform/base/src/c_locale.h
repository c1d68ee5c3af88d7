// The C locale as an object, so number text never depends on the process's current locale.
#pragma once

#include <locale.h>

namespace sim {

locale_t CLocale();

}  // namespace sim
