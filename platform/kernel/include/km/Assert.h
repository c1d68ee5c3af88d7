// What a driver function needs of its caller, checked where it starts: a lock the caller holds, the IRQL it
// runs at. A caller that breaks it is a verifier failure naming the function (km/Verifier.h), so the
// preconditions a comment would state are tested on every call the tests make. Each costs a thread-local
// read (a mutex also takes the dispatcher's lock), so they may stand on the audio path.
#pragma once

#include <km/SpinLock.h>
#include <km/Sync.h>

namespace kernel {

// The calling thread holds spin lock `lock`, taken by any of the acquire calls. Not checked while the
// spin-lock checks are off (SetSpinLockChecks).
void AssertHeld(const KSPIN_LOCK* lock, const char* call = __builtin_FUNCTION());
// The calling thread owns kernel mutex `mutex`.
void AssertHeld(PRKMUTEX mutex, const char* call = __builtin_FUNCTION());

// The calling thread runs at exactly `irql`.
void AssertIrql(KIRQL irql, const char* call = __builtin_FUNCTION());
// The calling thread runs at `highest` or below.
void AssertIrqlAtMost(KIRQL highest, const char* call = __builtin_FUNCTION());

}  // namespace kernel
