/*
 * Implements the shared timing and buffer helpers: a read of this thread's CPU clock, and buffers
 * that take one line more than asked so OnLine can start them on a 64-byte boundary.
 */
#include "InterleavedRatio.h"

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace benchsupport {

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

namespace {

constexpr size_t kLine = 64;

// The first address on a line within `room`, which holds a line more than it is to give.
unsigned char* OnLine(std::vector<unsigned char>& room) {
  const auto address = reinterpret_cast<uintptr_t>(room.data());
  // An address 40 past a line boundary gives (64 - 40) % 64 = 24; an aligned one gives 0, not 64.
  return room.data() + (kLine - address % kLine) % kLine;
}

}  // namespace

// room_ is declared before data_, so it is already sized when OnLine reads it.
LineBytes::LineBytes(size_t size, unsigned char fill) : room_(size + kLine), data_(OnLine(room_)), size_(size) {
  std::memset(data_, fill, size);
}

MemcpyReference::MemcpyReference(size_t bytes, bool onLines)
    : fromRoom_(bytes + (onLines ? kLine : 0), 0x11),
      toRoom_(bytes + (onLines ? kLine : 0), 0),
      from_(onLines ? OnLine(fromRoom_) : fromRoom_.data()),
      to_(onLines ? OnLine(toRoom_) : toRoom_.data()),
      bytes_(bytes) {}

int PassesPerBlock(size_t bytesPerPass) {
  constexpr size_t kBlockBytes = size_t{1} << 20;
  // 768 bytes per pass give 1365 passes; a mebibyte or more gives 1, and 0 bytes count as 1.
  return static_cast<int>(std::max<size_t>(1, kBlockBytes / std::max<size_t>(1, bytesPerPass)));
}

}  // namespace benchsupport
