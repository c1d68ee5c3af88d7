// The bytes Sarnel puts on the wire to a unit's control filter: the request headers of sets A and B, and
// the records whose layout follows the caller's pointer width (the buffer maps, the event pair and the
// notification event), built for either width so both forms can be checked byte for byte. A unit's
// driver tells the widths apart by the caller's process; Sarnel sends the form of its own build.
#pragma once

#include <ControlFilterRecords.h>
#include <winnt.h>

#include <cstdint>

enum class PointerWidth : uint32_t { Bits32 = 4, Bits64 = 8 };

constexpr PointerWidth kOwnPointerWidth = sizeof(void*) == 8 ? PointerWidth::Bits64 : PointerWidth::Bits32;

// Property flags of the request header.
constexpr uint32_t kPropertyGet = 1;
constexpr uint32_t kPropertySet = 2;

// A record ready to send: its bytes and how many of them count.
struct WireRecord {
  alignas(8) uint8_t bytes[sizeof(BufferSetRecord64)];
  uint32_t size;
};

// The host buffers of one direction of one unit: channel c, half h. Channels past the unit's count are null.
struct UnitBufferHalves {
  void* buffers[ASIOSESSION_CHANNELS][ASIOSESSION_HALVES];
};

class PropertyRecords {
 public:
  static ControlPropertyHeader Request(const GUID& set, uint32_t id, uint32_t flags);
  static IndexedPropertyRequest IndexedRequest(const GUID& set, uint32_t id, uint32_t flags, uint32_t index);

  // B.3, B.4: 328 bytes with 8-byte pointers, 164 bytes with 4-byte ones.
  static WireRecord BufferSet(PointerWidth width, const UnitBufferHalves& halves, uint32_t bytesPerHalf);
  // B.5: 16 bytes either way; 4-byte handles leave the last 8 bytes zero.
  static WireRecord EventPair(PointerWidth width, HANDLE half0, HANDLE half1);
  // A.7: 8 bytes either way; a 4-byte handle leaves the last 4 bytes zero.
  static WireRecord NotifyEvent(PointerWidth width, HANDLE event);
};
