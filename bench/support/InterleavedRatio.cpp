#include "InterleavedRatio.h"

#include <time.h>

#include <algorithm>

namespace benchsupport {

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int PassesPerBlock(size_t bytesPerPass) {
  constexpr size_t kBlockBytes = size_t{1} << 20;
  return static_cast<int>(std::max<size_t>(1, kBlockBytes / std::max<size_t>(1, bytesPerPass)));
}

}  // namespace benchsupport
