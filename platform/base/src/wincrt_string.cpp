/*
 * Supplies Windows-style string routines: a small table-driven case map for UTF-16, wide
 * classification through the host's UTF-8 C locale, comparisons and searches, bounded copies that
 * report faults through errno and return codes, and decimal and floating-point parsing. Templates
 * are shared by char and WCHAR, so the narrow and wide entry points differ only in the type they
 * instantiate.
 */
#include <wincrt.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "c_locale.h"

namespace {

// ---- case map ----

// An upper-case range and where its lower-case partners start. Step 2 describes the alternating blocks
// of Latin Extended-A, where each capital is directly followed by its small letter.
struct CasePairs {
  char16_t upperFirst;
  char16_t upperLast;
  char16_t lowerFirst;
  // With step 2, offsets alternate between capital and small letters: in {0x0100, 0x012E, 0x0101,
  // 2}, 0x0102 sits at offset 2 and maps to 0x0103.
  char16_t step;
};

// Both case mappings scan this list in order and take the first range that matches.
constexpr CasePairs kCasePairs[] = {
    {0x0041, 0x005A, 0x0061, 1},  // A-Z
    {0x00C0, 0x00D6, 0x00E0, 1},  // Latin-1 capitals before the multiplication sign
    {0x00D8, 0x00DE, 0x00F8, 1},  // ... and after it
    {0x0100, 0x012E, 0x0101, 2},  // Latin Extended-A, capital first
    {0x0132, 0x0136, 0x0133, 2}, {0x0139, 0x0147, 0x013A, 2},
    {0x014A, 0x0176, 0x014B, 2}, {0x0178, 0x0178, 0x00FF, 1},  // Y with diaeresis: its small letter lives in Latin-1
    {0x0179, 0x017D, 0x017A, 2}, {0x0386, 0x0386, 0x03AC, 1},  // Greek capitals with tonos
    {0x0388, 0x038A, 0x03AD, 1}, {0x038C, 0x038C, 0x03CC, 1},
    {0x038E, 0x038F, 0x03CD, 1}, {0x0391, 0x03A1, 0x03B1, 1},  // Alpha-Rho
    {0x03A3, 0x03AB, 0x03C3, 1},                               // Sigma-Upsilon with dialytika
    {0x0400, 0x040F, 0x0450, 1},                               // Cyrillic Ie with grave-Dzhe
    {0x0410, 0x042F, 0x0430, 1},                               // Cyrillic A-Ya
};

// Letters whose case partner maps back elsewhere, so they are not pairs: only one direction exists.
struct OneWay {
  char16_t from;
  char16_t to;
};
// Only towupper consults this, and only after no pair has matched.
constexpr OneWay kUpperOnly[] = {
    {0x00B5, 0x039C},  // micro sign -> capital mu
    {0x0131, 0x0049},  // dotless i -> I
    {0x017F, 0x0053},  // long s -> S
    {0x03C2, 0x03A3},  // final sigma -> capital sigma
};
constexpr OneWay kLowerOnly[] = {
    {0x0130, 0x0069},  // capital I with dot above -> i
};

}  // namespace

WCHAR towlower(WCHAR c) {
  if (c < 0x80) return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 32) : c;
  for (const CasePairs& p : kCasePairs) {
    // Odd offsets in a step-2 range are small letters and fall through, so 0x0101 matches no
    // capital and comes back unchanged.
    if (c >= p.upperFirst && c <= p.upperLast && (c - p.upperFirst) % p.step == 0)
      return static_cast<WCHAR>(p.lowerFirst + (c - p.upperFirst));
  }
  for (const OneWay& w : kLowerOnly)
    if (c == w.from) return w.to;
  return c;
}

