// The typed value of every device parameter and parameter-change payload. It crosses the boundary to
// the device-interface library by pointer, which reads it and fills it in place, so its layout, its
// type tags and the order of its virtual operations are fixed:
//   offset 0  table pointer
//   offset 8  value: the value of types 1-5 (bool in the first byte, 32-bit values in the first four),
//             or the data pointer of types 6-10 (the rest 0)
//   offset 16 size:  u32 byte count of the data of types 6-10, else 0
//   offset 20 type:  i32 tag (Type)
//
// Ownership: types above 7 own their data. Owned data is always obtained through the virtual Alloc and
// given back through the virtual Free, so the class of the variant decides where it lives (VariantEx
// keeps it in a reference-counted buffer); whoever places owned data in a variant must take it from
// that variant's Alloc. Types 6 and 7 point at memory owned by someone else and are never freed. A
// class that overrides Alloc empties itself (Reset) in its own destructor: by the time this class's
// destructor runs, only this class's Free can be called.
//
// Packed lists (type 10) are a run of element records, each {u32 length of the whole record including
// this 12-byte header, u32 0, u32 type tag 0-10, value bytes}, little-endian, without gaps. Their bytes
// come from outside (the device library, the registry): a walk stops at the first record that does not
// fit in the block, and only the records before it count.
#pragma once

#include <cstdint>

#include <winnt.h>

namespace VL {

class alignas(8) Variant {
 public:
  enum Type : int32_t {
    kEmpty = 0,
    kBool = 1,
    kInt32 = 2,
    kInt64 = 3,
    kFloat = 4,
    kDouble = 5,
    kExternal = 6,       // someone else's block
    kExternalRaw = 7,    // the same, without raw access (GetRaw gives nothing)
    kBytes = 8,          // owned byte block
    kString = 9,         // owned narrow (UTF-8) text; size counts its bytes with the NUL
    kList = 10,          // owned packed list of element records
  };
  // The header of an element record.
  static constexpr uint32_t kRecordHeader = 12;

  // All eight bytes of the value are zeroed (the array is the widest member): a union's `{}` zeroes its first
  // member only, and the data pointer of an empty list, read where the type says it owns a block, must be null.
  Variant() : value{.bytes = {}}, size(0), type(kEmpty) {}
  Variant(const Variant& other);
  // A variant assigned to itself stays unchanged; owned data is copied through this variant's Alloc.
  Variant& operator=(const Variant& other);
  virtual ~Variant();

  // Conversions never fail: a type that does not convert gives 0 or false. Floating values round half
  // away from zero; a result out of the integer's range, and NaN, give its most negative value. Byte
  // blocks shorter than the integer read as if padded with zero bytes.
  virtual bool ToBool() const;
  virtual int32_t ToInt32() const;
  virtual int64_t ToInt64() const;
  virtual float ToFloat() const;
  virtual double ToDouble() const;
  // The data and its size in bytes: the inline value for types 1-5, the block for 6-10, null and 0 when empty.
  virtual const void* GetData(int& size) const;
  // The data and an element count: the inline value (1) for types 1-5, the block and its size for types
  // 6, 8 and 9, null and 0 for the others.
  virtual const void* GetRaw(int& count) const;
  // The text of a type-9 value, else null.
  virtual const char* GetString() const;
  // Owned data: n bytes from the array form of operator new, given back with the array form of delete.
  virtual void* Alloc(uint32_t n);
  virtual void Free(void* data);

  Type GetType() const { return static_cast<Type>(type); }
  uint32_t GetSize() const { return size; }

  // Frees owned data and makes the variant empty.
  void Clear();
  // Same type and value: floats by numeric equality, types 6 and 7 by identity (pointer and size),
  // owned data by size and bytes.
  bool operator==(const Variant& other) const;

  // A value of the given tag from `bytes` bytes at data: tags 1-5 need their exact width (1, 4, 8, 4, 8);
  // tag 9 takes the text up to its first NUL within the bytes; tags 6, 7 and 8 give an owned copy of
  // type 8; tag 10 an owned copy as a list. Returns the resulting tag, or 0 (the variant left empty)
  // when the tag or the width is refused.
  int32_t SetTyped(int32_t tag, const void* data, uint32_t bytes);
  // A private copy of NUL-terminated text as type 9; returns 9.
  int32_t SetString(const char* text);
  // A private copy of the bytes as type 8; returns 8.
  int32_t SetBytes(const void* data, uint32_t bytes);
  // The value of one element record with `available` bytes readable at record. S_OK, or E_FAIL leaving
  // the variant unchanged when the record is malformed or does not fit.
  HRESULT Deserialize(const void* record, uint32_t available);

  // The number of well-formed records at the start of a type-10 value; 0 for other types.
  int GetListCount() const;
  // Element `index` of a type-10 value into out: 0, or -1 with out empty when there is no such element.
  int GetListElement(uint32_t index, Variant& out) const;

 protected:
  union Value {
    bool b;
    int32_t i32;
    int64_t i64;
    float f;
    double d;
    void* data;
    uint8_t bytes[8];
  };

  // Frees owned data through Free and zeroes value, size and type.
  void Reset();
  const uint8_t* Bytes() const { return static_cast<const uint8_t*>(value.data); }
  // The first `width` bytes of a block, little-endian, missing bytes read as 0.
  uint64_t ReadBlock(uint32_t width) const;
  // Offset of the next record after the one at `offset`, or 0 when that record is malformed or runs
  // past the block.
  uint32_t NextRecord(uint32_t offset) const;
  // Whether data points into this variant's own owned block (which the setters free before copying).
  bool Overlaps(const void* data) const;
  // Frees owned data, then `room` bytes from Alloc holding `bytes` bytes of data and zeros after them.
  int32_t StoreOwned(const void* data, uint32_t bytes, uint32_t room, int32_t tag);

  Value value;
  uint32_t size;
  int32_t type;
};

// Values of the inline types, as a device reports them.
Variant BoolVariant(bool value);
Variant Int32Variant(int32_t value);
Variant DoubleVariant(double value);

}  // namespace VL
