// Bucket selection of the framework's hash lists: Bits bits of a key from bit Shift up. GetBits<8,4,int>
// takes bits 4 to 11 of an id (handles and addresses are at least 16-byte granular, so bits 0-3 carry
// nothing), GetBits<8,0,long> the low 8 bits of a character code. Pointer keys are taken by address.
#pragma once

#include <cstdint>
#include <type_traits>

namespace VL {

template <unsigned Bits, unsigned Shift, class K>
unsigned GetBits(const K& key) {
  static_assert(Bits > 0 && Bits < 32 && Shift < 64);
  uint64_t word;
  if constexpr (std::is_pointer_v<K>) {
    word = reinterpret_cast<uintptr_t>(key);
  } else {
    word = static_cast<uint64_t>(key);
  }
  return static_cast<unsigned>(word >> Shift) & ((1u << Bits) - 1);
}

}  // namespace VL
