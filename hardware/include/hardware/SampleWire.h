// Samples on the wire. Inside the device a sample is a left-justified 32-bit value; a subslot of s bytes
// carries its top s bytes, little-endian. A converter of r bits sees only the top r bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The same for a whole packet or interval at once. Every unit on the bus runs these for each sample it
// sends or receives, so each subslot size has a loop of its own, without a per-byte loop inside, that the
// compiler can widen (a 4-byte subslot is the value itself).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a 4-byte subslot is copied as the host's own value");

inline void EncodeSamples(const int32_t* values, size_t count, uint8_t subslotBytes, uint8_t* out) {
  switch (subslotBytes) {
    case 4:
      std::memcpy(out, values, count * 4);
      return;
    case 3:
      for (size_t i = 0; i < count; ++i) {
        const uint32_t bits = static_cast<uint32_t>(values[i]) >> 8;
        out[3 * i] = static_cast<uint8_t>(bits);
        out[3 * i + 1] = static_cast<uint8_t>(bits >> 8);
        out[3 * i + 2] = static_cast<uint8_t>(bits >> 16);
      }
      return;
    case 2:
      for (size_t i = 0; i < count; ++i) {
        const uint32_t bits = static_cast<uint32_t>(values[i]) >> 16;
        out[2 * i] = static_cast<uint8_t>(bits);
        out[2 * i + 1] = static_cast<uint8_t>(bits >> 8);
      }
      return;
    default:
      for (size_t i = 0; i < count; ++i) EncodeSample(values[i], subslotBytes, out + i * subslotBytes);
  }
}

inline void DecodeSamples(const uint8_t* in, size_t count, uint8_t subslotBytes, int32_t* out) {
  switch (subslotBytes) {
    case 4:
      std::memcpy(out, in, count * 4);
      return;
    case 3:
      for (size_t i = 0; i < count; ++i) {
        const uint32_t bits =
            in[3 * i] | static_cast<uint32_t>(in[3 * i + 1]) << 8 | static_cast<uint32_t>(in[3 * i + 2]) << 16;
        out[i] = static_cast<int32_t>(bits << 8);
      }
      return;
    case 2:
      for (size_t i = 0; i < count; ++i) {
        const uint32_t bits = in[2 * i] | static_cast<uint32_t>(in[2 * i + 1]) << 8;
        out[i] = static_cast<int32_t>(bits << 16);
      }
      return;
    default:
      for (size_t i = 0; i < count; ++i) out[i] = DecodeSample(in + i * subslotBytes, subslotBytes);
  }
}

inline void QuantizeSamples(int32_t* samples, size_t count, uint8_t bits) {
  if (bits == 0 || bits >= 32) return;
  const uint32_t kept = ~((1u << (32 - bits)) - 1);
  // Four at a time: the optimiser's default cost model leaves a loop of unknown length scalar.
  typedef uint32_t Four __attribute__((vector_size(16)));
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    Four four;
    std::memcpy(&four, samples + i, sizeof four);
    four &= kept;
    std::memcpy(samples + i, &four, sizeof four);
  }
  for (; i < count; ++i) samples[i] = static_cast<int32_t>(static_cast<uint32_t>(samples[i]) & kept);
}

// DecodeSamples keeping the top `bits` bits of each sample (QuantizeSamples), in one pass where the subslot
// carries more bits than the converter takes.
inline void DecodeQuantized(const uint8_t* in, size_t count, uint8_t subslotBytes, uint8_t bits, int32_t* out) {
  if (subslotBytes != 4 || bits == 0 || bits >= 32) {
    DecodeSamples(in, count, subslotBytes, out);
    if (bits < 8 * subslotBytes) QuantizeSamples(out, count, bits);
    return;
  }
  const uint32_t kept = ~((1u << (32 - bits)) - 1);
  typedef uint32_t Four __attribute__((vector_size(16)));
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    Four four;
    std::memcpy(&four, in + 4 * i, sizeof four);
    four &= kept;
    std::memcpy(out + i, &four, sizeof four);
  }
  for (; i < count; ++i) {
    uint32_t value;
    std::memcpy(&value, in + 4 * i, sizeof value);
    out[i] = static_cast<int32_t>(value & kept);
  }
}

}  // namespace hw
