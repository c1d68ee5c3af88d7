// IRQL per thread, spin locks raising it, and the verifier's IRQL and lock-order checks.
#include <ntddk.h>

#include <km/Verifier.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Failures = std::vector<std::string>;

TEST(Irql, SpinLocksRaiseToDispatchAndRestoreTheCallersLevel) {
  KSPIN_LOCK a, b;
  KeInitializeSpinLock(&a);
  KeInitializeSpinLock(&b);
  ASSERT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);

  KIRQL old;
  // Returns the caller's IRQL in `old`. The AtDpcLevel pair on `b` leaves the IRQL unchanged, as
  // the next checks show.
  KeAcquireSpinLock(&a, &old);
  EXPECT_EQ(old, PASSIVE_LEVEL);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  KeAcquireSpinLockAtDpcLevel(&b);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  KeReleaseSpinLockFromDpcLevel(&b);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  KeReleaseSpinLock(&a, old);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);

  KLOCK_QUEUE_HANDLE outer, inner;
  // Each queued acquire keeps the previous IRQL in its handle. `inner` is taken already at
  // DISPATCH_LEVEL, so releasing `outer` is what brings back PASSIVE_LEVEL.
  KeAcquireInStackQueuedSpinLock(&a, &outer);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  KeAcquireInStackQueuedSpinLockAtDpcLevel(&b, &inner);
  KeReleaseInStackQueuedSpinLockFromDpcLevel(&inner);
  KeReleaseInStackQueuedSpinLock(&outer);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);

  // From APC_LEVEL the release goes back to APC_LEVEL.
  KIRQL passive;
  // `passive` saves PASSIVE_LEVEL for the final lower; `old` then records APC_LEVEL.
  KeRaiseIrql(APC_LEVEL, &passive);
  KeAcquireSpinLock(&a, &old);
  EXPECT_EQ(old, APC_LEVEL);
  KeReleaseSpinLock(&a, old);
  EXPECT_EQ(KeGetCurrentIrql(), APC_LEVEL);
  KeLowerIrql(passive);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST(Irql, IsPerThread) {
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  KIRQL other = 0xFF;
  // A new thread starts at PASSIVE_LEVEL whatever IRQL the creating thread holds.
  std::thread([&] { other = KeGetCurrentIrql(); }).join();
  KeLowerIrql(old);
  EXPECT_EQ(other, PASSIVE_LEVEL);
}

// A spin lock excludes other threads: two threads add under it without losing an update.
TEST(SpinLock, ExcludesOtherThreads) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  // A plain, non-atomic counter, so 40000 only comes out if the lock keeps the two threads apart.
  long counter = 0;
  auto add = [&] {
    for (int i = 0; i < 20000; ++i) {
      KLOCK_QUEUE_HANDLE handle;
      KeAcquireInStackQueuedSpinLock(&lock, &handle);
      counter = counter + 1;
      KeReleaseInStackQueuedSpinLock(&handle);
    }
  };
  std::thread first(add), second(add);
  first.join();
  second.join();
  EXPECT_EQ(counter, 40000);
}

// Waiters held off long enough to go to sleep on the lock each get it once it is released, and so do the
// waiters that come while the woken ones hold it.
TEST(SpinLock, WaitersThatSleptGetTheLockAfterItsRelease) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  long counter = 0;
  std::atomic<int> started{0};
  KLOCK_QUEUE_HANDLE holder;
  // The main thread holds the lock before any waiter starts, so every waiter's first acquire has
  // to wait.
  KeAcquireInStackQueuedSpinLock(&lock, &holder);
  auto take = [&] {
    // `started` counts threads that reached `take`, not threads that got the lock.
    started.fetch_add(1);
    for (int i = 0; i < 200; ++i) {
      KLOCK_QUEUE_HANDLE handle;
      KeAcquireInStackQueuedSpinLock(&lock, &handle);
      counter = counter + 1;
      KeReleaseInStackQueuedSpinLock(&handle);
    }
  };
  std::vector<std::thread> waiters;
  for (int i = 0; i < 6; ++i) waiters.emplace_back(take);
  while (started.load() < 6) std::this_thread::yield();
  // Far longer than a waiter spins before it sleeps.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The holder's own increment, made while it still holds the lock; this is the `+ 1` in the
  // expected total.
  counter = counter + 1;
  KeReleaseInStackQueuedSpinLock(&holder);
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(counter, 6 * 200 + 1);
}

