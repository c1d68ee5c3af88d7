// Waits and sleeps that block: they end when another thread signals, or when the test steps the machine's
// clock past their time-out, never by real time.
#include <sim/Clock.h>
#include <sim/MachineThread.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST(WaitsTest, ATimeOutPassesOnlyWithTheClock) {
  sim::ManualClockScope manual;
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::atomic<DWORD> result{0xDEAD};
  {
    sim::MachineThread waiter("waiter", [&] { result = WaitForSingleObject(event, 100); });
    sim::AdvanceClock(99 * sim::kTicksPerMillisecond);  // settles first: the waiter is blocked by now
    EXPECT_EQ(result.load(), 0xDEADu);
    sim::AdvanceClock(1 * sim::kTicksPerMillisecond);
  }
  EXPECT_EQ(result.load(), DWORD(WAIT_TIMEOUT));
  CloseHandle(event);
}

TEST(WaitsTest, ASignalFromAnotherThreadEndsTheWait) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> result{0xDEAD};
  {
    sim::MachineThread waiter("waiter", [&] {
      result = WaitForSingleObject(event, INFINITE);
      SetEvent(done);
    });
    SetEvent(event);
    EXPECT_EQ(WaitForSingleObject(done, INFINITE), DWORD(WAIT_OBJECT_0));
  }
  EXPECT_EQ(result.load(), DWORD(WAIT_OBJECT_0));
  CloseHandle(event);
  CloseHandle(done);
}

TEST(WaitsTest, SleepCountsOnTheMachineClock) {
  sim::ManualClockScope manual;
  std::atomic<bool> woke{false};
  sim::Ticks start = sim::Now();
  {
    sim::MachineThread sleeper("sleeper", [&] {
      Sleep(20);
      woke = true;
    });
    sim::AdvanceClock(19 * sim::kTicksPerMillisecond);
    EXPECT_FALSE(woke.load());
    sim::AdvanceClock(1 * sim::kTicksPerMillisecond);
  }
  EXPECT_TRUE(woke.load());
  EXPECT_EQ(sim::Now() - start, 20 * sim::kTicksPerMillisecond);
}

}  // namespace
