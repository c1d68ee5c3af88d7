// The printf family, one formatter for both text widths. Only the digits of a single floating-point
// conversion come from the host library (in the C locale); everything else is done here.
#include <simutf.h>
#include <wincrt.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "c_locale.h"

namespace {

// Where formatted text goes: the first `capacity` units are stored, everything is counted, so one pass
// both fills a bounded buffer and measures the full length.
template <typename Char>
class Output {
 public:
  // A null buffer with capacity 0 is never written, so such an Output only counts; Measure and
  // PutText use it this way.
  Output(Char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

  void Put(Char c) {
    if (count_ < capacity_) buffer_[count_] = c;
    ++count_;
  }
  void Put(const Char* s, size_t n) {
    // Only the units that fit are stored, but count_ always grows by n: with capacity 5 and count
    // 3, putting four units stores 2 and leaves count at 7.
    if (size_t room = Room(n)) std::memcpy(buffer_ + count_, s, room * sizeof(Char));
    count_ += n;
  }
  void Fill(Char c, size_t n) {
    if (size_t room = Room(n)) std::fill_n(buffer_ + count_, room, c);
    count_ += n;
  }
  // Host text (digits, signs): ASCII, so widening is a plain copy per unit.
  void PutAscii(const char* s, size_t n) {
    if constexpr (sizeof(Char) == 1) {
      Put(s, n);
    } else {
      if (size_t room = Room(n)) std::copy_n(s, room, buffer_ + count_);
      count_ += n;
    }
  }
  size_t count() const { return count_; }

 private:
  // Returns zero once the buffer is full, so later writes are only counted.
  size_t Room(size_t n) const { return count_ < capacity_ ? std::min(n, capacity_ - count_) : 0; }

  Char* buffer_;
  size_t capacity_;
  size_t count_ = 0;
};

// Text of either width into an output of either width; narrow text is UTF-8.
void Transcode(Output<char>& out, const char* s, size_t n) { out.Put(s, n); }
void Transcode(Output<char16_t>& out, const char16_t* s, size_t n) { out.Put(s, n); }
// Each decoded code point is re-encoded, and malformed UTF-8 comes out as the replacement
// character.
void Transcode(Output<char16_t>& out, const char* s, size_t n) {
  for (size_t pos = 0; pos < n;) {
    char16_t units[2];
    out.Put(units, sim::EncodeUtf16(sim::DecodeUtf8(s, n, pos), units));
  }
}
void Transcode(Output<char>& out, const char16_t* s, size_t n) {
  for (size_t pos = 0; pos < n;) {
    char units[4];
    out.Put(units, sim::EncodeUtf8(sim::DecodeUtf16(s, n, pos), units));
  }
}

enum class Size { kDefault, kChar, kShort, kLong, kLongLong, kPointer, kLongDouble };

struct Directive {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alt = false;
  bool zero = false;
  size_t width = 0;
  int precision = -1;  // none given
  Size size = Size::kDefault;
};

// va_list is an array type on some hosts; a struct lets every helper take it by reference.
struct Arguments {
  va_list list;
};

template <typename Char>
void PadLeft(Output<Char>& out, const Directive& d, size_t length) {
  // Pads only with spaces; callers fold any zero padding into their own count of zeros before this
  // runs.
  if (!d.left && d.width > length) out.Fill(' ', d.width - length);
}
template <typename Char>
void PadRight(Output<Char>& out, const Directive& d, size_t length) {
  if (d.left && d.width > length) out.Fill(' ', d.width - length);
}

// ---- integers ----

uint64_t ReadUnsigned(Arguments& a, Size size) {
  switch (size) {
    // Char and short arguments arrive promoted to int, so they are read at full size and then cut
    // back.
    case Size::kChar: return static_cast<unsigned char>(va_arg(a.list, unsigned));
    case Size::kShort: return static_cast<unsigned short>(va_arg(a.list, unsigned));
    case Size::kLongLong: return va_arg(a.list, unsigned long long);
    case Size::kPointer: return va_arg(a.list, size_t);
    default: return va_arg(a.list, unsigned);  // the platform's long is 32-bit
  }
}

int64_t ReadSigned(Arguments& a, Size size) {
  switch (size) {
    case Size::kChar: return static_cast<signed char>(va_arg(a.list, int));
    case Size::kShort: return static_cast<short>(va_arg(a.list, int));
    case Size::kLongLong: return va_arg(a.list, long long);
    case Size::kPointer: return va_arg(a.list, ptrdiff_t);
    default: return va_arg(a.list, int);
  }
}

template <typename Char>
void PutInteger(Output<Char>& out, const Directive& d, uint64_t magnitude, char sign, unsigned base, bool upper) {
  const char* digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[24];  // 22 octal digits hold 64 bits
  char* end = digits + sizeof digits;
  char* first = end;
  const bool nonzero = magnitude != 0;
  // With precision 0, a zero value prints no digits at all, so %.0d of 0 gives empty text.
  if (nonzero || d.precision != 0) {
    do {
      *--first = digitSet[magnitude % base];
      magnitude /= base;
    } while (magnitude != 0);
  }
  size_t count = static_cast<size_t>(end - first);
  size_t precision = d.precision < 0 ? 1 : static_cast<size_t>(d.precision);
  size_t zeros = precision > count ? precision - count : 0;
  // With '#', octal output always starts with 0: %#o of 8 gives 010, and %#.0o of 0 gives 0.
  if (d.alt && base == 8 && zeros == 0 && (count == 0 || *first != '0')) zeros = 1;

  char prefix[3];
  size_t prefixLength = 0;
  if (sign != 0) prefix[prefixLength++] = sign;
  // The 0x prefix is left out for zero, so %#x of 0 prints just 0.
  if (d.alt && base == 16 && nonzero) {
    prefix[prefixLength++] = '0';
    prefix[prefixLength++] = upper ? 'X' : 'x';
  }
  size_t length = prefixLength + zeros + count;
  // The '0' flag applies only without '-' and without a precision, and its zeros go between the
  // prefix and the digits. For %+06d of 42 the length is 3, so 3 zeros give +00042.
  if (d.zero && !d.left && d.precision < 0 && d.width > length) {
    zeros += d.width - length;
    length = d.width;
  }
  PadLeft(out, d, length);
  out.PutAscii(prefix, prefixLength);
  out.Fill('0', zeros);
  out.PutAscii(first, count);
  PadRight(out, d, length);
}

// ---- text ----

template <typename Source>
size_t TextLength(const Source* s, int precision) {
  // Precision caps how many units are read, so the text need not be terminated within that many;
  // the count is in source units.
  size_t max = precision < 0 ? SIZE_MAX : static_cast<size_t>(precision);
  size_t n = 0;
  while (n < max && s[n] != 0) ++n;
  return n;
}

template <typename Char, typename Source>
void PutText(Output<Char>& out, const Directive& d, const Source* s, size_t n) {
  size_t length = n;
  // When the widths differ, padding has to be measured in output units, so the text is first
  // transcoded into a counting Output.
  if constexpr (sizeof(Char) != sizeof(Source)) {
    Output<Char> counter(nullptr, 0);
    Transcode(counter, s, n);
    length = counter.count();
  }
  PadLeft(out, d, length);
  Transcode(out, s, n);
  PadRight(out, d, length);
}

template <typename Char, typename Source>
void PutString(Output<Char>& out, const Directive& d, const Source* s) {
  // A null pointer prints (null), and precision can shorten that too.
  static constexpr Source kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
  if (s == nullptr) s = kNull;
  PutText(out, d, s, TextLength(s, d.precision));
}

// ---- floating point ----

// Precision the host is asked for at most. A double's exact decimal expansion never needs more digits,
// so anything above is zeros that are added here without a huge buffer.
constexpr int kMaxHostPrecision = 1100;

bool IsHexFloat(char conv) { return conv == 'a' || conv == 'A'; }

// The platform's spelling of infinities and NaNs: "inf", "nan", "-nan(ind)" for the indefinite value
// that invalid operations give, "nan(snan)" for a signalling NaN.
size_t NonFiniteText(double v, const Directive& d, bool upper, char* text) {
  size_t n = 0;
  if (std::signbit(v))
    text[n++] = '-';
  else if (d.plus)
    text[n++] = '+';
  else if (d.space)
    text[n++] = ' ';
  const char* body = "inf";
  if (std::isnan(v)) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // Bit 51 is the quiet bit, and when it is clear the NaN is signalling. A negative NaN whose
    // payload is only that bit gets the indefinite spelling.
    const uint64_t quiet = uint64_t{1} << 51;
    const uint64_t payload = bits & ((uint64_t{1} << 52) - 1);
    body = (payload & quiet) == 0 ? "nan(snan)" : std::signbit(v) && payload == quiet ? "nan(ind)" : "nan";
  }
  for (; *body != 0; ++body) text[n++] = upper ? static_cast<char>(*body - 'a' + 'A') : *body;
  return n;
}

template <typename Char>
void PutFloat(Output<Char>& out, Directive d, char conv, Arguments& a) {
  // A long double argument is narrowed to double before formatting.
  double v = d.size == Size::kLongDouble ? static_cast<double>(va_arg(a.list, long double)) : va_arg(a.list, double);
  bool upper = conv >= 'A' && conv <= 'Z';
  char text[kMaxHostPrecision + 420];  // 309 integer digits, point, sign, exponent
  size_t n;
  size_t prefix = 0;  // sign and "0x": zero padding goes behind them
  size_t extra = 0;   // zeros beyond the host's precision
  size_t at;          // where those zeros go: before the exponent, else at the end
  if (!std::isfinite(v)) {
    n = NonFiniteText(v, d, upper, text);
    at = n;
    // Non-finite values are padded with spaces even when the '0' flag is given.
    d.zero = false;
  } else {
    // The default is 6 digits, or 13 for %a, which is enough hex digits for a double's 52 fraction
    // bits.
    int precision = d.precision >= 0 ? d.precision : IsHexFloat(conv) ? 13 : 6;
    if (precision > kMaxHostPrecision) {
      bool kept = (conv != 'g' && conv != 'G') || d.alt;  // %g drops trailing zeros unless '#'
      // For example, %.1200f asks the host for 1100 digits and adds 100 zeros after them.
      extra = kept ? static_cast<size_t>(precision - kMaxHostPrecision) : 0;
      precision = kMaxHostPrecision;
    }
    // Width, '-' and '0' stay out of the host spec; only precision and the sign flags go in, so
    // the spec needs at most seven chars including the terminator.
    char spec[8];
    size_t s = 0;
    spec[s++] = '%';
    if (d.alt) spec[s++] = '#';
    if (d.plus)
      spec[s++] = '+';
    else if (d.space)
      spec[s++] = ' ';
    spec[s++] = '.';
    spec[s++] = '*';
    spec[s++] = conv;
    spec[s] = 0;
    // The thread's locale is switched to C for this one call, so the decimal point is '.' whatever
    // the caller's locale; it is restored right after.
    locale_t previous = uselocale(sim::CLocale());
    int written = std::snprintf(text, sizeof text, spec, precision, v);
    uselocale(previous);
    // snprintf returns the full length even when it cut the text, so n is clamped to what the
    // buffer holds; a negative return counts as nothing.
    n = written > 0 ? std::min(static_cast<size_t>(written), sizeof text - 1) : 0;
    if (n > 0 && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) prefix = 1;
    // For %a the 0x follows the sign, so -0x1.8p+1 has a prefix of 3.
    if (IsHexFloat(conv)) prefix += 2;
    // %a searches for p because e is a hex digit. %f has no exponent, so its extra zeros go at the
    // end. %e and %g look for e.
    const char* exponent = IsHexFloat(conv) ? "pP" : conv == 'f' || conv == 'F' ? "" : "eE";
    at = n;
    for (size_t i = prefix; i < n && *exponent != 0; ++i) {
      if (text[i] == exponent[0] || text[i] == exponent[1]) {
        at = i;
        break;
      }
    }
  }
  size_t length = n + extra;
  // Zeros added for width go after the sign: %08.2f of -1.5 gives the text -1.50 plus three zeros,
  // which yields -0001.50.
  size_t zeros = d.zero && !d.left && d.width > length ? d.width - length : 0;
  length += zeros;
  PadLeft(out, d, length);
  out.PutAscii(text, prefix);
  out.Fill('0', zeros);
  out.PutAscii(text + prefix, at - prefix);
  out.Fill('0', extra);
  out.PutAscii(text + at, n - at);
  PadRight(out, d, length);
}

// ---- the directive parser ----

// Reads decimal digits; false when the number does not fit an int (the format is then refused).
template <typename Char>
bool ReadCount(const Char*& p, size_t& value) {
  value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<size_t>(*p - '0');
    // The check after each digit keeps the value at or below INT_MAX, so the later int cast of a
    // precision cannot wrap.
    if (value > INT_MAX) return false;
  }
  return true;
}

