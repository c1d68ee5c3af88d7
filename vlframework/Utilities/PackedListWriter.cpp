/*
 * Builds a packed list in one growing byte vector. Each Add call appends a record through
 * AppendRecord and counts it: a header of three 32-bit words, then the value's bytes. StoreTo
 * hands the whole vector to a variant as a list, and AddList embeds another writer's bytes as one
 * nested record.
 */
#include "Utilities/PackedListWriter.h"

#include <cstring>

namespace VL {

PackedListWriter& PackedListWriter::Add(const Variant& value) {
  int bytes = 0;
  const void* data = value.GetData(bytes);
  AppendRecord(value.GetType(), data, static_cast<uint32_t>(bytes));
  return *this;
}

PackedListWriter& PackedListWriter::AddBool(bool value) {
  // Exactly one byte is written, whatever the size of bool on this compiler.
  AppendRecord(Variant::kBool, &value, 1);
  return *this;
}

PackedListWriter& PackedListWriter::AddInt32(int32_t value) {
  AppendRecord(Variant::kInt32, &value, sizeof value);
  return *this;
}

PackedListWriter& PackedListWriter::AddDouble(double value) {
  AppendRecord(Variant::kDouble, &value, sizeof value);
  return *this;
}

PackedListWriter& PackedListWriter::AddList(const PackedListWriter& list) {
  AppendRecord(Variant::kList, list.bytes_.data(), static_cast<uint32_t>(list.bytes_.size()));
  return *this;
}

void PackedListWriter::StoreTo(Variant& out) const {
  out.SetTyped(Variant::kList, bytes_.data(), static_cast<uint32_t>(bytes_.size()));
}

void PackedListWriter::AppendRecord(int32_t tag, const void* data, uint32_t bytes) {
  // The first word is kRecordHeader plus the payload length, so an empty payload gives
  // kRecordHeader alone; the second word is always 0, the third the tag.
  const uint32_t header[3] = {Variant::kRecordHeader + bytes, 0, static_cast<uint32_t>(tag)};
  size_t at = bytes_.size();
  bytes_.resize(at + sizeof header + bytes);
  std::memcpy(bytes_.data() + at, header, sizeof header);  // records are little-endian, as is this machine
  // Skipped for an empty payload, since memcpy needs a valid source pointer even when it copies
  // zero bytes.
  if (bytes) std::memcpy(bytes_.data() + at + sizeof header, data, bytes);
  ++count_;
}

}  // namespace VL
