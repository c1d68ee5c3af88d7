// The variant the panel itself makes when it reads configuration values: a Variant whose owned data
// (types 8-10) lives in a reference-counted byte buffer, that takes a string's buffer without copying
// it, that parses its text for the numeric and boolean conversions, and that renders any value as text.
//
// Its data always lives in dataBuffer: every writer reaches memory through Alloc, which replaces the
// buffer, or through SetString, which shares the string's. Text shared with a string stays shared until
// one of the two writes (copy-on-write), and the variant never writes.
#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/IStringable.h"
#include "Utilities/Storage/LIBuffer.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Variant.h"

namespace VL {

class VariantEx : public Variant, public IStringable {
 public:
  VariantEx() = default;
  VariantEx(const VariantEx& other);
  VariantEx(const Variant& other);
  VariantEx& operator=(const VariantEx& other);
  VariantEx& operator=(const Variant& other);
  ~VariantEx() override;

  // Type 9 parses its text: "True" in any letter case is true, everything else false; the numbers are
  // the leading decimal number of the text (0 when there is none; 32-bit results saturate). Other types
  // convert as Variant does.
  bool ToBool() const override;
  int32_t ToInt32() const override;
  int64_t ToInt64() const override;
  float ToFloat() const override;
  double ToDouble() const override;
  // A new zero-filled buffer of n bytes replaces dataBuffer; its data, or null for 0 bytes.
  void* Alloc(uint32_t n) override;
  // Releases dataBuffer (the argument is always its data).
  void Free(void* data) override;

  // "true"/"false", the number in decimal ("%f" for float and double), the text, the bytes of a block in
  // upper-case hexadecimal, or the empty string for empty values and lists.
  StringT<WCHAR, char> ToString() const override;

  using Variant::SetString;
  // Type 9 holding the string's own buffer (a private copy when the string is locked); returns 9.
  int32_t SetString(const StringT<char, WCHAR>& text);
  // The UTF-8 form of the text, as above.
  int32_t SetString(const StringT<WCHAR, char>& text);

 private:
  ConstRCPtr<LIBuffer> dataBuffer;
};

}  // namespace VL
