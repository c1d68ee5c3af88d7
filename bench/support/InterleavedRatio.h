// A benchmark's subject beside its reference in one run: both timed in this thread's CPU time (what other
// engineers' builds on the machine take does not count) and in alternating blocks (a change of clock speed
// or cache state falls on both alike), so their ratio is one run's honest figure.
// Single-threaded: each benchmark holds its own.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace benchsupport {

// Seconds of CPU time the calling thread has used.
double ThreadCpuSeconds();

// Passes per block so one block moves about a mebibyte: the clock's own cost stays far below a block's.
int PassesPerBlock(size_t bytesPerPass);

// Laps of this thread's CPU time: Start, then each Lap adds the time since the last mark to a total of
// the caller's (the subject's, a reference's) and returns it.
class CpuLaps {
 public:
  void Start() { mark_ = ThreadCpuSeconds(); }
  double Lap(double& total) {
    const double now = ThreadCpuSeconds();
    const double lap = now - mark_;
    total += lap;
    mark_ = now;
    return lap;
  }

 private:
  double mark_ = 0;
};

// subject / reference, 0 when nothing was timed.
inline double Ratio(double subject, double reference) { return reference > 0 ? subject / reference : 0; }

// The physical reference of a move of `bytes` bytes: memcpy between two buffers of exactly that size.
class MemcpyReference {
 public:
  explicit MemcpyReference(size_t bytes) : from_(bytes, 0x11), to_(bytes, 0) {}
  void Pass() {
    std::memcpy(to_.data(), from_.data(), from_.size());
    benchmark::ClobberMemory();
  }
  size_t Bytes() const { return from_.size(); }

 private:
  std::vector<unsigned char> from_;
  std::vector<unsigned char> to_;
};

}  // namespace benchsupport
