// Samples on the wire. Inside the device a sample is a left-justified 32-bit value; a subslot of s bytes
// carries its top s bytes, little-endian. A converter of r bits sees only the top r bits.
#pragma once

#include <cstdint>

namespace hw {

inline void EncodeSample(int32_t value, uint8_t subslotBytes, uint8_t* out) {
  const uint32_t bits = static_cast<uint32_t>(value) >> (8 * (4 - subslotBytes));
  for (uint8_t i = 0; i < subslotBytes; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

inline int32_t DecodeSample(const uint8_t* in, uint8_t subslotBytes) {
  uint32_t bits = 0;
  for (uint8_t i = 0; i < subslotBytes; ++i) bits |= static_cast<uint32_t>(in[i]) << (8 * i);
  return static_cast<int32_t>(bits << (8 * (4 - subslotBytes)));
}

// Keeps the top `bits` bits (1 to 32).
inline int32_t Quantize(int32_t value, uint8_t bits) {
  if (bits == 0 || bits >= 32) return value;
  return static_cast<int32_t>(static_cast<uint32_t>(value) & ~((1u << (32 - bits)) - 1));
}

}  // namespace hw
