#include <km/Assert.h>
#include <km/SpinLock.h>
#include <km/Verifier.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>

#include "ThreadState.h"

namespace kernel {
namespace {

// The lock word is 0 while the lock is free, else the holder's thread state (its address: one per thread,
// and the one thread-local look-up every acquire and release needs anyway), so re-acquiring by the holder is
// caught instead of spinning forever. Bit 0 is set while a waiter may sleep on the word: only then does a
// release wake anyone. An uncontended acquire is one locked instruction and its release a plain store: only
// the holder ever clears the word, so the release need not be an atomic exchange.
constexpr ULONG_PTR kSleeper = 1;

// That plain store can overwrite a sleeper bit set after the releaser looked at the word (the releaser lost
// its processor between the two), and with it that waiter's wake-up. So sleepers also wake on their own
// after this long and look again; a lost wake-up costs at most this, and nothing else waits on it.
constexpr long kLongestSleepNs = 200 * 1000;

// Sleeping uses the word's low half, where the sleeper bit and the holder's low address bits are.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the futex is the lock word's low half");
int* LowHalf(PKSPIN_LOCK lock) { return reinterpret_cast<int*>(lock); }

void SleepWhileWordIs(PKSPIN_LOCK lock, ULONG_PTR value) {
  timespec longest = {0, kLongestSleepNs};
  syscall(SYS_futex, LowHalf(lock), FUTEX_WAIT_PRIVATE, static_cast<int>(value), &longest, nullptr, 0);
}

void WakeSleepers(PKSPIN_LOCK lock) {
  syscall(SYS_futex, LowHalf(lock), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

ULONG_PTR TokenOf(const ThreadState& state) { return reinterpret_cast<ULONG_PTR>(&state); }

std::atomic<bool> lockChecks{true};
bool Checking() { return lockChecks.load(std::memory_order_relaxed); }

// Every rule a caller can break is reported out of line: an acquire or a release that breaks none runs
// through without the registers and stack a report's call needs. The steps of an acquire and a release are
// inlined into each entry point, so one that breaks none is a single call with no frame of its own.
[[gnu::cold, gnu::noinline]] void ReportIrqlAbove(const char* call, KIRQL irql, KIRQL highest) {
  VerifierFailure(call, "called at %s; allowed up to %s", IrqlName(irql), IrqlName(highest));
}

[[gnu::cold, gnu::noinline]] void ReportNotAtDispatch(const char* call, KIRQL irql) {
  VerifierFailure(call, "called at %s; it needs DISPATCH_LEVEL", IrqlName(irql));
}

[[gnu::cold, gnu::noinline]] void ReportRaisedByRelease(const char* call, KIRQL newIrql, KIRQL irql) {
  VerifierFailure(call, "asked to return to %s from %s", IrqlName(newIrql), IrqlName(irql));
}

[[gnu::always_inline]] inline void VerifyAtDispatch(const char* call, const ThreadState& state) {
  if (state.irql < DISPATCH_LEVEL && Checking()) [[unlikely]] {
    ReportNotAtDispatch(call, state.irql);
  }
}

// Here a holder is an ordinary thread that can lose its core, not a processor at raised IRQL: a waiter with
// real-time priority that kept spinning (or yielding, which never lets a lower priority run) could starve the
// holder for as long as the scheduler lets it. So after a short spin it sleeps until the word changes (a run
// of yields instead cost a system call each whenever a woken thread found the lock still held by its waker).
// Once it has slept it takes the lock with the sleeper bit set: others may still sleep, and its release must
// wake them.
void TakeContended(PKSPIN_LOCK lock, std::atomic_ref<ULONG_PTR> word, ULONG_PTR me) {
  ULONG_PTR taken = me;
  for (int spins = 0;; ++spins) {
    ULONG_PTR holder = word.load(std::memory_order_relaxed);
    if (holder == 0) {
      if (word.compare_exchange_weak(holder, taken, std::memory_order_acquire, std::memory_order_relaxed)) return;
      continue;
    }
    if (spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      continue;
    }
    if ((holder & kSleeper) == 0 &&
        !word.compare_exchange_weak(holder, holder | kSleeper, std::memory_order_relaxed, std::memory_order_relaxed)) {
      continue;
    }
    taken = me | kSleeper;
    SleepWhileWordIs(lock, holder | kSleeper);
  }
}

// The lock was not free at the first attempt: the holder is this thread (a failure; the lock is not taken
// again) or another, which is waited for. Answers whether this thread now holds it anew.
[[gnu::noinline]] bool TakeAfterMiss(const char* call, PKSPIN_LOCK lock, ULONG_PTR holder, ULONG_PTR me) {
  if ((holder & ~kSleeper) == me) {
    VerifierFailure(call, "spin lock %p acquired again by the thread that holds it", static_cast<void*>(lock));
    return false;
  }
  TakeContended(lock, std::atomic_ref<ULONG_PTR>(*lock), me);
  return true;
}

[[gnu::cold, gnu::noinline]] void ReportTooManyHeld(const char* call) {
  VerifierFailure(call, "more than %d spin locks held at once", ThreadState::kMaxHeldLocks);
}

[[gnu::always_inline]] inline void Take(const char* call, PKSPIN_LOCK lock, ThreadState& state) {
  const ULONG_PTR me = TokenOf(state);
  std::atomic_ref<ULONG_PTR> word(*lock);
  ULONG_PTR holder = 0;
  if (!word.compare_exchange_strong(holder, me, std::memory_order_acquire, std::memory_order_relaxed)) [[unlikely]] {
    if (!TakeAfterMiss(call, lock, holder, me)) return;
  }
  if (!Checking()) return;
  if (state.heldCount == ThreadState::kMaxHeldLocks) [[unlikely]] {
    ReportTooManyHeld(call);
    return;
  }
  state.held[state.heldCount++] = lock;
}

// Takes `lock` off the thread's list of held locks when it is not the last on it (out of order, a failure)
// or not on it at all (a failure; the lock is left alone). Answers whether the thread held it.
[[gnu::cold, gnu::noinline]] bool Forget(const char* call, PKSPIN_LOCK lock, ThreadState& state) {
  int at = state.heldCount - 1;
  while (at >= 0 && state.held[at] != lock) --at;
  if (at < 0) {
    VerifierFailure(call, "releases spin lock %p, which this thread does not hold", static_cast<void*>(lock));
    return false;
  }
  if (at != state.heldCount - 1) {
    VerifierFailure(call, "releases spin lock %p out of order: spin lock %p was acquired after it and is still held",
                    static_cast<void*>(lock), static_cast<void*>(state.held[state.heldCount - 1]));
  }
  for (int i = at; i + 1 < state.heldCount; ++i) state.held[i] = state.held[i + 1];
  --state.heldCount;
  return true;
}

[[gnu::always_inline]] inline void Give(const char* call, PKSPIN_LOCK lock, ThreadState& state) {
  if (Checking()) {
    // Nearly always the lock taken last.
    if (state.heldCount > 0 && state.held[state.heldCount - 1] == lock) [[likely]] {
      --state.heldCount;
    } else if (!Forget(call, lock, state)) {
      return;
    }
  }
  std::atomic_ref<ULONG_PTR> word(*lock);
  BOOLEAN sleepers = (word.load(std::memory_order_relaxed) & kSleeper) != 0;
  word.store(0, std::memory_order_release);
  if (sleepers) [[unlikely]] WakeSleepers(lock);
}

[[gnu::always_inline]] inline KIRQL RaiseAndTake(const char* call, PKSPIN_LOCK lock) {
  ThreadState& state = CurrentThreadState();
  KIRQL old = state.irql;
  if (old > DISPATCH_LEVEL && Checking()) [[unlikely]] {
    ReportIrqlAbove(call, old, DISPATCH_LEVEL);
  }
  state.irql = DISPATCH_LEVEL;
  Take(call, lock, state);
  return old;
}

[[gnu::always_inline]] inline void GiveAndLower(const char* call, PKSPIN_LOCK lock, KIRQL newIrql) {
  ThreadState& state = CurrentThreadState();
  VerifyAtDispatch(call, state);
  Give(call, lock, state);
  if (newIrql > state.irql && Checking()) [[unlikely]] {
    ReportRaisedByRelease(call, newIrql, state.irql);
  }
  state.irql = newIrql;
}

[[gnu::always_inline]] inline void TakeAtDispatch(const char* call, PKSPIN_LOCK lock) {
  ThreadState& state = CurrentThreadState();
  VerifyAtDispatch(call, state);
  Take(call, lock, state);
}

[[gnu::always_inline]] inline void GiveAtDispatch(const char* call, PKSPIN_LOCK lock) {
  ThreadState& state = CurrentThreadState();
  VerifyAtDispatch(call, state);
  Give(call, lock, state);
}

}  // namespace

void SetSpinLockChecks(bool on) { lockChecks.store(on, std::memory_order_relaxed); }

void AssertHeld(const KSPIN_LOCK* lock, const char* call) {
  if (!Checking()) return;
  // The word names its holder, so no list walk: only this thread can have put its own token there.
  const ULONG_PTR holder = __atomic_load_n(lock, __ATOMIC_RELAXED) & ~kSleeper;
  if (holder != TokenOf(CurrentThreadState())) {
    VerifierFailure(call, "needs spin lock %p held by its caller; this thread does not hold it",
                    static_cast<const void*>(lock));
  }
}

}  // namespace kernel

using namespace kernel;

VOID KeInitializeSpinLock(PKSPIN_LOCK SpinLock) { *SpinLock = 0; }

VOID KeAcquireSpinLock(PKSPIN_LOCK SpinLock, PKIRQL OldIrql) {
  *OldIrql = RaiseAndTake("KeAcquireSpinLock", SpinLock);
}

KIRQL KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK SpinLock) {
  return RaiseAndTake("KeAcquireSpinLockRaiseToDpc", SpinLock);
}

VOID KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql) {
  GiveAndLower("KeReleaseSpinLock", SpinLock, NewIrql);
}

