// The kernel's verifier and what tests read of the kernel: wrong-IRQL calls, spin-lock misuse, bad frees
// and pool left at unload are failures, reported with the name of the call. By default a failure aborts the
// run with its message (sim::Fatal), so a real fault fails the test run; a test that provokes one on purpose
// catches it with a VerifierCapture, and the call then goes on as well as it can.
#pragma once

#include <km/KernelTypes.h>

#include <mutex>
#include <string>
#include <vector>

namespace kernel {

// Reports a failure of `call`. Used by the kernel layer and the layers built on it.
void VerifierFailure(const char* call, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Reports a failure when the caller runs above `highest`.
void VerifyIrqlAtMost(const char* call, KIRQL highest);

// Spin-lock checks (the held locks' order, their IRQL, blocking while holding one): on unless switched off.
// Tests keep them on; a benchmark may switch them off to measure the locks without them. Switch only while
// no thread holds a spin lock.
void SetSpinLockChecks(bool on);

// Records verifier failures ("call: message") instead of aborting, for its lifetime. One at a time.
class VerifierCapture {
 public:
  VerifierCapture();
  ~VerifierCapture();
  VerifierCapture(const VerifierCapture&) = delete;
  VerifierCapture& operator=(const VerifierCapture&) = delete;

  std::vector<std::string> Failures() const;
  // Answers the failures so far and forgets them.
  std::vector<std::string> Take();

 private:
  friend void Record(const std::string& failure);
  mutable std::mutex mutex_;
  std::vector<std::string> failures_;
};

// Pool in use under one tag (tag as in memory: "PcNw" is the ULONG 'wNcP').
struct PoolUsage {
  SIZE_T blocks;
  SIZE_T bytes;
};
PoolUsage PoolUsageOfTag(ULONG tag);
// Every pool and contiguous allocation the machine has made.
ULONGLONG PoolAllocationCount();
// What is allocated now, by tag, as the unload check would name it (empty when nothing is): a program that
// keeps a driver loaded compares it with an earlier reading to see what a piece of work left behind.
std::string PoolInUse();
// The next `count` allocations with `tag` fail as if pool ran out (tests of allocation failure paths).
void FailNextAllocations(ULONG tag, ULONG count);
// Reports a failure naming every tag (and contiguous memory) still allocated; the PnP manager calls it when
// a driver unloads. Answers whether nothing was left.
bool VerifyPoolFreedAtUnload(const char* driverName);

// Waits until the machine has settled: every queued DPC and work item has run, with everything they caused
// (sim::Settle). Tests call it from their own thread.
void Drain();

}  // namespace kernel
