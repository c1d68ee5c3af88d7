// DPCs at DISPATCH_LEVEL on the DPC thread, work items at PASSIVE_LEVEL on worker threads, and draining
// both deterministically.
#include <ntddk.h>

#include <km/Verifier.h>
#include <sim/Clock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

struct Seen {
  std::atomic<int> runs{0};
  std::atomic<KIRQL> irql{0xFF};
  std::atomic<bool> otherThread{false};
  std::thread::id caller = std::this_thread::get_id();
  PVOID argument1 = nullptr;
};

void RecordDpc(PKDPC, PVOID context, PVOID argument1, PVOID) {
  auto* seen = static_cast<Seen*>(context);
  seen->irql = KeGetCurrentIrql();
  seen->otherThread = std::this_thread::get_id() != seen->caller;
  seen->argument1 = argument1;
  ++seen->runs;
}

TEST(Dpc, RunsOnceAtDispatchLevelOnTheDpcThread) {
  Seen seen;
  KDPC dpc;
  KeInitializeDpc(&dpc, &RecordDpc, &seen);
  KIRQL old = KeRaiseIrqlToDpcLevel();  // queuing is allowed at any level
  EXPECT_TRUE(KeInsertQueueDpc(&dpc, reinterpret_cast<PVOID>(1), nullptr));
  KeLowerIrql(old);
  kernel::Drain();
  EXPECT_EQ(seen.runs, 1);
  EXPECT_EQ(seen.irql, DISPATCH_LEVEL);
  EXPECT_TRUE(seen.otherThread);
  EXPECT_EQ(seen.argument1, reinterpret_cast<PVOID>(1));
}

// Queuing a queued DPC changes nothing; removing it answers whether it was queued. A DPC that blocks the
// DPC thread keeps the others queued long enough to see this.
TEST(Dpc, InsertingAQueuedDpcIsANoOpAndRemoveAnswersWhetherItWasQueued) {
  KEVENT release;
  KeInitializeEvent(&release, NotificationEvent, FALSE);
  std::atomic<bool> blocking{false};
  struct Blocker {
    PKEVENT release;
    std::atomic<bool>* blocking;
  } blocker{&release, &blocking};
  KDPC block;
  KeInitializeDpc(
      &block,
      [](PKDPC, PVOID context, PVOID, PVOID) {
        auto* b = static_cast<Blocker*>(context);
        *b->blocking = true;
        // A poll at DISPATCH_LEVEL is allowed; spinning on it stands for a long-running DPC.
        LARGE_INTEGER zero{.QuadPart = 0};
        while (KeWaitForSingleObject(b->release, Executive, KernelMode, FALSE, &zero) == STATUS_TIMEOUT) {
          std::this_thread::yield();
        }
      },
      &blocker);
  Seen seen;
  KDPC dpc, removed;
  KeInitializeDpc(&dpc, &RecordDpc, &seen);
  KeInitializeDpc(&removed, &RecordDpc, &seen);

  KeInsertQueueDpc(&block, nullptr, nullptr);
  while (!blocking) std::this_thread::yield();
  EXPECT_TRUE(KeInsertQueueDpc(&dpc, reinterpret_cast<PVOID>(1), nullptr));
  EXPECT_FALSE(KeInsertQueueDpc(&dpc, reinterpret_cast<PVOID>(2), nullptr));
  EXPECT_TRUE(KeInsertQueueDpc(&removed, nullptr, nullptr));
  EXPECT_TRUE(KeRemoveQueueDpc(&removed));
  EXPECT_FALSE(KeRemoveQueueDpc(&removed));
  KeSetEvent(&release, IO_NO_INCREMENT, FALSE);
  KeFlushQueuedDpcs();
  EXPECT_EQ(seen.runs, 1);
  EXPECT_EQ(seen.argument1, reinterpret_cast<PVOID>(1)) << "the first queuing's arguments stay";
}