// Each row misuses IRQLs or spin locks once; the verifier names the call. Every row leaves the thread at
// PASSIVE_LEVEL holding nothing.
TEST(Verifier, ReportsIrqlAndSpinLockMisuseNamingTheCall) {
  KSPIN_LOCK a, b;
  KeInitializeSpinLock(&a);
  KeInitializeSpinLock(&b);
  KEVENT set;
  // A signaled notification event, so every wait on it returns at once. Each row's failure then
  // comes from the IRQL or the held lock, not from blocking.
  KeInitializeEvent(&set, NotificationEvent, TRUE);
  struct Row {
    const char* what;
    std::function<void()> misuse;
    const char* expected;
  } rows[] = {
      {"a passive-only call at DISPATCH_LEVEL",
       [&] {
         KIRQL old = KeRaiseIrqlToDpcLevel();
         KeFlushQueuedDpcs();
         KeLowerIrql(old);
       },
       "KeFlushQueuedDpcs: called at DISPATCH_LEVEL; allowed up to PASSIVE_LEVEL"},
      {"a delay at DISPATCH_LEVEL",
       [&] {
         KIRQL old = KeRaiseIrqlToDpcLevel();
         LARGE_INTEGER interval{.QuadPart = 0};
         KeDelayExecutionThread(KernelMode, FALSE, &interval);
         KeLowerIrql(old);
       },
       "KeDelayExecutionThread: called at DISPATCH_LEVEL"},
      {"a wait with a time-out at DISPATCH_LEVEL",
       [&] {
         KIRQL old = KeRaiseIrqlToDpcLevel();
         // A negative time-out is relative, in 100-nanosecond units; any value other than zero is
         // what the check rejects at DISPATCH_LEVEL.
         LARGE_INTEGER timeout{.QuadPart = -10};
         KeWaitForSingleObject(&set, Executive, KernelMode, FALSE, &timeout);
         KeLowerIrql(old);
       },
       "KeWaitForSingleObject: called at DISPATCH_LEVEL with a time-out other than zero"},
      {"a wait while holding a spin lock",
       [&] {
         KIRQL old;
         KeAcquireSpinLock(&a, &old);
         KeWaitForSingleObject(&set, Executive, KernelMode, FALSE, nullptr);
         KeReleaseSpinLock(&a, old);
       },
       "KeWaitForSingleObject: waits while holding spin lock"},
      {"spin locks released out of order",
       [&] {
         KIRQL old;
         KeAcquireSpinLock(&a, &old);
         KeAcquireSpinLockAtDpcLevel(&b);
         // `b` was taken last, so releasing `a` first breaks the order.
         KeReleaseSpinLockFromDpcLevel(&a);
         KeReleaseSpinLock(&b, old);
       },
       "KeReleaseSpinLockFromDpcLevel: releases spin lock"},
      {"a spin lock released that is not held",
       [&] {
         KIRQL old = KeRaiseIrqlToDpcLevel();
         // Releases a lock that was only raised for, never acquired; the release still lowers to
         // `old`.
         KeReleaseSpinLock(&a, old);
       },
       "KeReleaseSpinLock: releases spin lock"},
      {"a spin lock acquired again by its holder",
       [&] {
         KIRQL old, again;
         KeAcquireSpinLock(&a, &old);
         // The holder takes `a` a second time; only the first IRQL is restored by the single
         // release.
         KeAcquireSpinLock(&a, &again);
         KeReleaseSpinLock(&a, old);
       },
       "KeAcquireSpinLock: spin lock"},
      {"an AtDpcLevel acquire at PASSIVE_LEVEL",
       [&] {
         KeAcquireSpinLockAtDpcLevel(&a);
         KeReleaseSpinLockFromDpcLevel(&a);
       },
       "KeAcquireSpinLockAtDpcLevel: called at PASSIVE_LEVEL; it needs DISPATCH_LEVEL"},
      {"a raise to a lower level",
       [&] {
         KIRQL old = KeRaiseIrqlToDpcLevel(), ignored;
         // KeRaiseIrql is given a level below the current one.
         KeRaiseIrql(PASSIVE_LEVEL, &ignored);
         KeLowerIrql(old);
       },
       "KeRaiseIrql: asked to lower from DISPATCH_LEVEL to PASSIVE_LEVEL"},
  };
  for (const Row& row : rows) {
    kernel::VerifierCapture capture;
    row.misuse();
    Failures failures = capture.Take();
    ASSERT_FALSE(failures.empty()) << row.what;
    // `rfind(expected, 0) == 0` means the first failure starts with the expected text.
    EXPECT_EQ(failures.front().rfind(row.expected, 0), 0u) << row.what << ": " << failures.front();
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL) << row.what;
  }
  // Out of order is named as such.
  kernel::VerifierCapture capture;
  KIRQL old;
  KeAcquireSpinLock(&a, &old);
  KeAcquireSpinLockAtDpcLevel(&b);
  KeReleaseSpinLockFromDpcLevel(&a);
  KeReleaseSpinLock(&b, old);
  ASSERT_EQ(capture.Failures().size(), 1u);
  EXPECT_NE(capture.Failures()[0].find("out of order"), std::string::npos) << capture.Failures()[0];
}

