// The multimedia class scheduler, loaded by name as a host's audio driver loads it: a thread joins a task
// under real-time scheduling, takes a priority, and leaves it by revert or by ending; a host that refuses
// real-time scheduling fails the join.
#include <avrt.h>
#include <sim/MachineLevel.h>
#include <sim/ThreadCharacteristics.h>
#include <windows.h>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <thread>

namespace {

// The members initialise in declaration order, so `module` is loaded before the three lookups use
// it. The function pointers are not usable after the destructor frees the library.
struct Avrt {
  HMODULE module = LoadLibraryW(u"avrt.dll");
  decltype(&AvSetMmThreadCharacteristicsA) join =
      reinterpret_cast<decltype(join)>(GetProcAddress(module, "AvSetMmThreadCharacteristicsA"));
  decltype(&AvSetMmThreadPriority) priority =
      reinterpret_cast<decltype(priority)>(GetProcAddress(module, "AvSetMmThreadPriority"));
  decltype(&AvRevertMmThreadCharacteristics) revert =
      reinterpret_cast<decltype(revert)>(GetProcAddress(module, "AvRevertMmThreadCharacteristics"));
  ~Avrt() { FreeLibrary(module); }
};

// Whether this host lets the process raise a thread to real-time scheduling at all.
bool HostAllowsRealTime() {
  // The probe runs on a throwaway thread, so a successful raise never changes the scheduling of
  // the test's own thread.
  bool allowed = false;
  std::thread([&] {
    sched_param parameters{};
    parameters.sched_priority = 1;
    allowed = pthread_setschedparam(pthread_self(), SCHED_RR, &parameters) == 0;
  }).join();
  return allowed;
}

// Answers the calling thread's scheduling policy; the priority parameters are read but ignored.
int HostPolicy() {
  int policy;
  sched_param parameters;
  pthread_getschedparam(pthread_self(), &policy, &parameters);
  return policy;
}

TEST(AvrtTest, ThreadJoinsATaskWithAPriority) {
  if (!HostAllowsRealTime()) GTEST_SKIP() << "the host refuses real-time scheduling";
  Avrt avrt;
  ASSERT_NE(avrt.module, nullptr);
  ASSERT_NE(avrt.join, nullptr);
  int policyBefore = HostPolicy();
  DWORD index = 0;
  HANDLE task = avrt.join("Pro Audio", &index);
  ASSERT_NE(task, nullptr);
  // Joining the task raises this thread to SCHED_RR and answers a nonzero task index.
  EXPECT_EQ(HostPolicy(), SCHED_RR);
  EXPECT_NE(index, 0u);
  ASSERT_TRUE(avrt.priority(task, AVRT_PRIORITY_HIGH));
  sim::ThreadCharacteristics characteristics;
  ASSERT_TRUE(sim::ThreadCharacteristicsOf(GetCurrentThreadId(), characteristics));
  EXPECT_EQ(characteristics.task, "Pro Audio");
  EXPECT_EQ(characteristics.priority, AVRT_PRIORITY_HIGH);
  // 3 is not an accepted priority, so the call fails with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(avrt.priority(task, 3));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(avrt.revert(task));
  // Revert restores the policy saved before the join and drops the thread's task record.
  EXPECT_EQ(HostPolicy(), policyBefore);
  EXPECT_FALSE(sim::ThreadCharacteristicsOf(GetCurrentThreadId(), characteristics));
  // The handle is no longer valid after revert, so it fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(avrt.priority(task, AVRT_PRIORITY_HIGH));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(avrt.join("", &index), nullptr);
}

TEST(AvrtTest, AThreadLeavesItsTaskWhenItEnds) {
  if (!HostAllowsRealTime()) GTEST_SKIP() << "the host refuses real-time scheduling";
  Avrt avrt;
  DWORD thread = 0;
  std::thread([&] {
    DWORD index = 0;
    thread = GetCurrentThreadId();
    ASSERT_NE(avrt.join("Pro Audio", &index), nullptr);
    sim::ThreadCharacteristics characteristics;
    EXPECT_TRUE(sim::ThreadCharacteristicsOf(thread, characteristics));
  }).join();
  sim::ThreadCharacteristics characteristics;
  // The thread ended without reverting; once it has been joined, its task record must be gone.
  EXPECT_FALSE(sim::ThreadCharacteristicsOf(thread, characteristics));
}

// This test needs no skip, because the refusal is simulated rather than asked of the host.
TEST(AvrtTest, ARefusedRaiseFailsTheJoinAndLeavesTheThreadAsItWas) {
  Avrt avrt;
  sim::RefuseRealTimeScheduling(true);
  int policyBefore = HostPolicy();
  DWORD index = 0;
  EXPECT_EQ(avrt.join("Pro Audio", &index), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(HostPolicy(), policyBefore);
  sim::ThreadCharacteristics characteristics;
  EXPECT_FALSE(sim::ThreadCharacteristicsOf(GetCurrentThreadId(), characteristics));
  // The simulated refusal is cleared here so later tests on this host can raise threads again.
  sim::RefuseRealTimeScheduling(false);
}

}  // namespace
