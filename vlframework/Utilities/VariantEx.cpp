/*
 * Implements VariantEx, whose owned storage is the reference-counted dataBuffer. Alloc replaces
 * that buffer and Free releases it. SetString shares a string's buffer instead of copying it. For
 * text values, the conversions render the value with ToString and parse the result with the C
 * runtime parsers.
 */
#include "Utilities/VariantEx.h"

#include <wincrt.h>

#include <cstring>

#include "Utilities/Storage/LBufferT.h"

namespace VL {

namespace {

// The bytes of a block in upper-case hexadecimal, two digits each.
StringT<WCHAR, char> HexBytes(const uint8_t* bytes, uint32_t count) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  StringT<WCHAR, char> text;
  if (!bytes || count == 0) return text;
  // Two digits per byte plus a terminator: the byte 0x3C becomes "3C".
  WCHAR* out = text.Lock(static_cast<int>(2 * count + 1));
  for (uint32_t i = 0; i < count; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  out[2 * count] = 0;
  text.Unlock();
  return text;
}

}  // namespace

// The constructor body runs with the dynamic type VariantEx, so the copy inside operator= is
// placed through VariantEx::Alloc in this object's buffer.
VariantEx::VariantEx(const VariantEx& other) : Variant(), IStringable() { Variant::operator=(other); }

VariantEx::VariantEx(const Variant& other) : Variant(), IStringable() { Variant::operator=(other); }

VariantEx& VariantEx::operator=(const VariantEx& other) {
  Variant::operator=(other);
  return *this;
}

VariantEx& VariantEx::operator=(const Variant& other) {
  Variant::operator=(other);
  return *this;
}

// Must run here: by the time ~Variant runs, dataBuffer is gone and only Variant::Free can be
// reached.
VariantEx::~VariantEx() { Reset(); }

void* VariantEx::Alloc(uint32_t n) {
  // Assigning a new buffer releases the previous one.
  dataBuffer = LByteBuffer::Create(n, 0, true);
  return dataBuffer->GetData();
}

void VariantEx::Free(void*) { dataBuffer = nullptr; }

int32_t VariantEx::SetString(const StringT<char, WCHAR>& text) {
  // Reset releases any earlier buffer before the string's buffer is shared. The size is the shared
  // buffer's size.
  Reset();
  dataBuffer = text.GetBuffer();
  value.data = dataBuffer->GetData();
  size = dataBuffer->GetSize();
  type = kString;
  return type;
}

int32_t VariantEx::SetString(const StringT<WCHAR, char>& text) { return SetString(text.ToNarrow()); }

StringT<WCHAR, char> VariantEx::ToString() const {
  switch (type) {
    case kBool:
      return StringT<WCHAR, char>(value.bytes[0] ? u"true" : u"false");
    case kInt32:
      return StringT<WCHAR, char>::Format(u"%I32d", value.i32);
    case kInt64:
      return StringT<WCHAR, char>::Format(u"%I64d", value.i64);
    case kFloat:
      return StringT<WCHAR, char>::Format(u"%f", static_cast<double>(value.f));
    case kDouble:
      return StringT<WCHAR, char>::Format(u"%f", value.d);
    case kString: {
      // The text ends at its first NUL, or at the end of the block.
      const char* text = static_cast<const char*>(value.data);
      StringT<WCHAR, char> wide;
      // strnlen keeps the read within the block even when it holds no NUL.
      if (text) wide.Assign(text, static_cast<int>(strnlen(text, size)));
      return wide;
    }
    case kExternal:
    case kExternalRaw:
    case kBytes:
      return HexBytes(Bytes(), size);
    default:
      return StringT<WCHAR, char>();
  }
}

bool VariantEx::ToBool() const {
  if (type != kString) return Variant::ToBool();
  return _wcsicmp(ToString().GetText(), u"True") == 0;
}

int32_t VariantEx::ToInt32() const {
  if (type != kString) return Variant::ToInt32();
  return _wtoi(ToString().GetText());
}

int64_t VariantEx::ToInt64() const {
  if (type != kString) return Variant::ToInt64();
  // The text is narrowed again for _atoi64.
  return _atoi64(ToString().ToNarrow().GetText());
}

float VariantEx::ToFloat() const {
  if (type != kString) return Variant::ToFloat();
  return static_cast<float>(_wtof(ToString().GetText()));
}

double VariantEx::ToDouble() const {
  if (type != kString) return Variant::ToDouble();
  return _wtof(ToString().GetText());
}

}  // namespace VL
