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

// Bytes that start on a cache line (64 bytes). What a short run costs depends on where its buffers start (an
// access across two lines costs two), and the heap puts blocks wherever earlier ones left room, so a
// benchmark of short runs gives its subject and its reference buffers that start alike.
class LineBytes {
 public:
  explicit LineBytes(size_t size, unsigned char fill = 0);
  LineBytes(const LineBytes&) = delete;
  LineBytes& operator=(const LineBytes&) = delete;
  unsigned char* data() { return data_; }
  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }
  unsigned char& operator[](size_t i) { return data_[i]; }

 private:
  std::vector<unsigned char> room_;  // the size and up to a line before it
  unsigned char* data_;
  size_t size_;
};

// The physical reference of a move of `bytes` bytes: memcpy between two buffers of exactly that size, placed
// by the heap or, `onLines`, each starting on a cache line.
class MemcpyReference {
 public:
  explicit MemcpyReference(size_t bytes, bool onLines = false);
  void Pass() {
    std::memcpy(to_, from_, bytes_);
    benchmark::ClobberMemory();
  }
  size_t Bytes() const { return bytes_; }

 private:
  std::vector<unsigned char> fromRoom_;
  std::vector<unsigned char> toRoom_;
  const unsigned char* from_;
  unsigned char* to_;
  size_t bytes_;
};

}  // namespace benchsupport
