/*
 * Keeps a simulated IRQL and a stack of held spin locks for each thread in a thread_local
 * ThreadState, and checks kernel calls against them. The Ke* calls raise and lower the level. The
 * Verify* and Assert* helpers report through VerifierFailure when a call runs too high, at the
 * wrong level, or waits while holding a spin lock. VerifyRoutineReturned runs after a callback
 * returns: it reports any lock or level the callback left behind, then restores the state it was
 * called with.
 */
#include <km/Assert.h>
#include <km/Irql.h>
#include <km/Verifier.h>

#include <sim/Dispatcher.h>

#include "ThreadState.h"

namespace kernel {

// constinit makes each thread's copy constant-initialized, so it needs no dynamic initialization
// before first use.
constinit thread_local ThreadState currentThreadState;

// Every level above DISPATCH_LEVEL shares one phrase, so messages read, for example, "called at an
// IRQL above DISPATCH_LEVEL".
const char* IrqlName(KIRQL irql) {
  switch (irql) {
    case PASSIVE_LEVEL:
      return "PASSIVE_LEVEL";
    case APC_LEVEL:
      return "APC_LEVEL";
    case DISPATCH_LEVEL:
      return "DISPATCH_LEVEL";
    default:
      return "an IRQL above DISPATCH_LEVEL";
  }
}

void VerifyIrqlAtMost(const char* call, KIRQL highest) {
  KIRQL irql = CurrentThreadState().irql;
  // Equal levels pass. For example, APC_LEVEL against a highest of DISPATCH_LEVEL is allowed.
  if (irql > highest) VerifierFailure(call, "called at %s; allowed up to %s", IrqlName(irql), IrqlName(highest));
}

void AssertIrql(KIRQL irql, const char* call) {
  KIRQL current = CurrentThreadState().irql;
  if (current != irql) VerifierFailure(call, "called at %s; it needs %s", IrqlName(current), IrqlName(irql));
}

// Takes its arguments in the opposite order to VerifyIrqlAtMost and forwards to it.
void AssertIrqlAtMost(KIRQL highest, const char* call) { VerifyIrqlAtMost(call, highest); }

void VerifyNoSpinLockHeld(const char* call) {
  ThreadState& state = CurrentThreadState();
  if (state.heldCount > 0) {
    // held works as a stack, so the most recently acquired lock is named.
    VerifierFailure(call, "waits while holding spin lock %p", static_cast<void*>(state.held[state.heldCount - 1]));
  }
}

void VerifyRoutineReturned(const char* kind, const void* routine, KIRQL irql) {
  ThreadState& state = CurrentThreadState();
  if (state.heldCount > 0) {
    VerifierFailure(kind, "routine %p returned holding spin lock %p", routine,
                    static_cast<void*>(state.held[state.heldCount - 1]));
  } else if (state.irql != irql) {
    VerifierFailure(kind, "routine %p returned at %s; it was called at %s", routine, IrqlName(state.irql),
                    IrqlName(irql));
  }
  // The reset happens whether or not a failure was reported, so one bad routine does not make the
  // caller's later checks fail too.
  state.heldCount = 0;
  state.irql = irql;
}

}  // namespace kernel

using kernel::CurrentThreadState;
using kernel::IrqlName;
using kernel::VerifierFailure;

KIRQL KeGetCurrentIrql() { return CurrentThreadState().irql; }

VOID KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql) {
  KIRQL& irql = CurrentThreadState().irql;
  // Raising to the same level passes. The old level is stored and the new one applied even after a
  // report.
  if (NewIrql < irql) VerifierFailure("KeRaiseIrql", "asked to lower from %s to %s", IrqlName(irql), IrqlName(NewIrql));
  *OldIrql = irql;
  irql = NewIrql;
}

VOID KeLowerIrql(KIRQL NewIrql) {
  KIRQL& irql = CurrentThreadState().irql;
  if (NewIrql > irql) VerifierFailure("KeLowerIrql", "asked to raise from %s to %s", IrqlName(irql), IrqlName(NewIrql));
  irql = NewIrql;
}

KIRQL KeRaiseIrqlToDpcLevel() {
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  return old;
}

// The dispatcher's token for the current thread is handed out as a PKTHREAD; no KTHREAD is built
// here.
PKTHREAD KeGetCurrentThread() { return static_cast<PKTHREAD>(const_cast<void*>(sim::CurrentThreadToken())); }