// The precondition helpers a driver function starts with: each row calls one the way the function's caller
// would, and either the caller met it (nothing reported) or the failure names the function. A lock held by
// another thread is not held by the caller.
TEST(Verifier, AssertHeldAndAssertIrqlReportOnlyACallerThatBreaksThem) {
  KSPIN_LOCK lock, other;
  KeInitializeSpinLock(&lock);
  KeInitializeSpinLock(&other);
  KMUTEX mutex;
  KeInitializeMutex(&mutex, 0);
  // A KMUTEX can be owned recursively, so two waits need two releases.
  auto wait = [&] { KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr); };
  struct Row {
    const char* what;
    std::function<void()> call;
    const char* expected;  // null: nothing reported
  } rows[] = {
      {"a spin lock held, queued",
       [&] {
         KLOCK_QUEUE_HANDLE handle;
         KeAcquireInStackQueuedSpinLock(&lock, &handle);
         kernel::AssertHeld(&lock, "Caller");
         KeReleaseInStackQueuedSpinLock(&handle);
       },
       nullptr},
      {"a spin lock held under another, taken at DPC level",
       [&] {
         KIRQL old;
         KeAcquireSpinLock(&other, &old);
         KeAcquireSpinLockAtDpcLevel(&lock);
         kernel::AssertHeld(&lock, "Caller");
         KeReleaseSpinLockFromDpcLevel(&lock);
         KeReleaseSpinLock(&other, old);
       },
       nullptr},
      {"a spin lock not held, another one held",
       [&] {
         KIRQL old;
         KeAcquireSpinLock(&other, &old);
         kernel::AssertHeld(&lock, "Caller");
         KeReleaseSpinLock(&other, old);
       },
       "Caller: needs spin lock"},
      {"a spin lock held by another thread",
       [&] {
         KLOCK_QUEUE_HANDLE handle;
         KeAcquireInStackQueuedSpinLock(&lock, &handle);
         // The new thread does not hold the lock even though the main thread does, so AssertHeld
         // reports it.
         std::thread([&] { kernel::AssertHeld(&lock, "Caller"); }).join();
         KeReleaseInStackQueuedSpinLock(&handle);
       },
       "Caller: needs spin lock"},
      {"a mutex owned, recursively",
       [&] {
         wait();
         // Owned twice, released once: the thread still owns the mutex when AssertHeld runs.
         wait();
         KeReleaseMutex(&mutex, FALSE);
         kernel::AssertHeld(&mutex, "Caller");
         KeReleaseMutex(&mutex, FALSE);
       },
       nullptr},
      {"a mutex released before the call",
       [&] {
         wait();
         KeReleaseMutex(&mutex, FALSE);
         kernel::AssertHeld(&mutex, "Caller");
       },
       "Caller: needs mutex"},
      {"a mutex owned by another thread",
       [&] {
         wait();
         std::thread([&] { kernel::AssertHeld(&mutex, "Caller"); }).join();
         KeReleaseMutex(&mutex, FALSE);
       },
       "Caller: needs mutex"},
      {"passive level met", [&] { kernel::AssertIrql(PASSIVE_LEVEL, "Caller"); }, nullptr},
      {"passive level needed, called at DISPATCH_LEVEL",
       [&] {
         KIRQL old = KeRaiseIrqlToDpcLevel();
         kernel::AssertIrql(PASSIVE_LEVEL, "Caller");
         KeLowerIrql(old);
       },
       "Caller: called at DISPATCH_LEVEL; it needs PASSIVE_LEVEL"},
      {"DISPATCH_LEVEL needed, called at PASSIVE_LEVEL", [&] { kernel::AssertIrql(DISPATCH_LEVEL, "Caller"); },
       "Caller: called at PASSIVE_LEVEL; it needs DISPATCH_LEVEL"},
      {"up to DISPATCH_LEVEL, called at APC_LEVEL",
       [&] {
         KIRQL old;
         KeRaiseIrql(APC_LEVEL, &old);
         kernel::AssertIrqlAtMost(DISPATCH_LEVEL, "Caller");
         KeLowerIrql(old);
       },
       nullptr},
      {"up to APC_LEVEL, called under a spin lock",
       [&] {
         KLOCK_QUEUE_HANDLE handle;
         KeAcquireInStackQueuedSpinLock(&lock, &handle);
         kernel::AssertIrqlAtMost(APC_LEVEL, "Caller");
         KeReleaseInStackQueuedSpinLock(&handle);
       },
       "Caller: called at DISPATCH_LEVEL; allowed up to APC_LEVEL"},
  };
  for (const Row& row : rows) {
    kernel::VerifierCapture capture;
    row.call();
    Failures failures = capture.Take();
    if (row.expected == nullptr) {
      // The message is streamed only when the expectation fails, so `front()` is read only when
      // `failures` is not empty.
      EXPECT_TRUE(failures.empty()) << row.what << ": " << failures.front();
    } else {
      ASSERT_EQ(failures.size(), 1u) << row.what;
      EXPECT_EQ(failures.front().rfind(row.expected, 0), 0u) << row.what << ": " << failures.front();
    }
  }
}

