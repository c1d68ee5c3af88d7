// Writes packed lists (Variant type 10): element records appended in order, then stored into a variant,
// whose own Alloc takes the bytes. The device library fills its list-valued parameters this way (the
// buffer-size range, the rate list, the clock-source list, the latencies), and lists nest: an element may
// itself be a list.
#pragma once

#include <cstdint>
#include <vector>

#include "Utilities/Variant.h"

namespace VL {

class PackedListWriter {
 public:
  // Appends the record of value: {length, 0, type tag, value bytes}; an empty value gives a record
  // without bytes. Blocks that belong to someone else (types 6 and 7) are written as their bytes under
  // their own tag; whoever reads the list gets a copy.
  PackedListWriter& Add(const Variant& value);
  PackedListWriter& AddBool(bool value);
  PackedListWriter& AddInt32(int32_t value);
  PackedListWriter& AddDouble(double value);
  // Appends a list of the records written so far into `list`.
  PackedListWriter& AddList(const PackedListWriter& list);

  // Makes out a list of the records written so far (an empty list when there are none).
  void StoreTo(Variant& out) const;
  int GetCount() const { return count_; }

 private:
  void AppendRecord(int32_t tag, const void* data, uint32_t bytes);

  std::vector<uint8_t> bytes_;
  int count_ = 0;
};

}  // namespace VL
