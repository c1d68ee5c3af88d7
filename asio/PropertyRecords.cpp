/*
 * Builds the request headers and the records whose layout depends on pointer width for the control
 * filter. Pointers and handles are zero-extended to 64 bits or cut to their low 32, the width's
 * record is filled, and Wire copies it into a WireRecord whose size counts its bytes. No state is
 * kept between calls.
 */
#include "PropertyRecords.h"

#include <cstring>

namespace {

// A 32-bit process's pointers and handles fit in 32 bits; the unit's driver widens them again.
uint32_t Narrow(const void* value) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)); }
// Zero-extends, since uintptr_t is unsigned.
uint64_t Wide(const void* value) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value)); }

// Copies the record into a zeroed WireRecord, so bytes past its size stay zero; the static_assert
// keeps every record within the buffer.
template <typename Record>
WireRecord Wire(const Record& record) {
  static_assert(sizeof(Record) <= sizeof(WireRecord::bytes));
  WireRecord wire{};
  std::memcpy(wire.bytes, &record, sizeof(Record));
  wire.size = sizeof(Record);
  return wire;
}

}  // namespace

ControlPropertyHeader PropertyRecords::Request(const GUID& set, uint32_t id, uint32_t flags) {
  return ControlPropertyHeader{set, id, flags};
}

IndexedPropertyRequest PropertyRecords::IndexedRequest(const GUID& set, uint32_t id, uint32_t flags,
                                                       uint32_t index) {
  return IndexedPropertyRequest{Request(set, id, flags), index, 0};
}

WireRecord PropertyRecords::BufferSet(PointerWidth width, const UnitBufferHalves& halves, uint32_t bytesPerHalf) {
  if (width == PointerWidth::Bits64) {
    BufferSetRecord64 record{};
    // Flattened channel-major: channel c, half h at c * 2 + h, so channel 3, half 1 lands at 7.
    for (uint32_t c = 0; c < ASIOSESSION_CHANNELS; ++c)
      for (uint32_t h = 0; h < ASIOSESSION_HALVES; ++h) record.buffers[c * 2 + h] = Wide(halves.buffers[c][h]);
    record.bytesPerHalf = bytesPerHalf;
    return Wire(record);
  }
  BufferSetRecord32 record{};
  for (uint32_t c = 0; c < ASIOSESSION_CHANNELS; ++c)
    for (uint32_t h = 0; h < ASIOSESSION_HALVES; ++h) record.buffers[c * 2 + h] = Narrow(halves.buffers[c][h]);
  record.bytesPerHalf = bytesPerHalf;
  return Wire(record);
}

WireRecord PropertyRecords::EventPair(PointerWidth width, HANDLE half0, HANDLE half1) {
  if (width == PointerWidth::Bits64) return Wire(EventPairRecord64{{Wide(half0), Wide(half1)}});
  return Wire(EventPairRecord32{{Narrow(half0), Narrow(half1)}, {0, 0}});
}

WireRecord PropertyRecords::NotifyEvent(PointerWidth width, HANDLE event) {
  if (width == PointerWidth::Bits64) return Wire(NotifyEventRecord64{Wide(event)});
  return Wire(NotifyEventRecord32{Narrow(event), 0});
}