template <typename Char>
void ReadFlags(const Char*& p, Directive& d) {
  // Flags may repeat and come in any order; the first character that is not a flag ends them.
  for (;; ++p) {
    switch (*p) {
      case '-': d.left = true; break;
      case '+': d.plus = true; break;
      case ' ': d.space = true; break;
      case '#': d.alt = true; break;
      case '0': d.zero = true; break;
      default: return;
    }
  }
}

template <typename Char>
bool ReadWidthAndPrecision(const Char*& p, Directive& d, Arguments& a) {
  if (*p == '*') {
    ++p;
    int width = va_arg(a.list, int);
    // A negative '*' width means '-' with its magnitude, so -5 sets left and a width of 5; the
    // unsigned negation also handles INT_MIN.
    if (width < 0) d.left = true;
    d.width = width < 0 ? 0u - static_cast<unsigned>(width) : static_cast<unsigned>(width);
  } else if (!ReadCount(p, d.width)) {
    return false;
  }
  // With no '.', precision stays at -1; a '.' followed by no digits reads as 0.
  if (*p != '.') return true;
  ++p;
  if (*p == '*') {
    ++p;
    int precision = va_arg(a.list, int);
    // A negative '*' precision counts as if none were given.
    d.precision = precision < 0 ? -1 : precision;
    return true;
  }
  size_t precision;
  if (!ReadCount(p, precision)) return false;
  d.precision = static_cast<int>(precision);
  return true;
}

