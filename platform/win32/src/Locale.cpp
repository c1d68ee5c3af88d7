// The machine's default locales.
#include <sim/Locale.h>
#include <windows.h>

#include <atomic>

namespace {

// Both start at kDefaultLocale until a setter runs; relaxed order is enough because each is a
// single value, read and written whole, with no other data ordered against it.
std::atomic<LCID> userLocale{sim::kDefaultLocale};
std::atomic<LCID> systemLocale{sim::kDefaultLocale};

}  // namespace

namespace sim {

void SetUserDefaultLocale(LCID locale) { userLocale.store(locale, std::memory_order_relaxed); }
void SetSystemDefaultLocale(LCID locale) { systemLocale.store(locale, std::memory_order_relaxed); }

}  // namespace sim

LCID GetUserDefaultLCID(void) { return userLocale.load(std::memory_order_relaxed); }
LCID GetSystemDefaultLCID(void) { return systemLocale.load(std::memory_order_relaxed); }
// The language ID is taken from the stored LCID by LANGIDFROMLCID, so it follows whatever the
// setter last stored.
LANGID GetUserDefaultLangID(void) { return LANGIDFROMLCID(GetUserDefaultLCID()); }
LANGID GetSystemDefaultLangID(void) { return LANGIDFROMLCID(GetSystemDefaultLCID()); }