// A DPC queues a work item which waits on an event a second DPC sets: the drain returns only when the whole
// chain is done, and the work item ran at PASSIVE_LEVEL.
TEST(WorkItem, DrainWaitsForAChainOfDpcsAndWorkItems) {
  DEVICE_OBJECT device{};
  struct Chain {
    PDEVICE_OBJECT device;
    PIO_WORKITEM item;
    KDPC first, second;
    KEVENT go;
    std::atomic<KIRQL> workIrql{0xFF};
    std::atomic<PDEVICE_OBJECT> workDevice{nullptr};
    std::atomic<int> done{0};
  } chain;
  chain.device = &device;
  chain.item = IoAllocateWorkItem(&device);
  ASSERT_NE(chain.item, nullptr);
  KeInitializeEvent(&chain.go, SynchronizationEvent, FALSE);
  KeInitializeDpc(
      &chain.second, [](PKDPC, PVOID c, PVOID, PVOID) { KeSetEvent(&static_cast<Chain*>(c)->go, 0, FALSE); },
      &chain);
  KeInitializeDpc(
      &chain.first,
      [](PKDPC, PVOID c, PVOID, PVOID) {
        auto* chain = static_cast<Chain*>(c);
        IoQueueWorkItem(
            chain->item,
            [](PDEVICE_OBJECT device, PVOID c) {
              auto* chain = static_cast<Chain*>(c);
              chain->workIrql = KeGetCurrentIrql();
              chain->workDevice = device;
              KeInsertQueueDpc(&chain->second, nullptr, nullptr);
              KeWaitForSingleObject(&chain->go, Executive, KernelMode, FALSE, nullptr);
              ++chain->done;
            },
            DelayedWorkQueue, chain);
      },
      &chain);

  for (int round = 1; round <= 50; ++round) {
    KeInsertQueueDpc(&chain.first, nullptr, nullptr);
    kernel::Drain();
    ASSERT_EQ(chain.done, round);
  }
  EXPECT_EQ(chain.workIrql, PASSIVE_LEVEL);
  EXPECT_EQ(chain.workDevice, &device);
  IoFreeWorkItem(chain.item);
}

TEST(WorkItem, ARoutineMayFreeItsOwnItem) {
  DEVICE_OBJECT device{};
  PIO_WORKITEM item = IoAllocateWorkItem(&device);
  static std::atomic<bool> ran{false};
  IoQueueWorkItem(
      item,
      [](PDEVICE_OBJECT, PVOID context) {
        IoFreeWorkItem(static_cast<PIO_WORKITEM>(context));
        ran = true;
      },
      DelayedWorkQueue, item);
  kernel::Drain();
  EXPECT_TRUE(ran);
  EXPECT_EQ(kernel::PoolUsageOfTag(0x6B576F49).blocks, 0u);  // "IoWk"
}

// Misuse of work items and routines that leave their thread in a bad state.
TEST(Verifier, ReportsWorkItemAndRoutineMisuse) {
  DEVICE_OBJECT device{};
  kernel::VerifierCapture capture;
  KEVENT hold;
  KeInitializeEvent(&hold, NotificationEvent, FALSE);

  // A second queuing and a free while the item waits behind a blocked routine on every worker.
  PIO_WORKITEM blockers[8];
  for (auto& blocker : blockers) {
    blocker = IoAllocateWorkItem(&device);
    IoQueueWorkItem(
        blocker,
        [](PDEVICE_OBJECT, PVOID event) {
          KeWaitForSingleObject(event, Executive, KernelMode, FALSE, nullptr);
        },
        DelayedWorkQueue, &hold);
  }
  PIO_WORKITEM item = IoAllocateWorkItem(&device);
  auto nothing = [](PDEVICE_OBJECT, PVOID) {};
  IoQueueWorkItem(item, nothing, DelayedWorkQueue, nullptr);
  IoQueueWorkItem(item, nothing, DelayedWorkQueue, nullptr);
  IoFreeWorkItem(item);
  KeSetEvent(&hold, 0, FALSE);
  kernel::Drain();
  IoFreeWorkItem(item);
  for (auto blocker : blockers) IoFreeWorkItem(blocker);
  auto failures = capture.Take();
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].rfind("IoQueueWorkItem: work item", 0), 0u) << failures[0];
  EXPECT_EQ(failures[1].rfind("IoFreeWorkItem: work item", 0), 0u) << failures[1];

  // A DPC that returns holding a spin lock; a work item that returns at DISPATCH_LEVEL.
  static KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  KDPC dpc;
  KeInitializeDpc(&dpc, [](PKDPC, PVOID, PVOID, PVOID) { KeAcquireSpinLockAtDpcLevel(&lock); }, nullptr);
  KeInsertQueueDpc(&dpc, nullptr, nullptr);
  kernel::Drain();
  KeInitializeSpinLock(&lock);  // the DPC thread was cleaned up; the lock word was not
  item = IoAllocateWorkItem(&device);
  IoQueueWorkItem(
      item, [](PDEVICE_OBJECT, PVOID) { KeRaiseIrqlToDpcLevel(); }, DelayedWorkQueue, nullptr);
  kernel::Drain();
  IoFreeWorkItem(item);
  failures = capture.Take();
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].rfind("DPC: routine", 0), 0u) << failures[0];
  EXPECT_NE(failures[0].find("holding spin lock"), std::string::npos) << failures[0];
  EXPECT_EQ(failures[1].rfind("work item: routine", 0), 0u) << failures[1];
  EXPECT_NE(failures[1].find("returned at DISPATCH_LEVEL"), std::string::npos) << failures[1];
  EXPECT_EQ(kernel::PoolUsageOfTag(0x6B576F49).blocks, 0u);
}

}  // namespace
