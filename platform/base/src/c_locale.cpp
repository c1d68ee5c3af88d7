/*
 * Makes the C locale once, on the first call, and returns that same object on every later call.
 */
#include "c_locale.h"

namespace sim {

locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return locale;
}

}  // namespace sim