WCHAR towupper(WCHAR c) {
  if (c < 0x80) return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - 32) : c;
  for (const CasePairs& p : kCasePairs) {
    // The small-letter range is as long as the capital one, so 0x00FF maps through the
    // single-entry row to 0x0178.
    char16_t lowerLast = static_cast<char16_t>(p.lowerFirst + (p.upperLast - p.upperFirst));
    if (c >= p.lowerFirst && c <= lowerLast && (c - p.lowerFirst) % p.step == 0)
      return static_cast<WCHAR>(p.upperFirst + (c - p.lowerFirst));
  }
  for (const OneWay& w : kUpperOnly)
    if (c == w.from) return w.to;
  return c;
}

namespace {

// C.UTF-8 is built into the C library; without it the classification falls back to ASCII.
locale_t UnicodeLocale() {
  // Built once on first use; if C.UTF-8 cannot be created, the C locale is used instead.
  static const locale_t locale = [] {
    locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return made ? made : sim::CLocale();
  }();
  return locale;
}

}  // namespace

int iswprint(WCHAR c) { return ::iswprint_l(static_cast<wint_t>(c), UnicodeLocale()); }
int iswspace(WCHAR c) { return ::iswspace_l(static_cast<wint_t>(c), UnicodeLocale()); }
int iswblank(WCHAR c) { return ::iswblank_l(static_cast<wint_t>(c), UnicodeLocale()); }

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Code units compared as unsigned values, after folding when asked.
int Unit(char c) { return static_cast<unsigned char>(c); }
int Unit(char16_t c) { return c; }
char Fold(char c) { return AsciiLower(c); }
// Wide text folds through the full case map, while narrow text folds only A-Z.
char16_t Fold(char16_t c) { return towlower(c); }

template <typename Char>
size_t BoundedLength(const Char* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n] != 0) ++n;
  return n;
}

template <typename Char, bool kFold>
int Compare(const Char* a, const Char* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    int x = Unit(kFold ? Fold(a[i]) : a[i]);
    int y = Unit(kFold ? Fold(b[i]) : b[i]);
    // Stops at the first difference or at the shared terminator: abc against abd gives 'c' - 'd' =
    // -1, and with folding, ABC against abd gives the same.
    if (x != y || x == 0) return x - y;
  }
  return 0;
}

template <typename Char>
bool Contains(const Char* set, Char c) {
  for (; *set != 0; ++set)
    if (*set == c) return true;
  return false;
}

// ---- bounded copies ----

template <typename Char>
errno_t Fail(Char* dest, errno_t code) {
  // When a buffer exists its first unit is cleared, so a failed call leaves an empty string.
  if (dest != nullptr) dest[0] = 0;
  errno = code;
  return code;
}

template <typename Char>
void Place(Char* dest, const Char* src, size_t n) {
  // dest needs n + 1 units: n for the copied text, then one for the terminator.
  std::memmove(dest, src, n * sizeof(Char));
  dest[n] = 0;
}

template <typename Char>
errno_t Copy(Char* dest, size_t size, const Char* src) {
  if (dest == nullptr || size == 0) return Fail<Char>(nullptr, EINVAL);
  if (src == nullptr) return Fail(dest, EINVAL);
  size_t n = BoundedLength(src, size);
  // Reading stops after size units, and reaching size means src plus its terminator cannot fit.
  // Size 4 with abcd gives ERANGE and an empty dest.
  if (n == size) return Fail(dest, ERANGE);
  Place(dest, src, n);
  return 0;
}

template <typename Char>
errno_t CopyCount(Char* dest, size_t size, const Char* src, size_t count) {
  if (count == 0 && dest == nullptr && size == 0) return 0;
  if (dest == nullptr || size == 0) return Fail<Char>(nullptr, EINVAL);
  if (count == 0) {
    dest[0] = 0;
    return 0;
  }
  if (src == nullptr) return Fail(dest, EINVAL);
  // _TRUNCATE copies whatever fits and returns STRUNCATE: size 4 with abcdef leaves abc.
  if (count == _TRUNCATE) {
    size_t n = BoundedLength(src, size);
    if (n == size) {
      Place(dest, src, size - 1);
      return STRUNCATE;
    }
    Place(dest, src, n);
    return 0;
  }
  size_t n = BoundedLength(src, count);
  // At most count units are taken, and they must fit together with the terminator. Size 4, count 3
  // and abcdef give abc, while count 4 gives ERANGE.
  if (n >= size) return Fail(dest, ERANGE);
  Place(dest, src, n);
  return 0;
}

