/*
 * Implements the copy-on-write string over reference-counted LIBuffer blocks, for both character
 * widths. An unlocked string's buffer holds exactly its text and NUL, so its length is the
 * capacity minus one; copies share that buffer, and emptying attaches the one buffer of
 * EmptyString. Lock gives the caller a private, unshareable buffer of a chosen capacity whose text
 * ends at its first NUL, and Unlock shrinks it back to text plus NUL. Changes go through AssignNew
 * (a fresh buffer) or MakePrivate (a copy when the buffer is shared, else an in-place resize), and
 * width conversion goes through the UTF converters.
 */
#include "Utilities/Storage/StringT.h"

#include <wincrt.h>
#include <winerror.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "Utilities/ConvertUTF.h"
#include "Utilities/Exception.h"
#include "Utilities/Storage/LBufferT.h"
#include "Utilities/Storage/StringArrayT.h"

namespace VL {

namespace {

// The default set for the Trim methods: space, tab, CR and LF, NUL-terminated, as the find_* calls
// that take a pointer need.
template <class C>
constexpr C kBlanks[] = {C(' '), C('\t'), C('\r'), C('\n'), C(0)};
// The set used when a Trim method is given null, so that a null set trims nothing.
template <class C>
constexpr C kNoChars[] = {C(0)};

template <class C>
using View = std::basic_string_view<C>;

// Characters before the NUL, at most maxCount of them (a negative maxCount: no bound).
template <class C>
uint32_t BoundedLength(const C* text, int maxCount) {
  // A negative bound reads up to the NUL. Otherwise the loop stops at the NUL or after maxCount
  // characters; for example, BoundedLength("abc", 2) is 2.
  if (maxCount < 0) return static_cast<uint32_t>(std::char_traits<C>::length(text));
  uint32_t n = 0;
  while (n < static_cast<uint32_t>(maxCount) && text[n]) ++n;
  return n;
}

// Bytes of a buffer of `units` characters; a size past 4 GiB cannot be allocated.
uint32_t BufferBytes(uint64_t units, size_t unitSize) {
  // The product is taken in 64 bits, so counts near the 32-bit limit are rejected instead of
  // wrapping; 3 WCHAR units give 6 bytes.
  uint64_t bytes = units * unitSize;
  if (bytes > UINT32_MAX) ThrowOutOfMemory();
  return static_cast<uint32_t>(bytes);
}

// An ASCII literal in the string's own character type ("%d" for both widths).
template <class C, size_t N>
struct Literal {
  C text[N];
  // Widens each ASCII byte, NUL included, so one literal serves both widths; Ascii("%d") yields
  // three characters.
  constexpr Literal(const char (&ascii)[N]) : text{} {
    for (size_t i = 0; i < N; ++i) text[i] = C(ascii[i]);
  }
};
template <class C, size_t N>
constexpr Literal<C, N> Ascii(const char (&ascii)[N]) {
  return Literal<C, N>(ascii);
}

// The formatting array: the longest text Format makes is one less, the rest is cut.
constexpr size_t kFormatCapacity = 16384;

// With _TRUNCATE, longer output is cut and NUL-terminated instead of failing. Format ignores the
// returned count.
template <class C>
int FormatInto(C* out, const C* format, va_list args) {
  if constexpr (std::is_same_v<C, WCHAR>) {
    return _vsnwprintf_s(out, kFormatCapacity, _TRUNCATE, format, args);
  } else {
    return _vsnprintf_s(out, kFormatCapacity, _TRUNCATE, format, args);
  }
}

// Narrow characters pass through unsigned char, because std::toupper of a negative value other
// than EOF is undefined.
template <class C>
C UpperCase(C c) {
  if constexpr (std::is_same_v<C, WCHAR>) {
    return towupper(c);
  } else {
    return static_cast<C>(std::toupper(static_cast<unsigned char>(c)));
  }
}

template <class C>
C LowerCase(C c) {
  if constexpr (std::is_same_v<C, WCHAR>) {
    return towlower(c);
  } else {
    return static_cast<C>(std::tolower(static_cast<unsigned char>(c)));
  }
}

// The throw site reported when MakePrivate gets no copy from CopyRange; the method name follows
// the width.
template <class C>
constexpr ThrowSite kLockSite{std::is_same_v<C, WCHAR> ? "VL::StringT<wchar_t,char>::Lock"
                                                       : "VL::StringT<char,wchar_t>::Lock",
                              "vlframework\\utilities\\Storage/StringT", 744};

}  // namespace

// Built from a lone NUL character, so its buffer holds just that NUL. The function-local static is
// built once and shared by every string that empties itself.
template <class C, class O>
const StringT<C, O>& StringT<C, O>::EmptyString() {
  static const StringT empty{C(0)};
  return empty;
}

// A default string shares the empty buffer, so it allocates nothing.
template <class C, class O>
StringT<C, O>::StringT() : buffer_(EmptyString().buffer_) {}

template <class C, class O>
StringT<C, O>::StringT(C c) : buffer_(LStringBuffer::Create(c ? 2 * sizeof(C) : sizeof(C), 0, true)) {
  Text()[0] = c;
}

template <class C, class O>
StringT<C, O>::StringT(const C* text) {
  // Null or empty text takes the shared empty buffer; any other text is copied, reading at most
  // kMaxCount characters.
  if (text && *text) {
    AssignNew(text, static_cast<int>(BoundedLength(text, kMaxCount)));
  } else {
    buffer_ = EmptyString().buffer_;
  }
}

template <class C, class O>
StringT<C, O>::StringT(const StringT& other) {
  // A locked buffer belongs to its string alone: copy its text, not the buffer.
  if (!other.IsLocked()) {
    buffer_ = other.buffer_;
  } else if (other.IsEmpty()) {
    // An empty locked source maps to the shared empty buffer instead of a private one-NUL copy.
    buffer_ = EmptyString().buffer_;
  } else {
    AssignNew(other.GetText(), other.GetLength());
  }
}

template <class C, class O>
StringT<C, O>::StringT(const Other& other) : buffer_(EmptyString().buffer_) {
  AssignConverted(other.GetText(), other.GetLength());
}

// A length of -1 makes AssignConverted measure the UTF-8 text and convert its NUL as well.
template <class C, class O>
StringT<C, O>::StringT(Utf8Text utf8) requires(std::is_same_v<C, WCHAR>) : buffer_(EmptyString().buffer_) {
  // The casts here and below change nothing where the constraint holds; clang also compiles these
  // bodies for the other width, where they never run.
  AssignConverted(reinterpret_cast<const O*>(utf8), -1);
}

template <class C, class O>
StringT<C, O>::StringT(const ConstRCPtr<LIBuffer>& bytes) requires(!std::is_same_v<C, WCHAR>) {
  // A missing holder, or a buffer without data, gives the empty string.
  const char* data = bytes ? static_cast<const char*>(bytes->GetData()) : nullptr;
  if (!data) {
    buffer_ = EmptyString().buffer_;
    return;
  }
  uint32_t size = bytes->GetSize();
  // strnlen stops at the first NUL or at the end of the bytes, so unterminated bytes are measured
  // without reading past them.
  uint32_t length = static_cast<uint32_t>(strnlen(data, size));
  // The bytes are shared only when they are exactly the text plus one NUL and the buffer is
  // shareable. For example, 4 bytes "abc\0" are shared, while 5 bytes "abc\0\0" or 3 bytes "abc"
  // are copied.
  if (length + 1 == size && bytes->IsShareable()) {
    buffer_ = RCPtr<LIBuffer>(bytes);  // already text and its NUL, exactly
  } else {
    // Cutting or terminating the bytes in place would change them under their other holders.
    AssignNew(reinterpret_cast<const C*>(data), static_cast<int>(length));
  }
}

template <class C, class O>
StringT<C, O>::~StringT() = default;

template <class C, class O>
StringT<C, O>& StringT<C, O>::operator=(const StringT& other) {
  // The same buffer means nothing to do, which also covers self-assignment.
  if (buffer_ == other.buffer_) return *this;
  // A locked string keeps its buffer and takes the characters; a locked source gives only its text.
  if (IsLocked() || other.IsLocked()) {
    // Assign into a locked target copies only up to its capacity and cuts longer text.
    Assign(other.GetText(), kMaxCount);
  } else {
    buffer_ = other.buffer_;
  }
  return *this;
}

template <class C, class O>
void StringT<C, O>::AttachEmpty() {
  buffer_ = EmptyString().buffer_;
}

// The old buffer is released only after the copy, so text may point into the string's own buffer.
// Adding one in 64 bits keeps count + 1 from overflowing.
template <class C, class O>
void StringT<C, O>::AssignNew(const C* text, int count) {
  RCPtr<LIBuffer> fresh = LStringBuffer::Create(BufferBytes(uint64_t(count) + 1, sizeof(C)), 0, true);
  std::char_traits<C>::copy(static_cast<C*>(fresh->GetData()), text, count);
  buffer_ = std::move(fresh);
}

template <class C, class O>
void StringT<C, O>::Assign(const C* text, int maxCount) {
  // A count of 0 reads nothing, not even the first character: the text may end right there.
  if (!text || (maxCount != 0 && !*text)) {
    Empty();
    return;
  }
  // A locked target copies with move, because text may lie inside its own buffer. For example, a
  // locked capacity of 5 given "abcdefg" keeps "abcd".
  uint32_t n = BoundedLength(text, maxCount);
  if (IsLocked()) {
    // The locked buffer cannot grow under the caller's pointer: truncate to its capacity.
    n = std::min<uint32_t>(n, Capacity() - 1);
    std::char_traits<C>::move(Text(), text, n);
    Text()[n] = 0;
    return;
  }
  AssignNew(text, static_cast<int>(n));
}

template <class C, class O>
HRESULT StringT<C, O>::Assign(Utf8Text utf8Text, int byteCount) requires(std::is_same_v<C, WCHAR>) {
  const char* utf8 = reinterpret_cast<const char*>(utf8Text);
  if (!utf8 || !*utf8 || byteCount == 0) {
    Empty();
    return S_OK;
  }
  // The bound stops at the first NUL, so the NUL itself is not converted; the converter's target
  // gets its NUL below.
  HRESULT result = AssignConverted(reinterpret_cast<const O*>(utf8), static_cast<int>(BoundedLength(utf8, byteCount)));
  // If the conversion produced no characters, an unlocked string moves to the shared empty buffer.
  if (!IsLocked() && IsEmpty()) AttachEmpty();
  return result;
}

template <class C, class O>
HRESULT StringT<C, O>::AssignConverted(const O* text, int length) {
  // A null or empty source, or a zero length, empties the string with S_OK.
  if (!text || length == 0 || *text == 0) {
    Empty();
    return S_OK;
  }
  // A locked target converts into a temporary and then copies, so its buffer keeps its address and
  // capacity, and long results are cut.
  if (IsLocked()) {
    StringT converted;
    HRESULT result = converted.AssignConverted(text, length);
    Assign(converted.GetText(), kMaxCount);
    return result;
  }
  // A negative length converts up to and including the NUL.
  uint64_t n = length < 0 ? std::char_traits<O>::length(text) + 1 : uint64_t(length);
  const O* source = text;
  UtfResult result;
  RCPtr<LIBuffer> fresh;
  if constexpr (kWide) {
    // Each byte yields at most one unit; one more unit holds the NUL.
    fresh = LStringBuffer::Create(BufferBytes(n + 1, sizeof(C)), 0, true);
    C* base = static_cast<C*>(fresh->GetData());
    C* target = base;
    // The target limit is base + n, which leaves base[n] free for the NUL written next.
    result = ConvertUTF8toUTF16(source, text + n, target, base + n, UtfMode::Lenient);
    base[n] = 0;
    // The buffer shrinks to the converted text and its NUL, which restores the exact-size rule
    // that GetLength relies on. For example, 5 UTF-8 bytes holding 3 characters shrink from 6
    // units to 4.
    fresh->Resize(BufferBytes(BoundedLength(base, -1) + 1, sizeof(C)));
  } else {
    // Each unit yields at most four bytes (three, or four for two units of a pair); one more byte for NUL.
    fresh = LStringBuffer::Create(BufferBytes(4 * n + 1, 1), 0, true);
    C* base = static_cast<C*>(fresh->GetData());
    C* target = base;
    // The target ends at base + 4 * n, so the final byte stays free for the NUL.
    result = ConvertUTF16toUTF8(source, text + n, target, base + 4 * n, UtfMode::Lenient);
    base[4 * n] = 0;
    fresh->Resize(BufferBytes(BoundedLength(base, -1) + 1, 1));
  }
  buffer_ = std::move(fresh);
  // Any converter result other than Ok gives E_FAIL, yet the lenient conversion's output is still
  // kept.
  return result == UtfResult::Ok ? S_OK : E_FAIL;
}

template <class C, class O>
void StringT<C, O>::Empty() {
  // A locked string keeps its buffer and only ends its text at position 0; an unlocked one takes
  // the shared empty buffer.
  if (IsLocked()) {
    Text()[0] = 0;
  } else {
    AttachEmpty();
  }
}

template <class C, class O>
int StringT<C, O>::GetLength() const {
  // A locked buffer may hold a shorter text than its capacity, so its length is found by scanning
  // to the first NUL within that capacity.
  if (!IsLocked()) return Capacity() - 1;
  return static_cast<int>(BoundedLength(GetText(), Capacity()));
}

template <class C, class O>
bool StringT<C, O>::operator==(const StringT& other) const {
  // Sharing a buffer implies equal text, so the comparison is skipped.
  if (buffer_ == other.buffer_) return true;
  return View<C>(GetText(), GetLength()) == View<C>(other.GetText(), other.GetLength());
}

template <class C, class O>
bool StringT<C, O>::operator==(const C* text) const {
  // A null or empty pointer equals any empty string.
  if (!text || !*text) return IsEmpty();
  return View<C>(GetText(), GetLength()) == View<C>(text);
}

template <class C, class O>
bool StringT<C, O>::operator<(const StringT& other) const {
  // The same characters are never less than themselves. Otherwise the string_view order applies:
  // character by character, with a prefix first.
  if (GetText() == other.GetText()) return false;
  return View<C>(GetText(), GetLength()) < View<C>(other.GetText(), other.GetLength());
}

template <class C, class O>
StringT<C, O> StringT<C, O>::operator+(const StringT& other) const {
  StringT result(*this);
  result += other;
  return result;
}

template <class C, class O>
StringT<C, O>& StringT<C, O>::operator+=(const StringT& other) {
  // Appending nothing leaves the buffer untouched, so a shared buffer is not copied.
  if (other.IsEmpty()) return *this;
  if (other.buffer_ == buffer_) {
    // Growing the buffer would move the text being appended.
    StringT copy;
    copy.AssignNew(GetText(), GetLength());
    Append(copy.GetText(), copy.GetLength());
  } else {
    Append(other.GetText(), other.GetLength());
  }
  return *this;
}

template <class C, class O>
StringT<C, O>& StringT<C, O>::operator+=(C c) {
  // A NUL is not appended, since it would end the text early.
  if (c) Append(&c, 1);
  return *this;
}

template <class C, class O>
void StringT<C, O>::Append(const C* text, int count) {
  int length = GetLength();
  // The sum is checked in 64 bits before any buffer changes, so the out-of-memory exception leaves
  // the string as it was.
  if (uint64_t(length) + count > uint64_t(kMaxCount)) ThrowOutOfMemory();
  int total = length + count;
  // Locked or not, the result is a private buffer of exactly the new text and its NUL; an unlocked
  // string stays shareable throughout, since nobody else holds the buffer it writes.
  C* chars = IsLocked() ? ResizeLocked(total + 1) : MakePrivate(total + 1);
  std::char_traits<C>::copy(chars + length, text, count);
  chars[total] = 0;
}

template <class C, class O>
C* StringT<C, O>::ResizeLocked(int count) {
  // Resize may move the characters, so Text() is read again afterwards.
  buffer_->Resize(BufferBytes(uint32_t(count), sizeof(C)));
  return Text();
}

template <class C, class O>
C* StringT<C, O>::MakePrivate(int count) {
  uint32_t bytes = BufferBytes(uint32_t(count), sizeof(C));
  // A buffer held elsewhere is copied at the new size, with bytes past the old end set to zero by
  // CopyRange. For example, a shared "ab\0" (3 units) grown to 4 units becomes "ab\0\0". A buffer
  // held only here is resized in place.
  if (buffer_->GetRefCount() > 1) {
    // Copy only what is kept, into a block of the new size.
    RCPtr<LIBuffer> copy = buffer_->CopyRange(bytes, 0);
    if (!copy) Throw<std::runtime_error>(kLockSite<C>);
    buffer_ = std::move(copy);
  } else {
    buffer_->Resize(bytes);
  }
  return Text();
}

template <class C, class O>
HRESULT StringT<C, O>::Insert(int pos, const StringT& text) {
  int length = GetLength();
  // pos may equal the length (an append) but no more. Out of range gives E_INVALIDARG with no
  // change.
  if (pos < 0 || pos > length) return E_INVALIDARG;
  // The two ends avoid a split. For example, Insert(2, "XY") on "abcd" builds "ab" + "XY" + "cd".
  if (pos == length) {
    *this += text;
  } else if (pos == 0) {
    *this = text + *this;
  } else {
    *this = Left(pos) + text + Mid(pos);
  }
  return S_OK;
}

template <class C, class O>
HRESULT StringT<C, O>::Insert(int pos, const C* text, int count) {
  if (pos < 0 || pos > GetLength()) return E_INVALIDARG;
  // After the range check, a null text changes nothing and still reports S_OK.
  if (!text) return S_OK;
  StringT inserted;
  // A negative count reads to the NUL.
  inserted.Assign(text, count < 0 ? kMaxCount : count);
  return Insert(pos, inserted);
}

template <class C, class O>
StringT<C, O> StringT<C, O>::Mid(int start, int count) const {
  // Positions and counts compare as unsigned 32-bit values, so a negative count takes the rest.
  uint32_t length = static_cast<uint32_t>(GetLength());
  uint32_t first = static_cast<uint32_t>(start);
  uint32_t n = static_cast<uint32_t>(count);
  // A negative start counts from the end, and if it reaches before the start, the count shrinks by
  // the overshoot. For example, on "abcdef", Mid(-8, 3) gives fromEnd -2 and n 1, so the result is
  // "a".
  if (start < 0) {
    int64_t fromEnd = int64_t(start) + length;
    if (fromEnd < 0) {
      n += static_cast<uint32_t>(fromEnd);
      fromEnd = 0;
    }
    first = static_cast<uint32_t>(fromEnd);
  }
  // A start at or past the end, or a zero count, gives the empty string.
  if (first >= length || n == 0) return StringT();
  // A negative count, read as a huge unsigned value, is clamped to the rest.
  n = std::min(n, length - first);
  // The whole string comes back as a copy, which shares the buffer unless this string is locked.
  if (first == 0 && n == length) return StringT(*this);
  StringT result;
  result.AssignNew(GetText() + first, static_cast<int>(n));
  return result;
}

template <class C, class O>
StringT<C, O> StringT<C, O>::Mid(int start) const {
  // The count is computed unsigned. For example, on a 6-character string, Mid(-2) asks for 8,
  // which Mid(start, count) clamps to the last 2.
  return Mid(start, static_cast<int>(static_cast<uint32_t>(GetLength()) - static_cast<uint32_t>(start)));
}

template <class C, class O>
StringT<C, O> StringT<C, O>::Left(int count) const {
  return Mid(0, count);
}

template <class C, class O>
int StringT<C, O>::Find(const StringT& text, int start) const {
  // A negative start searches from 0. An empty text is found at the start position if that
  // position is not past the end.
  size_t from = static_cast<size_t>(std::max(start, 0));
  size_t pos = View<C>(GetText(), GetLength()).find(View<C>(text.GetText(), text.GetLength()), from);
  return pos == View<C>::npos ? -1 : static_cast<int>(pos);
}

template <class C, class O>
int StringT<C, O>::FindOneOf(const C* set, int start) const {
  // A null or empty set finds nothing.
  if (!set || !*set) return -1;
  size_t pos = View<C>(GetText(), GetLength()).find_first_of(set, static_cast<size_t>(std::max(start, 0)));
  return pos == View<C>::npos ? -1 : static_cast<int>(pos);
}

template <class C, class O>
int StringT<C, O>::ReverseFind(C c) const {
  size_t pos = View<C>(GetText(), GetLength()).rfind(c);
  return pos == View<C>::npos ? -1 : static_cast<int>(pos);
}

template <class C, class O>
StringArrayT<C, O> StringT<C, O>::Split(const C* separators, int count) const requires(std::is_same_v<C, WCHAR>) {
  // The separators are read as exactly count characters, not up to a NUL; a negative count gives
  // an empty set.
  View<C> set = separators ? View<C>(separators, static_cast<size_t>(std::max(count, 0))) : View<C>();
  View<C> rest(GetText(), GetLength());
  StringArrayT<C, O> pieces;
  // With no separators, or none present, the result is one element: the whole string, even when it
  // is empty.
  if (set.empty() || rest.find_first_of(set) == View<C>::npos) {
    pieces.Add(*this);
    return pieces;
  }
  size_t start = 0;
  // Each separator ends a piece, so adjacent separators give empty pieces, while a trailing
  // separator adds none. For example, "a,,b," split on "," gives "a", "", "b".
  while (start < rest.size()) {
    size_t cut = std::min(rest.find_first_of(set, start), rest.size());
    pieces.Add(Mid(static_cast<int>(start), static_cast<int>(cut - start)));
    start = cut + 1;
  }
  return pieces;
}

template <class C, class O>
StringT<C, O> StringT<C, O>::TrimLeft(const C* set) const {
  size_t first = View<C>(GetText(), GetLength()).find_first_not_of(set ? set : kNoChars<C>);
  if (first == View<C>::npos) return *this;
  return Mid(static_cast<int>(first));
}

template <class C, class O>
StringT<C, O> StringT<C, O>::TrimLeft() const {
  return TrimLeft(kBlanks<C>);
}

template <class C, class O>
StringT<C, O> StringT<C, O>::TrimRight(const C* set) const {
  size_t last = View<C>(GetText(), GetLength()).find_last_not_of(set ? set : kNoChars<C>);
  // If every character is in the set, the result is empty.
  if (last == View<C>::npos) return StringT();
  // last + 1 is the kept length; for example, "ab  " keeps 2.
  return Left(static_cast<int>(last + 1));
}

template <class C, class O>
StringT<C, O> StringT<C, O>::TrimRight() const {
  return TrimRight(kBlanks<C>);
}

template <class C, class O>
StringT<C, O> StringT<C, O>::TrimChars(const C* set) const {
  return TrimRight(set).TrimLeft(set);
}

template <class C, class O>
StringT<C, O> StringT<C, O>::TrimChars() const {
  return TrimChars(kBlanks<C>);
}

template <class C, class O>
StringT<C, O>& StringT<C, O>::ReplaceAny(const C* set, C with) {
  // An empty set has nothing to replace, and a NUL replacement would cut the text, so these cases
  // return unchanged.
  if (!set || !*set || !with) return *this;
  View<C> text(GetText(), GetLength());
  size_t pos = text.find_first_of(set);
  if (pos == View<C>::npos) return *this;
  size_t length = text.size();
  View<C> chosen(set);
  C* chars = IsLocked() ? Text() : MakePrivate(static_cast<int>(length) + 1);  // copied first when shared
  // The scan starts at the first match already found, and only the private buffer is written, so
  // other holders keep the old text.
  for (; pos < length; ++pos) {
    if (chosen.find(chars[pos]) != View<C>::npos) chars[pos] = with;
  }
  return *this;
}

template <class C, class O>
template <class Map>
StringT<C, O> StringT<C, O>::Mapped(Map map) const {
  int length = GetLength();
  if (length == 0) return StringT();
  StringT result;
  result.AssignNew(GetText(), length);
  C* chars = result.Text();
  for (int i = 0; i < length; ++i) chars[i] = map(chars[i]);
  return result;
}

template <class C, class O>
StringT<C, O> StringT<C, O>::ToUpper() const {
  return Mapped(UpperCase<C>);
}

template <class C, class O>
StringT<C, O> StringT<C, O>::ToLower() const {
  return Mapped(LowerCase<C>);
}

template <class C, class O>
typename StringT<C, O>::Other StringT<C, O>::ToNarrow() const requires(std::is_same_v<C, WCHAR>) {
  // Converts to the narrow width through the converting constructor, which runs the UTF-16 to
  // UTF-8 converter.
  return Other(*this);
}

template <class C, class O>
C* StringT<C, O>::Lock(int count) {
  // Locking a locked string, or giving a negative count, returns null.
  if (IsLocked() || count < 0) return nullptr;
  // A count of 0 means room for the current text and its NUL.
  if (count == 0) count = GetLength() + 1;
  // MakePrivate sizes the buffer to exactly count characters. The last unit is set to NUL so the
  // text ends within the buffer even when cut; for example, Lock(3) on "hello" leaves "he".
  C* chars = MakePrivate(count);
  chars[count - 1] = 0;
  // From here on, copies and assignments take the text, not this buffer.
  buffer_->SetUnshareable(true);
  return chars;
}

template <class C, class O>
int StringT<C, O>::Unlock() {
  // Unlocking an unlocked string returns 1 and changes nothing.
  if (!IsLocked()) return 1;
  int length = GetLength();
  // Empty text returns to the shared empty buffer.
  if (length == 0) {
    AttachEmpty();
    return 0;
  }
  // Shrinks the buffer to the text up to its first NUL, plus one unit. For example, Lock(100)
  // filled with "abc" ends as a 4-unit buffer.
  buffer_->Resize(BufferBytes(uint64_t(length) + 1, sizeof(C)));
  Text()[length] = 0;  // the caller may have filled every position, NUL included
  buffer_->SetUnshareable(false);
  return 0;
}

template <class C, class O>
StringT<C, O> StringT<C, O>::Format(const C* format, ...) {
  // The text is formatted on the stack and then copied into an exact-size buffer.
  C text[kFormatCapacity];
  va_list args;
  va_start(args, format);
  FormatInto(text, format, args);
  va_end(args);
  StringT result;
  result.Assign(text, kMaxCount);
  return result;
}

template <class C, class O>
StringT<C, O> StringT<C, O>::PlacePoint(const StringT& digits, int decimals) {
  // Zero or negative decimals return the digits unchanged.
  if (decimals <= 0) return digits;
  // A sign stays in front: -5 with 2 decimals reads -.05.
  bool negative = digits.GetText()[0] == C('-');
  StringT magnitude = negative ? digits.Mid(1) : digits;
  int length = magnitude.GetLength();
  // Too few digits are left-padded with zeros to exactly decimals digits. For example, "5" with 2
  // decimals becomes "05" and then ".05", with no digit before the point.
  if (length < decimals) {
    StringT padded;
    C* chars = padded.Lock(decimals + 1);
    std::char_traits<C>::assign(chars, decimals - length, C('0'));
    std::char_traits<C>::copy(chars + decimals - length, magnitude.GetText(), length + 1);
    padded.Unlock();
    magnitude = padded;
    length = decimals;
  }
  // For example, "12345" with 2 decimals gives point 3 and the result "123.45".
  int point = length - decimals;
  StringT result = negative ? StringT(C('-')) : StringT();
  result += magnitude.Left(point);
  result += C('.');
  result += magnitude.Mid(point);
  return result;
}

template <class C, class O>
StringT<C, O> StringT<C, O>::FromFixedPoint(int value, int decimals) {
  // Being static constexpr, the widened format is built once per width.
  static constexpr auto kSigned = Ascii<C>("%d");
  return PlacePoint(Format(kSigned.text, value), decimals);
}

template <class C, class O>
StringT<C, O> StringT<C, O>::FromFixedPoint(unsigned value, int decimals) {
  static constexpr auto kUnsigned = Ascii<C>("%u");
  return PlacePoint(Format(kUnsigned.text, value), decimals);
}

template <class C, class O>
StringT<C, O> StringT<C, O>::FromDouble(double value, int decimals) {
  static constexpr auto kPlain = Ascii<C>("%lf");
  // %% escapes the percent, so decimals 3 first yields the format "%.3lf", which then formats the
  // value.
  static constexpr auto kFixed = Ascii<C>("%%.%dlf");
  // A negative count uses the six decimals that %lf gives by default.
  if (decimals < 0) return Format(kPlain.text, value);
  return Format(Format(kFixed.text, decimals).GetText(), value);
}

// Both widths are built here, since the members are defined in this unit.
template class StringT<WCHAR, char>;
template class StringT<char, WCHAR>;

// A negative decimals count leaves the digits as formatted, with no point.
StringT<WCHAR, char> UnsignedToString(const unsigned& value) { return StringT<WCHAR, char>::FromFixedPoint(value, -1); }

// Returns a copy, which shares the buffer unless text is locked.
StringT<WCHAR, char> StringToString(const StringT<WCHAR, char>& text) { return text; }

}  // namespace VL
