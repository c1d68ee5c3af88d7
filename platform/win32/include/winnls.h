// kernel32's locale identifiers. The user's and the system's default locales are the machine's settings:
// English (United States), 0x0409, unless a test sets others (<sim/Locale.h>).
#pragma once

#include <windef.h>

typedef WORD LANGID;

#define LANGIDFROMLCID(lcid) ((LANGID)(lcid))
#define PRIMARYLANGID(langid) ((WORD)(langid) & 0x3ff)

LCID GetUserDefaultLCID(void);
LCID GetSystemDefaultLCID(void);
LANGID GetUserDefaultLangID(void);
LANGID GetSystemDefaultLangID(void);