VOID KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock) {
  TakeAtDispatch("KeAcquireSpinLockAtDpcLevel", SpinLock);
}

VOID KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock) {
  GiveAtDispatch("KeReleaseSpinLockFromDpcLevel", SpinLock);
}

VOID KeAcquireInStackQueuedSpinLock(PKSPIN_LOCK SpinLock, PKLOCK_QUEUE_HANDLE LockHandle) {
  LockHandle->LockQueue.Next = nullptr;
  LockHandle->LockQueue.Lock = SpinLock;
  LockHandle->OldIrql = RaiseAndTake("KeAcquireInStackQueuedSpinLock", SpinLock);
}

VOID KeReleaseInStackQueuedSpinLock(PKLOCK_QUEUE_HANDLE LockHandle) {
  GiveAndLower("KeReleaseInStackQueuedSpinLock", LockHandle->LockQueue.Lock, LockHandle->OldIrql);
}

VOID KeAcquireInStackQueuedSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock, PKLOCK_QUEUE_HANDLE LockHandle) {
  LockHandle->LockQueue.Next = nullptr;
  LockHandle->LockQueue.Lock = SpinLock;
  LockHandle->OldIrql = DISPATCH_LEVEL;
  TakeAtDispatch("KeAcquireInStackQueuedSpinLockAtDpcLevel", SpinLock);
}

VOID KeReleaseInStackQueuedSpinLockFromDpcLevel(PKLOCK_QUEUE_HANDLE LockHandle) {
  GiveAtDispatch("KeReleaseInStackQueuedSpinLockFromDpcLevel", LockHandle->LockQueue.Lock);
}
