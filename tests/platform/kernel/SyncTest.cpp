// KEVENT, KMUTEX and the kernel's waits, with time-outs on the manual machine clock.
#include <ntddk.h>

#include <km/Verifier.h>
#include <sim/Clock.h>
#include <sim/MachineThread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// A zero time-out turns each wait into a poll that returns STATUS_TIMEOUT at once when the object
// is not signalled.
LARGE_INTEGER zero{.QuadPart = 0};

NTSTATUS Poll(PVOID object) { return KeWaitForSingleObject(object, Executive, KernelMode, FALSE, &zero); }

TEST(KernelEvents, NotificationStaysSetSynchronizationIsConsumedByOneWait) {
  struct Row {
    EVENT_TYPE type;
    NTSTATUS secondPoll;
    LONG stateAfter;
  } rows[] = {
      {NotificationEvent, STATUS_SUCCESS, 1},
      {SynchronizationEvent, STATUS_TIMEOUT, 0},
  };
  for (const Row& row : rows) {
    KEVENT event;
    KeInitializeEvent(&event, row.type, FALSE);
    EXPECT_EQ(Poll(&event), STATUS_TIMEOUT);
    // KeSetEvent returns the earlier state: 0 on the first set, 1 when the event is already set.
    EXPECT_EQ(KeSetEvent(&event, IO_NO_INCREMENT, FALSE), 0);
    EXPECT_EQ(KeSetEvent(&event, IO_NO_INCREMENT, FALSE), 1);
    EXPECT_EQ(Poll(&event), STATUS_SUCCESS);
    // A satisfied wait leaves a notification event set, but resets a synchronization event, so the
    // second poll times out and the state reads 0.
    EXPECT_EQ(Poll(&event), row.secondPoll);
    EXPECT_EQ(KeReadStateEvent(&event), row.stateAfter);
    KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
    // KeResetEvent returns the state before the reset; KeClearEvent returns nothing, so its effect
    // is read back instead.
    EXPECT_EQ(KeResetEvent(&event), 1);
    KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
    KeClearEvent(&event);
    EXPECT_EQ(KeReadStateEvent(&event), 0);
  }
}

TEST(KernelWaits, MultipleObjectsAnswerTheIndexOrWaitForAll) {
  KEVENT a, b;
  KeInitializeEvent(&a, SynchronizationEvent, FALSE);
  KeInitializeEvent(&b, SynchronizationEvent, TRUE);
  PVOID objects[] = {&a, &b};
  // WaitAny answers STATUS_WAIT_0 plus the index of a signalled object; only b, at index 1, is
  // set.
  EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, &zero, nullptr),
            STATUS_WAIT_1);
  KeSetEvent(&b, 0, FALSE);
  // WaitAll times out while a is unset and leaves b set, since it is still set when the later
  // WaitAll succeeds.
  EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAll, Executive, KernelMode, FALSE, &zero, nullptr),
            STATUS_TIMEOUT);
  KeSetEvent(&a, 0, FALSE);
  EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAll, Executive, KernelMode, FALSE, &zero, nullptr),
            STATUS_WAIT_0);
  // The successful WaitAll used up both synchronization events.
  EXPECT_EQ(KeReadStateEvent(&a) + KeReadStateEvent(&b), 0);

  // More objects than the thread's own wait blocks need an array.
  kernel::VerifierCapture capture;
  KEVENT many[4];
  PVOID four[4];
  for (int i = 0; i < 4; ++i) {
    KeInitializeEvent(&many[i], NotificationEvent, TRUE);
    four[i] = &many[i];
  }
  KWAIT_BLOCK blocks[4];
  // With a caller-supplied block array, a four-object WaitAll over set notification events returns
  // at once without a report, even with no time-out.
  EXPECT_EQ(KeWaitForMultipleObjects(4, four, WaitAll, Executive, KernelMode, FALSE, nullptr, blocks),
            STATUS_WAIT_0);
  EXPECT_TRUE(capture.Failures().empty());
  // The same wait without the array gives one verifier report; its return value is not checked.
  KeWaitForMultipleObjects(4, four, WaitAll, Executive, KernelMode, FALSE, nullptr, nullptr);
  ASSERT_EQ(capture.Failures().size(), 1u);
  EXPECT_EQ(capture.Failures()[0].rfind("KeWaitForMultipleObjects: waits on 4 objects without", 0), 0u);
}

