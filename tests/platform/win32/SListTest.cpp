// Interlocked singly linked lists: stack order, depth, flush, and entries that keep their identity while
// several threads pop and push them at once.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

struct Item {
  SLIST_ENTRY link;  // first, so an entry is its item
  int value;
};

Item* NewItem(int value) {
  auto* item = static_cast<Item*>(_aligned_malloc(sizeof(Item), 16));
  item->link.Next = nullptr;
  item->value = value;
  return item;
}

TEST(SListTest, PushPopFlushAndDepth) {
  auto* head = static_cast<PSLIST_HEADER>(_aligned_malloc(sizeof(SLIST_HEADER), 16));
  InitializeSListHead(head);
  EXPECT_EQ(InterlockedPopEntrySList(head), nullptr);
  EXPECT_EQ(InterlockedFlushSList(head), nullptr);
  Item* items[3] = {NewItem(0), NewItem(1), NewItem(2)};
  EXPECT_EQ(InterlockedPushEntrySList(head, &items[0]->link), nullptr);
  EXPECT_EQ(InterlockedPushEntrySList(head, &items[1]->link), &items[0]->link);  // the old first
  EXPECT_EQ(InterlockedPushEntrySList(head, &items[2]->link), &items[1]->link);
  EXPECT_EQ(QueryDepthSList(head), 3);

  EXPECT_EQ(InterlockedPopEntrySList(head), &items[2]->link);  // last pushed, first popped
  EXPECT_EQ(QueryDepthSList(head), 2);
  PSLIST_ENTRY chain = InterlockedFlushSList(head);
  EXPECT_EQ(QueryDepthSList(head), 0);
  ASSERT_EQ(chain, &items[1]->link);
  EXPECT_EQ(chain->Next, &items[0]->link);
  EXPECT_EQ(chain->Next->Next, nullptr);
  EXPECT_EQ(InterlockedPopEntrySList(head), nullptr);

  for (Item* item : items) _aligned_free(item);
  _aligned_free(head);
  _aligned_free(nullptr);
}

TEST(SListTest, AlignedBlocksAndRefusedAlignments) {
  void* block = _aligned_malloc(100, 64);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
  _aligned_free(block);
  errno = 0;
  EXPECT_EQ(_aligned_malloc(16, 24), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

TEST(SListDeathTest, AnUnalignedEntryStopsTheProcess) {
  alignas(16) SLIST_HEADER head;
  InitializeSListHead(&head);
  alignas(16) char storage[48];
  EXPECT_DEATH(InterlockedPushEntrySList(&head, reinterpret_cast<PSLIST_ENTRY>(storage + 8)),
               "InterlockedPushEntrySList: .* is not 16-byte aligned");
}

// Threads pop an entry and push it back as fast as they can, so every operation races with others on the
// same few entries; an operation that lost its race and still wrote would lose or duplicate entries.
TEST(SListTest, EntriesSurviveConcurrentPopsAndPushes) {
  constexpr int kItems = 8;
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  alignas(16) SLIST_HEADER head;
  InitializeSListHead(&head);
  std::vector<Item*> items;
  for (int i = 0; i < kItems; ++i) {
    items.push_back(NewItem(i));
    InterlockedPushEntrySList(&head, &items.back()->link);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        PSLIST_ENTRY entry = InterlockedPopEntrySList(&head);
        if (entry != nullptr) InterlockedPushEntrySList(&head, entry);
      }
    });
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(QueryDepthSList(&head), kItems);
  std::set<int> seen;
  while (PSLIST_ENTRY entry = InterlockedPopEntrySList(&head)) seen.insert(reinterpret_cast<Item*>(entry)->value);
  EXPECT_EQ(seen.size(), size_t(kItems));
  for (Item* item : items) _aligned_free(item);
}

}  // namespace
