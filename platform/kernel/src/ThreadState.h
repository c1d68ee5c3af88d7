// What the kernel keeps per thread: its IRQL and the spin locks it holds, most recent last.
#pragma once

#include <km/SpinLock.h>

namespace kernel {

struct ThreadState {
  static constexpr int kMaxHeldLocks = 16;
  KIRQL irql = PASSIVE_LEVEL;
  int heldCount = 0;
  PKSPIN_LOCK held[kMaxHeldLocks] = {};
};

// Constant-initialised, so every spin-lock acquire and release reaches it without an initialisation check
// or a call.
extern constinit thread_local ThreadState currentThreadState;
inline ThreadState& CurrentThreadState() { return currentThreadState; }
const char* IrqlName(KIRQL irql);

// Reports a failure when the caller holds a spin lock (it is about to block).
void VerifyNoSpinLockHeld(const char* call);
// After a DPC or work-item routine returned on a thread of the kernel: reports a routine that left the
// thread at another IRQL or holding spin locks, and puts the thread back to `irql` with no lock.
void VerifyRoutineReturned(const char* kind, const void* routine, KIRQL irql);

}  // namespace kernel
