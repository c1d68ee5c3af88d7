#include "InterleavedRatio.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace benchsupport {

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

LineBytes::LineBytes(size_t size, unsigned char fill)
    : data_(static_cast<unsigned char*>(std::aligned_alloc(64, (size + 63) / 64 * 64 + 64))), size_(size) {
  std::memset(data_, fill, size);
}

LineBytes::~LineBytes() { std::free(data_); }

int PassesPerBlock(size_t bytesPerPass) {
  constexpr size_t kBlockBytes = size_t{1} << 20;
  return static_cast<int>(std::max<size_t>(1, kBlockBytes / std::max<size_t>(1, bytesPerPass)));
}

}  // namespace benchsupport