// Given no name, AssertHeld reports under the name of this function, its caller.
void NeedsTheLockHeld(PKSPIN_LOCK lock) { kernel::AssertHeld(lock); }

// A helper given no name names the function that calls it.
TEST(Verifier, AssertHeldNamesTheFunctionThatCallsIt) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  kernel::VerifierCapture capture;
  NeedsTheLockHeld(&lock);
  Failures failures = capture.Take();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures.front().rfind("NeedsTheLockHeld: needs spin lock", 0), 0u) << failures.front();
}

// With the spin-lock checks off (as a benchmark may run) a release out of order passes unreported and the
// locks still exclude; switched on again, the same misuse is reported.
TEST(Verifier, SpinLockChecksSwitchedOffReportNothingAndOnAgainReport) {
  KSPIN_LOCK a, b;
  KeInitializeSpinLock(&a);
  KeInitializeSpinLock(&b);
  kernel::VerifierCapture capture;
  auto releaseOutOfOrder = [&] {
    KIRQL old;
    KeAcquireSpinLock(&a, &old);
    KeAcquireSpinLockAtDpcLevel(&b);
    KeReleaseSpinLockFromDpcLevel(&a);
    // The release of `a` cleared its word while `b`'s stays set, so with checks off the locks
    // still track holding.
    EXPECT_EQ(a, 0u);
    EXPECT_NE(b, 0u);
    KeReleaseSpinLock(&b, old);
  };
  // The switch is global, so it is turned back on right after the misuse and before any later code
  // relies on the checks.
  kernel::SetSpinLockChecks(false);
  releaseOutOfOrder();
  kernel::SetSpinLockChecks(true);
  EXPECT_TRUE(capture.Take().empty());
  releaseOutOfOrder();
  EXPECT_EQ(capture.Take().size(), 1u);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST(VerifierDeathTest, AFailureWithoutACaptureAbortsWithItsMessage) {
  // The "threadsafe" death-test style runs the statement in a fresh run of the test program, not a
  // forked copy of this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        KIRQL old = KeRaiseIrqlToDpcLevel();
        KeFlushQueuedDpcs();
        KeLowerIrql(old);
      },
      "kernel verifier: KeFlushQueuedDpcs: called at DISPATCH_LEVEL");
}

}  // namespace
