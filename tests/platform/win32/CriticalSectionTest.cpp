// Critical sections: recursion by the owner, exclusion of other threads, and the faults of misuse.
#include <sim/Clock.h>
#include <sim/MachineThread.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class CriticalSectionTest : public ::testing::Test {
 protected:
  void SetUp() override { InitializeCriticalSection(&section_); }
  void TearDown() override { DeleteCriticalSection(&section_); }
  bool OtherThreadEnters() {
    bool entered = false;
    std::thread([&] {
      entered = TryEnterCriticalSection(&section_);
      if (entered) LeaveCriticalSection(&section_);
    }).join();
    return entered;
  }
  CRITICAL_SECTION section_;
};

TEST_F(CriticalSectionTest, OwnerEntersAgainAndLeavesAsOften) {
  EnterCriticalSection(&section_);
  EXPECT_TRUE(TryEnterCriticalSection(&section_));
  EnterCriticalSection(&section_);
  LeaveCriticalSection(&section_);
  LeaveCriticalSection(&section_);
  EXPECT_FALSE(OtherThreadEnters());  // still held once
  LeaveCriticalSection(&section_);
  EXPECT_TRUE(OtherThreadEnters());
}

TEST_F(CriticalSectionTest, ExcludesOtherThreads) {
  constexpr int kThreads = 4, kRounds = 20000;
  long counter = 0;  // plain on purpose: only the section keeps it whole
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        EnterCriticalSection(&section_);
        EnterCriticalSection(&section_);  // a nested entry inside the held section
        ++counter;
        LeaveCriticalSection(&section_);
        LeaveCriticalSection(&section_);
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, long(kThreads) * kRounds);
}

// A machine thread that waits for a section is blocked, not busy: the machine settles (and its manual clock
// moves on) while the owner holds the section, and the waiter enters once the owner leaves.
TEST_F(CriticalSectionTest, AThreadWaitingToEnterIsAWaitTheMachineSees) {
  sim::ManualClockScope manual;
  EnterCriticalSection(&section_);
  std::atomic<bool> entered{false};
  {
    sim::MachineThread waiter("waiter", [&] {
      EnterCriticalSection(&section_);
      entered = true;
      LeaveCriticalSection(&section_);
    });
    sim::AdvanceClock(100 * sim::kTicksPerMillisecond);  // settles first: would abort with a busy waiter
    EXPECT_TRUE(waiter.Waiting());
    EXPECT_FALSE(entered);
    LeaveCriticalSection(&section_);
  }
  EXPECT_TRUE(entered);
  EXPECT_TRUE(OtherThreadEnters());
}

using CriticalSectionDeathTest = CriticalSectionTest;

TEST_F(CriticalSectionDeathTest, MisuseStopsTheProcess) {
  EXPECT_DEATH(LeaveCriticalSection(&section_), "LeaveCriticalSection: the calling thread does not own the section");
  EXPECT_DEATH(
      {
        EnterCriticalSection(&section_);
        DeleteCriticalSection(&section_);
      },
      "DeleteCriticalSection: the section is held");
  CRITICAL_SECTION never{};
  EXPECT_DEATH(EnterCriticalSection(&never), "EnterCriticalSection: section not initialised or deleted");
}

}  // namespace
