// The multimedia class scheduler, loaded by name as a host's audio driver loads it: a thread joins a task,
// takes a priority, and leaves it by revert or by ending.
#include <avrt.h>
#include <sim/ThreadCharacteristics.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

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

TEST(AvrtTest, ThreadJoinsATaskWithAPriority) {
  Avrt avrt;
  ASSERT_NE(avrt.module, nullptr);
  ASSERT_NE(avrt.join, nullptr);
  DWORD index = 0;
  HANDLE task = avrt.join("Pro Audio", &index);
  ASSERT_NE(task, nullptr);
  EXPECT_NE(index, 0u);
  ASSERT_TRUE(avrt.priority(task, AVRT_PRIORITY_HIGH));
  sim::ThreadCharacteristics characteristics;
  ASSERT_TRUE(sim::ThreadCharacteristicsOf(GetCurrentThreadId(), characteristics));
  EXPECT_EQ(characteristics.task, "Pro Audio");
  EXPECT_EQ(characteristics.priority, AVRT_PRIORITY_HIGH);
  EXPECT_TRUE(avrt.revert(task));
  EXPECT_FALSE(sim::ThreadCharacteristicsOf(GetCurrentThreadId(), characteristics));
  EXPECT_FALSE(avrt.priority(task, AVRT_PRIORITY_HIGH));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(avrt.join("", &index), nullptr);
}

TEST(AvrtTest, AThreadLeavesItsTaskWhenItEnds) {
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
  EXPECT_FALSE(sim::ThreadCharacteristicsOf(thread, characteristics));
}

}  // namespace
