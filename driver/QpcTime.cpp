#include "QpcTime.h"

#include <ntddk.h>

namespace {

// t x unit / frequency with t split into its 32-bit halves: the high half's product is divided first and
// its remainder carried into the low half. The low part's numerator is (remainder << 32) + low x unit,
// below frequency x 2^32 + 2^32 x 10^9, which fits 64 bits while frequency stays below 2^32 - 10^9.
ULONGLONG Scale(ULONGLONG frequency, ULONGLONG t, ULONGLONG unit) {
  const ULONGLONG high = (t >> 32) * unit;
  const ULONGLONG low = (t & 0xFFFFFFFFull) * unit;
  return ((high / frequency) << 32) + (((high % frequency) << 32) + low) / frequency;
}

}  // namespace

ULONGLONG QpcTo100ns(ULONGLONG frequency, ULONGLONG t) { return Scale(frequency, t, 10000000ull); }

ULONGLONG QpcToNs(ULONGLONG frequency, ULONGLONG t) { return Scale(frequency, t, 1000000000ull); }

ULONGLONG QpcNow100ns() {
  LARGE_INTEGER frequency;
  const LARGE_INTEGER now = KeQueryPerformanceCounter(&frequency);
  return QpcTo100ns(static_cast<ULONGLONG>(frequency.QuadPart), static_cast<ULONGLONG>(now.QuadPart));
}