template <typename Char>
void ReadSize(const Char*& p, Directive& d) {
  switch (*p) {
    case 'h':
      d.size = p[1] == 'h' ? Size::kChar : Size::kShort;
      p += p[1] == 'h' ? 2 : 1;
      return;
    case 'l':
      d.size = p[1] == 'l' ? Size::kLongLong : Size::kLong;
      p += p[1] == 'l' ? 2 : 1;
      return;
    case 'w':  // wide text, like 'l'
      d.size = Size::kLong;
      ++p;
      return;
    case 'L':
      d.size = Size::kLongDouble;
      ++p;
      return;
    case 'I':
      if (p[1] == '6' && p[2] == '4') {
        d.size = Size::kLongLong;
        p += 3;
      } else if (p[1] == '3' && p[2] == '2') {
        d.size = Size::kLong;
        p += 3;
      } else {
        d.size = Size::kPointer;
        ++p;
      }
      return;
    case 'z':
    case 't':
    case 'j':
      d.size = Size::kPointer;
      ++p;
      return;
    default: return;
  }
}

// Whether a %c or %s directive takes wide text: the size prefix decides, else the letter's case does
// (lower case is the output's own width, upper case the other one).
template <typename Char>
bool TakesWide(const Directive& d, Char conv) {
  // For narrow output, %s and %hs take char text while %S and %ls take char16_t. For char16_t
  // output, %s is wide and %S is narrow.
  if (d.size == Size::kShort || d.size == Size::kChar) return false;
  if (d.size == Size::kLong) return true;
  bool own = conv == 'c' || conv == 's';
  return own == (sizeof(Char) == 2);
}