template <typename Char>
errno_t Append(Char* dest, size_t size, const Char* src) {
  if (dest == nullptr || size == 0) return Fail<Char>(nullptr, EINVAL);
  if (src == nullptr) return Fail(dest, EINVAL);
  size_t held = BoundedLength(dest, size);
  if (held == size) return Fail(dest, EINVAL);  // the destination is not terminated
  // room counts the free units, including the one for the terminator. A buffer of size 8 holding
  // abc leaves 5, so defg fits and defgh fails with ERANGE.
  size_t room = size - held;
  size_t n = BoundedLength(src, room);
  if (n == room) return Fail(dest, ERANGE);
  Place(dest + held, src, n);
  return 0;
}

// ---- number parsing ----

template <typename Char>
bool IsBlank(Char c) {
  // '\t' through '\r' covers tab, newline, vertical tab, form feed and carriage return.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

template <typename Char>
int64_t ParseDecimal(const Char* s, int64_t min, int64_t max) {
  if (s == nullptr) {
    errno = EINVAL;
    return 0;
  }
  while (IsBlank(*s)) ++s;
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  // The limit is the magnitude allowed for this sign: 2147483648 for a negative int, 2147483647
  // for a positive one.
  uint64_t limit = negative ? 0 - static_cast<uint64_t>(min) : static_cast<uint64_t>(max);
  uint64_t value = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    unsigned digit = static_cast<unsigned>(*s - '0');
    // The check comes before the multiply so nothing wraps. For int, a value of 214748364 with
    // digit 8 exceeds (2147483647 - 8) / 10 = 214748363 and clamps, while digit 7 still fits.
    if (value > (limit - digit) / 10) {
      value = limit;
      errno = ERANGE;
      // On overflow, the remaining digits are skipped and the clamped limit is returned with
      // ERANGE.
      break;
    }
    value = value * 10 + digit;
  }
  return static_cast<int64_t>(negative ? 0 - value : value);
}

// Characters that can belong to a number as strtod reads one ("1e-5", "0x1p3", "inf", "nan(...)").
bool MayBeInNumber(char16_t c) {
  // All letters are accepted so that hex digits, exponents, inf and nan reach strtod, which stops
  // wherever the number actually ends.
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' ||
         c == '-' || c == '(' || c == ')' || c == '_';
}

}  // namespace

size_t wcslen(const WCHAR* s) { return BoundedLength(s, SIZE_MAX); }
size_t wcsnlen(const WCHAR* s, size_t maxCount) { return BoundedLength(s, maxCount); }
int wcscmp(const WCHAR* a, const WCHAR* b) { return Compare<WCHAR, false>(a, b, SIZE_MAX); }
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count) { return Compare<WCHAR, false>(a, b, count); }
int _wcsicmp(const WCHAR* a, const WCHAR* b) { return Compare<WCHAR, true>(a, b, SIZE_MAX); }
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count) { return Compare<WCHAR, true>(a, b, count); }
int _stricmp(const char* a, const char* b) { return Compare<char, true>(a, b, SIZE_MAX); }
int _strnicmp(const char* a, const char* b, size_t count) { return Compare<char, true>(a, b, count); }

const WCHAR* wcschr(const WCHAR* s, WCHAR c) {
  for (;; ++s) {
    // The match test comes before the end test, so searching for 0 returns the terminator's
    // address.
    if (*s == c) return s;
    if (*s == 0) return nullptr;
  }
}
WCHAR* wcschr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(s), c)); }

const WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
  const WCHAR* found = nullptr;
  for (;; ++s) {
    // Keeps the last match, so a c of 0 gives the terminator.
    if (*s == c) found = s;
    if (*s == 0) return found;
  }
}
WCHAR* wcsrchr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(s), c)); }

const WCHAR* wcsstr(const WCHAR* s, const WCHAR* sub) {
  // An empty sub matches at the very start of s.
  if (*sub == 0) return s;
  for (; *s != 0; ++s) {
    size_t i = 0;
    while (sub[i] != 0 && s[i] == sub[i]) ++i;
    if (sub[i] == 0) return s;
  }
  return nullptr;
}
WCHAR* wcsstr(WCHAR* s, const WCHAR* sub) { return const_cast<WCHAR*>(wcsstr(static_cast<const WCHAR*>(s), sub)); }

const WCHAR* wcspbrk(const WCHAR* s, const WCHAR* set) {
  for (; *s != 0; ++s)
    if (Contains(set, *s)) return s;
  return nullptr;
}
WCHAR* wcspbrk(WCHAR* s, const WCHAR* set) { return const_cast<WCHAR*>(wcspbrk(static_cast<const WCHAR*>(s), set)); }

size_t wcsspn(const WCHAR* s, const WCHAR* set) {
  size_t n = 0;
  while (s[n] != 0 && Contains(set, s[n])) ++n;
  return n;
}

size_t wcscspn(const WCHAR* s, const WCHAR* set) {
  size_t n = 0;
  while (s[n] != 0 && !Contains(set, s[n])) ++n;
  return n;
}

errno_t wcscpy_s(WCHAR* dest, size_t size, const WCHAR* src) { return Copy(dest, size, src); }
errno_t wcsncpy_s(WCHAR* dest, size_t size, const WCHAR* src, size_t count) {
  return CopyCount(dest, size, src, count);
}
errno_t wcscat_s(WCHAR* dest, size_t size, const WCHAR* src) { return Append(dest, size, src); }
errno_t strcpy_s(char* dest, size_t size, const char* src) { return Copy(dest, size, src); }
errno_t strncpy_s(char* dest, size_t size, const char* src, size_t count) { return CopyCount(dest, size, src, count); }
errno_t strcat_s(char* dest, size_t size, const char* src) { return Append(dest, size, src); }

// Text outside the int range clamps to the nearer limit with ERANGE; a null pointer returns 0 with
// EINVAL.
int _wtoi(const WCHAR* s) {
  return static_cast<int>(ParseDecimal(s, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
LONG _wtol(const WCHAR* s) {
  return static_cast<LONG>(ParseDecimal(s, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}
LONGLONG _wtoi64(const WCHAR* s) {
  return ParseDecimal(s, std::numeric_limits<LONGLONG>::min(), std::numeric_limits<LONGLONG>::max());
}
LONGLONG _atoi64(const char* s) {
  return ParseDecimal(s, std::numeric_limits<LONGLONG>::min(), std::numeric_limits<LONGLONG>::max());
}

double _wtof(const WCHAR* s) {
  if (s == nullptr) {
    errno = EINVAL;
    return 0;
  }
  while (IsBlank(*s)) ++s;
  // The host parser reads narrow text: hand it the run of characters a number can be made of.
  size_t n = 0;
  while (MayBeInNumber(s[n])) ++n;
  char local[128];
  // Runs under 128 characters use the stack buffer, which leaves room for the terminator; longer
  // runs go to the heap.
  char* text = n < sizeof local ? local : static_cast<char*>(std::malloc(n + 1));
  if (text == nullptr) {
    errno = ENOMEM;
    return 0;
  }
  for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(s[i]);
  text[n] = 0;
  // The C locale fixes the decimal point as '.', and strtod reads the longest number prefix and
  // ignores the rest.
  double value = strtod_l(text, nullptr, sim::CLocale());
  if (text != local) std::free(text);
  return value;
}
