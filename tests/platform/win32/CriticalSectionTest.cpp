// Critical sections: recursion by the owner, exclusion of other threads, and the faults of misuse.
#include <windows.h>

#include <gtest/gtest.h>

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

using CriticalSectionDeathTest = CriticalSectionTest;

TEST_F(CriticalSectionDeathTest, MisuseStopsTheProcess) {
  EXPECT_DEATH(LeaveCriticalSection(&section_), "LeaveCriticalSection: the calling thread does not own the section");
  EXPECT_DEATH(
      {
        EnterCriticalSection(&section_);
        DeleteCriticalSection(&section_);
      },
      "DeleteCriticalSection: the section is held");
}

}  // namespace
