// Threads of kernel32: handles that join, exit codes, priorities, and threads that count as the machine's
// work until they block.
#include <sim/Activity.h>
#include <sim/HandleTable.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

struct Worker {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> steps{0};
  std::atomic<DWORD> seenId{0};
  std::atomic<int> seenPriority{-100};
  ~Worker() { CloseHandle(go); }

  // Counts a step, waits for `go`, raises itself and answers 42.
  static DWORD WINAPI Run(LPVOID context) {
    auto* self = static_cast<Worker*>(context);
    self->seenId = GetCurrentThreadId();
    self->steps++;
    WaitForSingleObject(self->go, INFINITE);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    self->seenPriority = GetThreadPriority(GetCurrentThread());
    return 42;
  }
};

TEST(ThreadsTest, AThreadsHandleIsSignalledWhenItEndsWithItsExitCode) {
  size_t handlesBefore = sim::OpenHandleCount();
  Worker worker;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, &Worker::Run, &worker, 0, &id);
  ASSERT_NE(thread, nullptr);
  // A created thread is the machine's work until it blocks: settling sees it at its wait.
  sim::Settle();
  EXPECT_EQ(worker.steps.load(), 1);
  EXPECT_EQ(id, worker.seenId.load());
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, DWORD(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(thread, 0), DWORD(WAIT_TIMEOUT));

  SetEvent(worker.go);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), DWORD(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(thread, 0), DWORD(WAIT_OBJECT_0));  // stays signalled
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(worker.seenPriority.load(), THREAD_PRIORITY_TIME_CRITICAL);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_TIME_CRITICAL);  // seen through the handle too
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_EQ(sim::OpenHandleCount(), handlesBefore + 1);  // the worker's event
}

TEST(ThreadsTest, AThreadRunsOnAfterItsHandleIsClosed) {
  Worker worker;
  HANDLE thread = CreateThread(nullptr, 64 * 1024, &Worker::Run, &worker, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  HANDLE second = sim::DuplicateHandle(thread);
  EXPECT_TRUE(CloseHandle(thread));
  SetEvent(worker.go);
  EXPECT_EQ(WaitForSingleObject(second, INFINITE), DWORD(WAIT_OBJECT_0));
  EXPECT_EQ(worker.seenPriority.load(), THREAD_PRIORITY_TIME_CRITICAL);
  CloseHandle(second);
}

TEST(ThreadsTest, RefusedArgumentsAndHandles) {
  Worker worker;
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CreateThread(nullptr, 0, &Worker::Run, &worker, 0x4 /* suspended */, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

  EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 3));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(SetThreadPriority(worker.go, THREAD_PRIORITY_HIGHEST));  // an event is no thread
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetThreadPriority(worker.go), THREAD_PRIORITY_ERROR_RETURN);
  DWORD code;
  EXPECT_FALSE(GetExitCodeThread(worker.go, &code));
  EXPECT_TRUE(CloseHandle(GetCurrentThread()));  // the pseudo handle closes without effect
}

}  // namespace