template <typename Char>
bool Convert(Output<Char>& out, const Directive& d, Char conv, Arguments& a) {
  switch (conv) {
    case 'd':
    case 'i': {
      int64_t v = ReadSigned(a, d.size);
      // Subtracting the unsigned value from 0 gives the magnitude even for the most negative
      // int64.
      uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      // '-' wins over '+', and '+' wins over ' '.
      char sign = v < 0 ? '-' : d.plus ? '+' : d.space ? ' ' : 0;
      PutInteger(out, d, magnitude, sign, 10, false);
      return true;
    }
    case 'u': PutInteger(out, d, ReadUnsigned(a, d.size), 0, 10, false); return true;
    case 'o': PutInteger(out, d, ReadUnsigned(a, d.size), 0, 8, false); return true;
    case 'x': PutInteger(out, d, ReadUnsigned(a, d.size), 0, 16, false); return true;
    case 'X': PutInteger(out, d, ReadUnsigned(a, d.size), 0, 16, true); return true;
    case 'p': {
      // Every digit of the address, upper case, no prefix.
      Directive pointer = d;
      pointer.alt = false;
      // Setting precision to twice the pointer size, which is 16 digits for 8-byte pointers,
      // zero-pads the address to its full width.
      pointer.precision = 2 * sizeof(void*);
      PutInteger(out, pointer, reinterpret_cast<uintptr_t>(va_arg(a.list, void*)), 0, 16, true);
      return true;
    }
    case 'c':
    case 'C': {
      // Character arguments arrive promoted to int.
      int v = va_arg(a.list, int);
      if (TakesWide(d, conv)) {
        char16_t c = static_cast<char16_t>(v);
        PutText(out, d, &c, 1);
      } else {
        char c = static_cast<char>(v);
        // A single narrow byte goes through UTF-8 decoding, so in wide output a byte above 0x7F on
        // its own becomes the replacement character.
        PutText(out, d, &c, 1);
      }
      return true;
    }
    case 's':
    case 'S':
      if (TakesWide(d, conv))
        PutString(out, d, va_arg(a.list, const char16_t*));
      else
        PutString(out, d, va_arg(a.list, const char*));
      return true;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': PutFloat(out, d, static_cast<char>(conv), a); return true;
    // %% writes one '%' and ignores any flags or width given before it.
    case '%': out.Put('%'); return true;
    default: return false;  // includes %n, which writes through an argument and is never honoured
  }
}

