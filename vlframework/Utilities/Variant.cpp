/*
 * Implements Variant's conversions, copies, setters and packed-list reading. Conversions and
 * comparison switch on the type tag. Every setter ends in StoreOwned, which empties the variant
 * and copies into a block from the virtual Alloc. Setters first check Overlaps, so a source inside
 * the variant's own block is copied out before Reset frees it. The list readers walk records with
 * NextRecord, and Deserialize turns one record into a value through SetTyped.
 */
#include "Utilities/Variant.h"

#include <winerror.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>

#include "Utilities/Rounding.h"

namespace VL {

namespace {

// Tags 8 to 10 own their block; 6 and 7 only borrow theirs, so nothing here frees them.
bool IsOwned(int32_t type) { return type >= Variant::kBytes && type <= Variant::kList; }

uint32_t ReadWord(const uint8_t* at) {
  uint32_t word;
  std::memcpy(&word, at, sizeof word);  // records are packed: no alignment
  return word;
}

// When RoundToInteger gives no value, the lowest value of Int is returned: for example, 3e9
// converted to int32 gives -2147483648.
template <class Int, class F>
Int RoundOrLowest(F value) {
  return RoundToInteger<Int>(value).value_or(std::numeric_limits<Int>::min());
}

// The width of each inline type, 0 for the others.
uint32_t InlineWidth(int32_t type) {
  switch (type) {
    case Variant::kBool:
      return 1;
    case Variant::kInt32:
    case Variant::kFloat:
      return 4;
    case Variant::kInt64:
    case Variant::kDouble:
      return 8;
    default:
      return 0;
  }
}

}  // namespace

// Delegating to the default constructor zeroes every field first, so the Reset inside operator=
// sees an empty variant and frees nothing.
Variant::Variant(const Variant& other) : Variant() { *this = other; }

Variant::~Variant() {
  // The outside library and the ASIO driver are compiled against this very layout.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  static_assert(offsetof(Variant, value) == 8 && sizeof(Value) == 8);
  static_assert(offsetof(Variant, size) == 16 && offsetof(Variant, type) == 20);
  static_assert(sizeof(Variant) == 24 && alignof(Variant) == 8);
#pragma GCC diagnostic pop
  // A class's own destructor gives back what its own Alloc gave; only this class's data is left here.
  if (IsOwned(type)) Variant::Free(value.data);
}

Variant& Variant::operator=(const Variant& other) {
  if (this == &other) return *this;
  Reset();
  // The copy comes from this variant's own Alloc, so a subclass target keeps it in its own storage
  // rather than sharing the source's block.
  if (IsOwned(other.type)) {
    void* data = Alloc(other.size);
    if (other.size) std::memcpy(data, other.value.data, other.size);
    value.data = data;
  } else {
    value = other.value;  // types 6 and 7 share the other's block, still unowned
  }
  size = other.size;
  type = other.type;
  return *this;
}

void Variant::Reset() {
  if (IsOwned(type)) Free(value.data);
  value = Value{.bytes = {}};  // every byte, not only the first member's (see the constructor)
  size = 0;
  type = kEmpty;
}

void Variant::Clear() { Reset(); }

void* Variant::Alloc(uint32_t n) { return new uint8_t[n]; }

void Variant::Free(void* data) { delete[] static_cast<uint8_t*>(data); }

// Copies at most size bytes into the low end of a zeroed word: a 2-byte block {0x34, 0x12} read
// with width 4 gives 0x1234.
uint64_t Variant::ReadBlock(uint32_t width) const {
  uint64_t word = 0;
  if (value.data) std::memcpy(&word, value.data, std::min(size, width));  // little-endian host
  return word;
}

bool Variant::ToBool() const {
  switch (type) {
    case kBool:
      return value.bytes[0] != 0;
    case kInt32:
      return value.i32 != 0;
    case kInt64:
      return value.i64 != 0;
    case kFloat:
      return value.f != 0;  // NaN is true
    case kDouble:
      return value.d != 0;
    case kExternal:
    case kExternalRaw:
      return value.data != nullptr;
    case kBytes:
    case kList:
      return size != 0;
    case kString:
      // Size counts the NUL, so the empty text (size 1) is false.
      return size > 1;
    default:
      return false;
  }
}

int32_t Variant::ToInt32() const {
  switch (type) {
    case kBool:
      return value.bytes[0];
    case kInt32:
      return value.i32;
    case kInt64:
      // Keeps the low 32 bits: 0x100000005 gives 5.
      return static_cast<int32_t>(value.i64);
    case kFloat:
      // The float is widened first, so the rounding works in double precision.
      return RoundOrLowest<int32_t>(static_cast<double>(value.f));
    case kDouble:
      return RoundOrLowest<int32_t>(value.d);
    case kExternal:
    case kExternalRaw:
    case kBytes:
      return static_cast<int32_t>(ReadBlock(4));
    case kString:
      // A string converts to its length without the NUL, not to a parsed number: "abc" (size 4)
      // gives 3.
      return size ? static_cast<int32_t>(size - 1) : 0;
    default:
      return 0;
  }
}

int64_t Variant::ToInt64() const {
  switch (type) {
    case kBool:
      return value.bytes[0];
    case kInt32:
      return value.i32;
    case kInt64:
      return value.i64;
    case kFloat:
      return RoundOrLowest<int64_t>(value.f);  // in single precision: 0.49999997f rounds to 1
    case kDouble:
      return RoundOrLowest<int64_t>(value.d);
    case kExternal:
    case kExternalRaw:
    case kBytes:
      return static_cast<int64_t>(ReadBlock(8));
    case kString:
      return size ? int64_t{size} - 1 : 0;
    default:
      return 0;
  }
}

float Variant::ToFloat() const {
  switch (type) {
    case kBool:
      return value.bytes[0];
    case kInt32:
      return static_cast<float>(value.i32);
    case kInt64:
      return static_cast<float>(value.i64);
    case kFloat:
      return value.f;
    case kDouble:
      return static_cast<float>(value.d);
    case kExternal:
    case kExternalRaw:
    case kBytes:
    case kString:
      // The qualified call skips virtual dispatch, so a subclass's own ToInt32 (for example, one
      // that parses text) is not used here.
      return static_cast<float>(Variant::ToInt32());
    default:
      return 0;
  }
}

double Variant::ToDouble() const {
  switch (type) {
    case kBool:
      return value.bytes[0];
    case kInt32:
      return value.i32;
    case kInt64:
      return static_cast<double>(value.i64);
    case kFloat:
      return value.f;
    case kDouble:
      return value.d;
    case kExternal:
    case kExternalRaw:
    case kBytes:
    case kString:
      // As in ToFloat, the base ToInt64 is called directly, so a string converts to its length.
      return static_cast<double>(Variant::ToInt64());
    default:
      return 0;
  }
}

const void* Variant::GetData(int& bytes) const {
  if (uint32_t width = InlineWidth(type)) {
    bytes = static_cast<int>(width);
    // The inline value starts at the union's first byte, so a bool is reported as 1 byte at the
    // start of value.
    return &value;
  }
  if (type >= kExternal && type <= kList) {
    bytes = static_cast<int>(size);
    return value.data;
  }
  bytes = 0;
  return nullptr;
}

const void* Variant::GetRaw(int& count) const {
  if (InlineWidth(type)) {
    count = 1;
    return &value;
  }
  // Type 7 and lists fall through to null and 0.
  if (type == kExternal || type == kBytes || type == kString) {
    count = static_cast<int>(size);
    return value.data;
  }
  count = 0;
  return nullptr;
}

const char* Variant::GetString() const { return type == kString ? static_cast<const char*>(value.data) : nullptr; }

bool Variant::operator==(const Variant& other) const {
  if (type != other.type) return false;
  switch (type) {
    case kEmpty:
      return true;
    case kBool:
      return value.bytes[0] == other.value.bytes[0];
    case kInt32:
      return value.i32 == other.value.i32;
    case kInt64:
      return value.i64 == other.value.i64;
    case kFloat:
      // Floats compare numerically, so a NaN value is not equal to itself.
      return value.f == other.value.f;
    case kDouble:
      return value.d == other.value.d;
    case kExternal:
    case kExternalRaw:
      return value.data == other.value.data && size == other.size;
    case kBytes:
    case kString:
    case kList:
      // The size check comes first, so memcmp is never given the null data of an empty block.
      return size == other.size && (size == 0 || std::memcmp(value.data, other.value.data, size) == 0);
    default:
      return false;
  }
}

int32_t Variant::SetTyped(int32_t tag, const void* data, uint32_t bytes) {
  // The source is copied out first and the pointer is rebased to the same offset in the copy: data
  // at Bytes()+12 becomes source.Bytes()+12.
  if (Overlaps(data)) {
    Variant source(*this);  // Reset would free the bytes we are about to copy
    return SetTyped(tag, source.Bytes() + (static_cast<const uint8_t*>(data) - Bytes()), bytes);
  }
  Reset();
  // Reset has already run, so a refused tag or width leaves the variant empty.
  if (tag < kBool || tag > kList) return kEmpty;
  if (bytes != 0 && !data) return kEmpty;
  if (uint32_t width = InlineWidth(tag)) {
    if (bytes != width) return kEmpty;
    std::memcpy(&value, data, width);
    type = tag;
    return type;
  }
  if (tag == kString) {
    const char* text = static_cast<const char*>(data);
    // Only the text before the first NUL within the bytes is kept, plus a new NUL: the 5 bytes
    // "ab\0cd" give length 2 and size 3.
    uint32_t length = bytes ? static_cast<uint32_t>(strnlen(text, bytes)) : 0;
    return StoreOwned(text, length, length + 1, kString);
  }
  // Tags 6, 7 and 8 all become an owned copy of type 8.
  return StoreOwned(data, bytes, bytes, tag == kList ? kList : kBytes);
}

int32_t Variant::SetString(const char* text) {
  // A null pointer is stored as the empty string, of size 1.
  if (!text) text = "";
  if (Overlaps(text)) {
    Variant source(*this);
    return SetString(reinterpret_cast<const char*>(source.Bytes()) + (text - reinterpret_cast<const char*>(Bytes())));
  }
  uint32_t length = static_cast<uint32_t>(std::strlen(text));
  return StoreOwned(text, length, length + 1, kString);
}

int32_t Variant::SetBytes(const void* data, uint32_t bytes) {
  // Null data with a nonzero count empties the variant and returns 0.
  if (bytes && !data) {
    Reset();
    return kEmpty;
  }
  if (Overlaps(data)) {
    Variant source(*this);
    return SetBytes(source.Bytes() + (static_cast<const uint8_t*>(data) - Bytes()), bytes);
  }
  return StoreOwned(data, bytes, bytes, kBytes);
}

bool Variant::Overlaps(const void* data) const {
  if (!IsOwned(type) || !value.data || !data) return false;
  std::less_equal<const void*> notAfter;
  // std::less_equal gives a total order even for unrelated pointers, where the built-in <= does
  // not. The range is half-open: [block, block + size).
  return notAfter(value.data, data) && !notAfter(Bytes() + size, data);
}

// Callers must already have copied out any source that Overlaps reports, because Reset frees the
// block first. Only strings ask for more room than data (one byte, for the NUL).
int32_t Variant::StoreOwned(const void* data, uint32_t bytes, uint32_t room, int32_t tag) {
  Reset();
  uint8_t* block = static_cast<uint8_t*>(Alloc(room));
  if (bytes) std::memcpy(block, data, bytes);
  if (room > bytes) std::memset(block + bytes, 0, room - bytes);
  value.data = block;
  size = room;
  type = tag;
  return type;
}

HRESULT Variant::Deserialize(const void* record, uint32_t available) {
  // Every failure is returned before Reset, so the variant keeps its old value.
  if (!record || available < kRecordHeader) return E_FAIL;
  const uint8_t* at = static_cast<const uint8_t*>(record);
  uint32_t length = ReadWord(at);
  uint32_t tag = ReadWord(at + 8);
  // Reads length at offset 0, a word that must be 0 at offset 4, and the tag at offset 8. The tag
  // is unsigned, so a negative stored tag also fails the check against kList.
  if (length < kRecordHeader || length > available || ReadWord(at + 4) != 0 || tag > kList) return E_FAIL;
  if (length == kRecordHeader) {
    // A bare 12-byte header is valid only for the empty type or an empty list: {12, 0, 10} gives a
    // list with null data and size 0.
    if (tag != kEmpty && tag != kList) return E_FAIL;
    Reset();
    type = static_cast<int32_t>(tag);  // an empty list has no data
    return S_OK;
  }
  if (tag == kEmpty) return E_FAIL;
  // {16, 0, 2, four bytes} gives an int32. {15, 0, 2, three bytes} is refused by SetTyped, yet
  // S_OK is still returned.
  SetTyped(static_cast<int32_t>(tag), at + kRecordHeader, length - kRecordHeader);  // a refused width leaves it empty
  return S_OK;
}

uint32_t Variant::NextRecord(uint32_t offset) const {
  // The sums are computed in 64 bits, so a large offset or length cannot wrap past the size check.
  // The return value 0 cannot be a real next offset, since every length is at least 12.
  if (uint64_t{offset} + kRecordHeader > size) return 0;
  uint32_t length = ReadWord(Bytes() + offset);
  if (length < kRecordHeader || uint64_t{offset} + length > size) return 0;
  return offset + length;
}

int Variant::GetListCount() const {
  if (type != kList || size <= 4) return 0;
  int count = 0;
  // The break skips ++count, so only records that fit are counted. A tail of 4 bytes or fewer is
  // not examined: with records of 16 and 12 bytes in a 28-byte block, the offsets are 16 and then
  // 28, giving 2.
  for (uint32_t offset = 0; uint64_t{offset} + 4 < size; ++count) {
    offset = NextRecord(offset);
    if (offset == 0) break;
  }
  return count;
}

int Variant::GetListElement(uint32_t index, Variant& out) const {
  if (&out == this) {
    // The list is copied first, because out.Reset() would free the block being read.
    Variant list(*this);  // out is emptied first
    return list.GetListElement(index, out);
  }
  out.Reset();
  // GetListCount walks the whole list on every call.
  if (type != kList || size <= 4 || index >= static_cast<uint32_t>(GetListCount())) return -1;
  uint32_t offset = 0;
  for (uint32_t i = 0; i < index; ++i) offset = NextRecord(offset);  // counted above: every step fits
  // A counted record that Deserialize refuses (a nonzero word at offset 4, or a tag above 10)
  // leaves out empty, and 0 is still returned.
  out.Deserialize(Bytes() + offset, size - offset);
  return 0;
}

// Built through SetTyped, so the width checks apply.
Variant BoolVariant(bool value) {
  Variant v;
  v.SetTyped(Variant::kBool, &value, sizeof value);
  return v;
}

Variant Int32Variant(int32_t value) {
  Variant v;
  v.SetTyped(Variant::kInt32, &value, sizeof value);
  return v;
}

Variant DoubleVariant(double value) {
  Variant v;
  v.SetTyped(Variant::kDouble, &value, sizeof value);
  return v;
}

}  // namespace VL
