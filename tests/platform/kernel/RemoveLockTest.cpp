// Remove locks: removal waits for every holder, acquires after removal began are refused, and the
// verifier catches unbalanced use.
#include <ntddk.h>

#include <km/Verifier.h>
#include <sim/MachineThread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

constexpr ULONG kTag = 0x6B636F4C;  // "Lock"

bool Contains(const std::vector<std::string>& failures, const char* text) {
  for (const std::string& failure : failures) {
    if (failure.find(text) != std::string::npos) return true;
  }
  return false;
}

// Removal (on a machine thread) blocks while a request holds the lock and goes on once it is released.
TEST(RemoveLock, RemovalWaitsForEveryHolder) {
  IO_REMOVE_LOCK lock;
  IoInitializeRemoveLock(&lock, kTag, 0, 0);
  int request = 0, timer = 0, removal = 0;
  ASSERT_EQ(IoAcquireRemoveLock(&lock, &request), STATUS_SUCCESS);
  ASSERT_EQ(IoAcquireRemoveLock(&lock, &timer), STATUS_SUCCESS);
  ASSERT_EQ(IoAcquireRemoveLock(&lock, &removal), STATUS_SUCCESS);
  std::atomic<bool> removed{false};
  auto remover = std::make_unique<sim::MachineThread>("remover", [&] {
    IoReleaseRemoveLockAndWait(&lock, &removal);
    removed = true;
  });
  kernel::Drain();  // the remover is now blocked in its wait
  EXPECT_FALSE(removed);
  EXPECT_EQ(IoAcquireRemoveLock(&lock, &request), STATUS_DELETE_PENDING);  // removal began: no new holders
  IoReleaseRemoveLock(&lock, &request);
  kernel::Drain();
  EXPECT_FALSE(removed);  // the timer still holds it
  IoReleaseRemoveLock(&lock, &timer);
  remover.reset();  // joins
  EXPECT_TRUE(removed);
  EXPECT_EQ(IoAcquireRemoveLock(&lock, &request), STATUS_DELETE_PENDING);
}

TEST(RemoveLock, RemovalWithNoOtherHolderReturnsAtOnce) {
  IO_REMOVE_LOCK lock;
  IoInitializeRemoveLock(&lock, kTag, 0, 0);
  ASSERT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_SUCCESS);  // a null tag is a tag like any other
  IoReleaseRemoveLockAndWait(&lock, nullptr);
  EXPECT_EQ(lock.Common.IoCount, 0);
  EXPECT_TRUE(lock.Common.Removed);
}

TEST(RemoveLock, VerifierCatchesUnbalancedUse) {
  struct Row {
    const char* name;
    void (*provoke)(PIO_REMOVE_LOCK lock);
    const char* failure;
  };
  static int a, b;
  const Row rows[] = {
      {"released more often than acquired",
       [](PIO_REMOVE_LOCK lock) {
         IoAcquireRemoveLock(lock, &a);
         IoReleaseRemoveLock(lock, &a);
         IoReleaseRemoveLock(lock, &a);
       },
       "holds no acquisition"},
      {"released with another tag",
       [](PIO_REMOVE_LOCK lock) {
         IoAcquireRemoveLock(lock, &a);
         IoReleaseRemoveLock(lock, &b);
         IoReleaseRemoveLock(lock, &a);
       },
       "holds no acquisition"},
      {"released after removal",
       [](PIO_REMOVE_LOCK lock) {
         IoAcquireRemoveLock(lock, &a);
         IoReleaseRemoveLockAndWait(lock, &a);
         IoReleaseRemoveLock(lock, &a);
       },
       "after its removal"},
      {"removal without holding it",
       [](PIO_REMOVE_LOCK lock) { IoReleaseRemoveLockAndWait(lock, &a); }, "holds no acquisition"},
      {"above the high-water mark",
       [](PIO_REMOVE_LOCK lock) {
         IoInitializeRemoveLock(lock, kTag, 0, 1);
         IoAcquireRemoveLock(lock, &a);
         IoAcquireRemoveLock(lock, &b);
         IoReleaseRemoveLock(lock, &b);
         IoReleaseRemoveLock(lock, &a);
       },
       "high-water mark"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    IO_REMOVE_LOCK lock;
    IoInitializeRemoveLock(&lock, kTag, 0, 0);
    kernel::VerifierCapture capture;
    row.provoke(&lock);
    std::vector<std::string> failures = capture.Take();
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_TRUE(Contains(failures, row.failure)) << (failures.empty() ? "none" : failures.front());
  }
}

}  // namespace
