#include <km/SpinLock.h>
#include <km/Verifier.h>

#include <sim/Dispatcher.h>

#include <atomic>
#include <thread>

#include "ThreadState.h"

namespace kernel {
namespace {

// A held lock stores its holder's thread token, so re-acquiring by the holder is caught instead of spinning
// forever.
ULONG_PTR Me() { return reinterpret_cast<ULONG_PTR>(sim::CurrentThreadToken()); }

void VerifyAtDispatch(const char* call) {
  KIRQL irql = CurrentThreadState().irql;
  if (irql < DISPATCH_LEVEL) VerifierFailure(call, "called at %s; it needs DISPATCH_LEVEL", IrqlName(irql));
}

void Take(const char* call, PKSPIN_LOCK lock) {
  ThreadState& state = CurrentThreadState();
  if (__atomic_load_n(lock, __ATOMIC_RELAXED) == Me()) {
    VerifierFailure(call, "spin lock %p acquired again by the thread that holds it", static_cast<void*>(lock));
    return;
  }
  std::atomic_ref<ULONG_PTR> word(*lock);
  for (int spins = 0;; ++spins) {
    ULONG_PTR holder = 0;
    if (word.compare_exchange_weak(holder, Me(), std::memory_order_acquire, std::memory_order_relaxed)) break;
    if (holder == 0 || spins < 64) continue;
    // Here a holder is an ordinary thread that can lose its core, not a processor at raised IRQL: a waiter
    // with real-time priority that kept spinning (or yielding, which never lets a lower priority run) could
    // starve the holder for as long as the scheduler lets it. Sleep until the word changes instead.
    if (spins < 128) {
      std::this_thread::yield();
    } else {
      word.wait(holder, std::memory_order_relaxed);
    }
  }
  if (state.heldCount == ThreadState::kMaxHeldLocks) {
    VerifierFailure(call, "more than %d spin locks held at once", ThreadState::kMaxHeldLocks);
    return;
  }
  state.held[state.heldCount++] = lock;
}

void Give(const char* call, PKSPIN_LOCK lock) {
  ThreadState& state = CurrentThreadState();
  int at = state.heldCount - 1;
  while (at >= 0 && state.held[at] != lock) --at;
  if (at < 0) {
    VerifierFailure(call, "releases spin lock %p, which this thread does not hold", static_cast<void*>(lock));
    return;
  }
  if (at != state.heldCount - 1) {
    VerifierFailure(call, "releases spin lock %p out of order: spin lock %p was acquired after it and is still held",
                    static_cast<void*>(lock), static_cast<void*>(state.held[state.heldCount - 1]));
  }
  for (int i = at; i + 1 < state.heldCount; ++i) state.held[i] = state.held[i + 1];
  --state.heldCount;
  std::atomic_ref<ULONG_PTR> word(*lock);
  word.store(0, std::memory_order_release);
  word.notify_all();
}

KIRQL RaiseAndTake(const char* call, PKSPIN_LOCK lock) {
  VerifyIrqlAtMost(call, DISPATCH_LEVEL);
  KIRQL& irql = CurrentThreadState().irql;
  KIRQL old = irql;
  irql = DISPATCH_LEVEL;
  Take(call, lock);
  return old;
}

void GiveAndLower(const char* call, PKSPIN_LOCK lock, KIRQL newIrql) {
  VerifyAtDispatch(call);
  Give(call, lock);
  KIRQL& irql = CurrentThreadState().irql;
  if (newIrql > irql) {
    VerifierFailure(call, "asked to return to %s from %s", IrqlName(newIrql), IrqlName(irql));
  }
  irql = newIrql;
}

}  // namespace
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
  VerifyAtDispatch("KeAcquireSpinLockAtDpcLevel");
  Take("KeAcquireSpinLockAtDpcLevel", SpinLock);
}

VOID KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock) {
  VerifyAtDispatch("KeReleaseSpinLockFromDpcLevel");
  Give("KeReleaseSpinLockFromDpcLevel", SpinLock);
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
  VerifyAtDispatch("KeAcquireInStackQueuedSpinLockAtDpcLevel");
  LockHandle->LockQueue.Next = nullptr;
  LockHandle->LockQueue.Lock = SpinLock;
  LockHandle->OldIrql = DISPATCH_LEVEL;
  Take("KeAcquireInStackQueuedSpinLockAtDpcLevel", SpinLock);
}

VOID KeReleaseInStackQueuedSpinLockFromDpcLevel(PKLOCK_QUEUE_HANDLE LockHandle) {
  VerifyAtDispatch("KeReleaseInStackQueuedSpinLockFromDpcLevel");
  Give("KeReleaseInStackQueuedSpinLockFromDpcLevel", LockHandle->LockQueue.Lock);
}
