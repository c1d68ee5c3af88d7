// The framework's string: VL::StringT<WCHAR, char> holds UTF-16 text, VL::StringT<char, WCHAR> UTF-8 text,
// and each converts into the other.
//
// The characters live in a reference-counted byte buffer followed by one NUL. A string is in one of two
// states, given by the buffer's shareable flag:
// - shareable (normal): the buffer may be held by any number of strings and is never written; its size is
//   exactly (length + 1) characters, so the length costs nothing. Copying shares the buffer.
// - locked (after Lock, until Unlock): the buffer belongs to this string alone, may be larger than the text
//   and is written in place; the text ends at the first NUL.
// Empty strings share one process-wide buffer per width and never allocate. A string is used by one thread
// at a time; buffers may be shared across threads (their count is atomic).
#pragma once

#include <cstdarg>
#include <type_traits>

#include <winnt.h>

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/StringForward.h"
#include "Utilities/Storage/LIBuffer.h"

namespace VL {

template <class C, class O>
class StringArrayT;

template <class C, class O>
class StringT {
  static constexpr bool kWide = std::is_same_v<C, WCHAR>;
  static_assert((kWide && std::is_same_v<O, char>) || (std::is_same_v<C, char> && std::is_same_v<O, WCHAR>));

 public:
  using Char = C;
  using Other = StringT<O, C>;
  // The largest count the bounded operations accept; also "no bound".
  static constexpr int kMaxCount = 0x7FFFFFFE;
  // The UTF-8 text that only the wide string converts from: a type of its own in the narrow string, so
  // that clang, which also emits the wide-only members there, does not give them the names of the
  // narrow string's own char members.
  using Utf8Text = std::conditional_t<kWide, const char*, const struct NoUtf8Text*>;

  StringT();
  explicit StringT(C c);
  StringT(const C* text);
  StringT(const StringT& other);
  // The other width's text, converted (UTF-8 for the narrow string). Conversion errors keep what was
  // converted before them.
  StringT(const Other& other);
  StringT(Utf8Text utf8) requires(std::is_same_v<C, WCHAR>);
  // Takes a byte buffer as text that ends at its first NUL or at its end.
  explicit StringT(const ConstRCPtr<LIBuffer>& bytes) requires(!std::is_same_v<C, WCHAR>);
  virtual ~StringT();

  StringT& operator=(const StringT& other);

  // Up to maxCount characters of text (a negative count: no bound). A null or empty text empties the
  // string. A locked string copies into its buffer, truncating to its capacity.
  void Assign(const C* text, int maxCount = kMaxCount);
  // Up to byteCount bytes of UTF-8 text, decoded. E_FAIL when the text is not well-formed UTF-8 (what
  // decoded before the fault is kept).
  HRESULT Assign(Utf8Text utf8, int byteCount) requires(std::is_same_v<C, WCHAR>);
  // The other width's text, `length` units of it or up to its NUL when negative; E_FAIL on a conversion
  // error, keeping what was converted.
  HRESULT AssignConverted(const O* text, int length = -1);
  void Empty();

  int GetLength() const;
  bool IsEmpty() const { return GetText()[0] == 0; }
  const C* GetText() const { return static_cast<const C*>(buffer_->GetData()); }
  // The buffer behind the text: (length + 1) characters while the string is not locked.
  const ConstRCPtr<LIBuffer>& GetBuffer() const { return buffer_; }

  bool operator==(const StringT& other) const;
  // A null or empty text equals exactly the empty string.
  bool operator==(const C* text) const;
  // Ordinal on unsigned code units; a proper prefix is smaller.
  bool operator<(const StringT& other) const;

  StringT operator+(const StringT& other) const;
  StringT& operator+=(const StringT& other);
  StringT& operator+=(C c);
  // E_INVALIDARG, changing nothing, for a position outside 0..length; else S_OK.
  HRESULT Insert(int pos, const StringT& text);
  HRESULT Insert(int pos, const C* text, int count);

  // Characters from start (a negative start counts from the end), at most count of them.
  StringT Mid(int start, int count) const;
  StringT Mid(int start) const;
  StringT Left(int count) const;
  // Position of the first occurrence at or after start, or -1.
  int Find(const StringT& text, int start = 0) const;
  // Position of the first character of the set at or after start, or -1.
  int FindOneOf(const C* set, int start = 0) const;
  // Position of the last c, or -1.
  int ReverseFind(C c) const;
  // The pieces between the first count characters of separators (a text without any of them is one
  // piece, also when empty). A separator at the very end opens no empty last piece; two in a row give
  // an empty piece between them. Needs StringArrayT.h where it is called.
  StringArrayT<C, O> Split(const C* separators, int count) const requires(std::is_same_v<C, WCHAR>);

  // Without leading characters of the set; a text made only of them comes back unchanged.
  StringT TrimLeft(const C* set) const;
  StringT TrimLeft() const;
  // Without trailing characters of the set; a text made only of them becomes empty.
  StringT TrimRight(const C* set) const;
  StringT TrimRight() const;
  // Without leading and trailing characters of the set.
  StringT TrimChars(const C* set) const;
  StringT TrimChars() const;
  StringT ToUpper() const;
  StringT ToLower() const;
  // Every character of the set becomes `with`; 0 leaves the string unchanged.
  StringT& ReplaceAny(const C* set, C with);
  Other ToNarrow() const requires(std::is_same_v<C, WCHAR>);

  // A writable array of count characters (0: length + 1) with a NUL at its end, or null when the string
  // is already locked or count is negative. A shared buffer is copied first.
  C* Lock(int count = 0);
  // Ends the locked state: the buffer shrinks to the text and is shareable again. 1 when not locked.
  int Unlock();

  // printf-style text, cut at 16383 characters.
  static StringT Format(const C* format, ...);
  // "%d" (or "%u") of value with a point before the last `decimals` digits: 1234, 2 gives 12.34, 5, 2
  // gives .05; decimals of 0 or less give the plain integer.
  static StringT FromFixedPoint(int value, int decimals);
  static StringT FromFixedPoint(unsigned value, int decimals);
  // "%lf" when decimals < 0, else fixed point with that many decimals.
  static StringT FromDouble(double value, int decimals);

 private:
  template <class, class>
  friend class StringT;

  static const StringT& EmptyString();
  bool IsLocked() const { return !buffer_->IsShareable(); }
  C* Text() const { return static_cast<C*>(buffer_->GetData()); }
  int Capacity() const { return static_cast<int>(buffer_->GetSize() / sizeof(C)); }
  void AttachEmpty();
  void AssignNew(const C* text, int count);
  void Append(const C* text, int count);
  // The writable characters of a buffer of count characters held by this string alone.
  C* MakePrivate(int count);
  C* ResizeLocked(int count);
  template <class Map>
  StringT Mapped(Map map) const;
  static StringT PlacePoint(const StringT& digits, int decimals);

  RCPtr<LIBuffer> buffer_;
};

using WideString = StringT<WCHAR, char>;
using NarrowString = StringT<char, WCHAR>;

extern template class StringT<WCHAR, char>;
extern template class StringT<char, WCHAR>;

// The text of an unsigned value ("%u").
StringT<WCHAR, char> UnsignedToString(const unsigned& value);
// The string itself: the text form of a string wrapper.
StringT<WCHAR, char> StringToString(const StringT<WCHAR, char>& text);

}  // namespace VL