// False for a malformed format; the output then holds what came before the fault.
template <typename Char>
bool Format(Output<Char>& out, const Char* p, Arguments& a) {
  for (;;) {
    const Char* run = p;
    while (*p != 0 && *p != '%') ++p;
    // Literal text up to the next '%' or the end of the format is copied unchanged.
    out.Put(run, static_cast<size_t>(p - run));
    if (*p == 0) return true;
    ++p;
    Directive d;
    ReadFlags(p, d);
    if (!ReadWidthAndPrecision(p, d, a)) return false;
    ReadSize(p, d);
    // A format that ends inside a directive is malformed.
    if (*p == 0) return false;
    // Each conversion takes its arguments from a in order, after any '*' values already read
    // above.
    if (!Convert(out, d, *p++, a)) return false;
  }
}

template <typename Char>
int Measure(const Char* format, va_list args) {
  if (format == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // Nothing is stored here; only the count matters.
  Output<Char> out(nullptr, 0);
  Arguments a;
  // Formatting works on a copy, so the caller's args is not advanced.
  va_copy(a.list, args);
  bool ok = Format(out, format, a);
  va_end(a.list);
  if (!ok || out.count() > INT_MAX) {
    // A bad format sets EINVAL, and a length beyond int sets ERANGE.
    errno = ok ? ERANGE : EINVAL;
    return -1;
  }
  return static_cast<int>(out.count());
}

template <typename Char>
int PrintBounded(Char* buffer, size_t size, size_t count, const Char* format, va_list args) {
  // A call with no buffer, no size and no count does nothing and returns 0.
  if (buffer == nullptr && size == 0 && count == 0) return 0;
  if (buffer == nullptr || size == 0) {
    errno = EINVAL;
    return -1;
  }
  if (format == nullptr) {
    buffer[0] = 0;
    errno = EINVAL;
    return -1;
  }
  // A count that does not fit (and _TRUNCATE, the largest count) cuts at the buffer's end.
  size_t limit = std::min(count, size - 1);
  // For example, size 10 with count 4 stores at most 4 units, while size 10 with _TRUNCATE stores
  // at most 9.
  Output<Char> out(buffer, limit);
  Arguments a;
  va_copy(a.list, args);
  bool ok = Format(out, format, a);
  va_end(a.list);
  if (!ok) {
    buffer[0] = 0;
    errno = EINVAL;
    return -1;
  }
  // Text longer than the limit is cut and terminated at the limit, and -1 is returned without
  // errno being set here.
  if (out.count() > limit) {
    buffer[limit] = 0;
    return -1;
  }
  buffer[out.count()] = 0;
  return out.count() > INT_MAX ? -1 : static_cast<int>(out.count());
}

}  // namespace

int _vscprintf(const char* format, va_list args) { return Measure(format, args); }
int _vscwprintf(const WCHAR* format, va_list args) { return Measure(format, args); }

// The variadic forms only wrap the va_list forms between va_start and va_end.
int _scprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = Measure(format, args);
  va_end(args);
  return result;
}

int _scwprintf(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int result = Measure(format, args);
  va_end(args);
  return result;
}

int _vsnprintf_s(char* buffer, size_t size, size_t count, const char* format, va_list args) {
  return PrintBounded(buffer, size, count, format, args);
}
int _vsnwprintf_s(WCHAR* buffer, size_t size, size_t count, const WCHAR* format, va_list args) {
  return PrintBounded(buffer, size, count, format, args);
}
// Passing _TRUNCATE makes a result that is too long get cut at the buffer's end and return -1,
// rather than fail.
int vsprintf_s(char* buffer, size_t size, const char* format, va_list args) {
  return PrintBounded(buffer, size, _TRUNCATE, format, args);
}
int vswprintf_s(WCHAR* buffer, size_t size, const WCHAR* format, va_list args) {
  return PrintBounded(buffer, size, _TRUNCATE, format, args);
}

int _snprintf_s(char* buffer, size_t size, size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = PrintBounded(buffer, size, count, format, args);
  va_end(args);
  return result;
}

int _snwprintf_s(WCHAR* buffer, size_t size, size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int result = PrintBounded(buffer, size, count, format, args);
  va_end(args);
  return result;
}

int sprintf_s(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = PrintBounded(buffer, size, _TRUNCATE, format, args);
  va_end(args);
  return result;
}

int swprintf_s(WCHAR* buffer, size_t size, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int result = PrintBounded(buffer, size, _TRUNCATE, format, args);
  va_end(args);
  return result;
}