// A machine thread waits with a relative time-out (and another sleeps) while the test steps the clock.
TEST(KernelWaits, TimeOutsAndDelaysElapseWhenTheClockIsStepped) {
  sim::ManualClockScope manual;
  KEVENT never;
  KeInitializeEvent(&never, NotificationEvent, FALSE);
  std::atomic<NTSTATUS> waited{STATUS_PENDING};
  std::atomic<bool> slept{false};
  {
    sim::MachineThread waiter("waiter", [&] {
      // A negative value is a relative time-out, here 15 ms from the call.
      LARGE_INTEGER timeout{.QuadPart = -15 * sim::kTicksPerMillisecond};
      waited = KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &timeout);
    });
    sim::MachineThread sleeper("sleeper", [&] {
      LARGE_INTEGER interval{.QuadPart = -100 * sim::kTicksPerMillisecond};
      KeDelayExecutionThread(KernelMode, FALSE, &interval);
      slept = true;
    });
    // Drain lets both threads reach their waits before the clock moves.
    kernel::Drain();
    // One tick short of 15 ms, the wait is still pending; the next tick completes it with
    // STATUS_TIMEOUT.
    sim::AdvanceClock(15 * sim::kTicksPerMillisecond - 1);
    EXPECT_EQ(waited, STATUS_PENDING);
    sim::AdvanceClock(1);
    EXPECT_EQ(waited, STATUS_TIMEOUT);
    // The clock then stands at 15 ms plus 85 ms minus one tick, one tick short of the sleeper's
    // 100 ms, so one more tick wakes it.
    sim::AdvanceClock(85 * sim::kTicksPerMillisecond - 1);
    EXPECT_FALSE(slept);
    sim::AdvanceClock(1);
    EXPECT_TRUE(slept);
  }
}

TEST(KernelMutex, IsRecursiveForItsOwnerAndRefusesOthers) {
  KMUTEX mutex;
  KeInitializeMutex(&mutex, 0);
  EXPECT_EQ(KeReadStateMutex(&mutex), 1);
  EXPECT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  // The owner's second wait succeeds at once, so the mutex is recursive.
  EXPECT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  std::atomic<NTSTATUS> other{STATUS_PENDING};
  { sim::MachineThread thread("other", [&] { other = Poll(&mutex); }); }
  EXPECT_EQ(other, STATUS_TIMEOUT);
  // The first of the two releases returns -1 and the second returns 0, leaving the mutex free with
  // state 1.
  EXPECT_EQ(KeReleaseMutex(&mutex, FALSE), -1);
  EXPECT_EQ(KeReleaseMutex(&mutex, FALSE), 0);
  EXPECT_EQ(KeReadStateMutex(&mutex), 1);

  kernel::VerifierCapture capture;
  // A third release by a thread that no longer holds the mutex gives one report.
  KeReleaseMutex(&mutex, FALSE);
  ASSERT_EQ(capture.Failures().size(), 1u);
  EXPECT_EQ(capture.Failures()[0].rfind("KeReleaseMutex: mutex", 0), 0u) << capture.Failures()[0];
}

TEST(Interlocked, AnswerTheDocumentedValues) {
  LONG volatile value = 5;
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&value, 2), 9);
  // The comparand 7 does not match 11, so nothing is stored and the current value 11 is returned.
  EXPECT_EQ(InterlockedCompareExchange(&value, 0, 7), 11) << "no exchange when the comparand differs";
  EXPECT_EQ(InterlockedCompareExchange(&value, 0, 11), 11);
  EXPECT_EQ(value, 0);
  // Or and And return the old value: 0|6 makes 6, and then 6&3 makes 2.
  EXPECT_EQ(InterlockedOr(&value, 6), 0);
  EXPECT_EQ(InterlockedAnd(&value, 3), 6);
  EXPECT_EQ(value, 2);
  LONG64 volatile wide = 1LL << 40;
  EXPECT_EQ(InterlockedIncrement64(&wide), (1LL << 40) + 1);
  int x = 0, y = 0;
  PVOID volatile pointer = &x;
  // The stored pointer matches &x, so &y is written and the old value &x is returned.
  EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &y, &x), &x);
  EXPECT_EQ(pointer, &y);
}

}  // namespace
