// The deferred-call worker: calls run in the order they were posted, a post finds no worker before Start,
// and with every entry pending the next call runs on the caller's thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "DeferredCallQueue.h"

namespace {

// The worker may be held up for seconds on a busy machine: a wait that runs out of a minute is a hang.
constexpr DWORD kHang = 60000;

struct Journal {
  std::mutex lock;
  std::vector<intptr_t> ran;
  std::vector<DWORD> threads;
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  size_t expected = 0;  // done is set once this many calls ran
  ~Journal() {
    CloseHandle(done);
    CloseHandle(release);
    CloseHandle(entered);
  }
};

void Record(void* journal, void* value, void*, void*) {
  Journal& j = *static_cast<Journal*>(journal);
  std::lock_guard<std::mutex> guard(j.lock);
  j.ran.push_back(reinterpret_cast<intptr_t>(value));
  j.threads.push_back(GetCurrentThreadId());
  if (j.ran.size() == j.expected) SetEvent(j.done);
}

// Holds the worker until the test releases it.
void Block(void* journal, void*, void*, void*) {
  Journal& j = *static_cast<Journal*>(journal);
  SetEvent(j.entered);
  WaitForSingleObject(j.release, INFINITE);
}

TEST(DeferredCallQueueTest, RunsInPostOrderAndInlineOnceEveryEntryIsPending) {
  Journal journal;
  DeferredCallQueue queue(16);
  EXPECT_EQ(queue.Post(Record, &journal, nullptr), DeferredCallQueue::kNotRunning);
  ASSERT_TRUE(queue.Start());

  ASSERT_EQ(queue.Post(Block, &journal, nullptr), 0u);
  ASSERT_EQ(WaitForSingleObject(journal.entered, kHang), WAIT_OBJECT_0);
  // The blocking call's entry is back on the free list only after it ran: 15 more fit.
  for (intptr_t i = 1; i <= 15; ++i) ASSERT_EQ(queue.Post(Record, &journal, reinterpret_cast<void*>(i)), 0u);
  // The 17th post finds no free entry: it runs here, now.
  ASSERT_EQ(queue.Post(Record, &journal, reinterpret_cast<void*>(99)), 0u);
  {
    std::lock_guard<std::mutex> guard(journal.lock);
    ASSERT_EQ(journal.ran, std::vector<intptr_t>{99});
    EXPECT_EQ(journal.threads[0], GetCurrentThreadId());
  }
  SetEvent(journal.release);
  queue.Stop();  // ends the worker only after the call it runs
  std::lock_guard<std::mutex> guard(journal.lock);
  ASSERT_GE(journal.ran.size(), 1u);
  // Whatever ran before the stop ran oldest first, on the worker.
  for (size_t i = 1; i < journal.ran.size(); ++i) {
    EXPECT_EQ(journal.ran[i], intptr_t(i));
    EXPECT_NE(journal.threads[i], GetCurrentThreadId());
  }
  EXPECT_EQ(queue.Post(Record, &journal, nullptr), DeferredCallQueue::kNotRunning);
}

TEST(DeferredCallQueueTest, PostsFromSeveralThreadsAllRunOnce) {
  Journal journal;
  journal.expected = 600;
  DeferredCallQueue queue(16);
  ASSERT_TRUE(queue.Start());
  struct Poster {
    DeferredCallQueue* queue;
    Journal* journal;
    intptr_t base;
  };
  auto post = [](LPVOID parameter) -> DWORD {
    Poster& p = *static_cast<Poster*>(parameter);
    for (intptr_t i = 0; i < 200; ++i) p.queue->Post(Record, p.journal, reinterpret_cast<void*>(p.base + i));
    return 0;
  };
  Poster posters[3] = {{&queue, &journal, 0}, {&queue, &journal, 1000}, {&queue, &journal, 2000}};
  HANDLE threads[3];
  for (int i = 0; i < 3; ++i) threads[i] = CreateThread(nullptr, 0, post, &posters[i], 0, nullptr);
  WaitForMultipleObjects(3, threads, TRUE, INFINITE);
  for (HANDLE thread : threads) CloseHandle(thread);
  // Let the worker drain before stopping, which drops what is still pending.
  EXPECT_EQ(WaitForSingleObject(journal.done, kHang), WAIT_OBJECT_0);
  queue.Stop();
  std::vector<intptr_t> ran = journal.ran;
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(std::adjacent_find(ran.begin(), ran.end()), ran.end());
  EXPECT_EQ(ran.size(), 600u);
}

}  // namespace
