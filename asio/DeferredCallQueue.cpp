#include "DeferredCallQueue.h"

#include <wincrt.h>

#include <cstring>
#include <new>

DeferredCallQueue::DeferredCallQueue(uint32_t entries) : count_(entries) {}

DeferredCallQueue::~DeferredCallQueue() { Stop(); }

bool DeferredCallQueue::Start() {
  if (Running()) return true;
  exit_ = false;
  free_ = static_cast<PSLIST_HEADER>(_aligned_malloc(sizeof(SLIST_HEADER), alignof(SLIST_HEADER)));
  pending_ = static_cast<PSLIST_HEADER>(_aligned_malloc(sizeof(SLIST_HEADER), alignof(SLIST_HEADER)));
  if (free_ == nullptr || pending_ == nullptr) {
    Stop();
    return false;
  }
  InitializeSListHead(free_);
  InitializeSListHead(pending_);
  for (uint32_t i = 0; i < count_; ++i) {
    void* memory = _aligned_malloc(sizeof(Entry), alignof(Entry));
    if (memory == nullptr) continue;
    Entry* entry = new (memory) Entry{};
    InterlockedPushEntrySList(free_, &entry->link);
  }
  wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (wake_ != nullptr) worker_ = CreateThread(nullptr, 0, WorkerMain, this, 0, nullptr);
  if (worker_ == nullptr) {
    Stop();
    return false;
  }
  return true;
}

void DeferredCallQueue::Stop() {
  if (worker_ != nullptr) {
    exit_ = true;
    SetEvent(wake_);
    // The entries are freed below: the worker must be gone, however long its current call takes.
    WaitForSingleObject(worker_, INFINITE);
    CloseHandle(worker_);
    worker_ = nullptr;
  }
  if (wake_ != nullptr) CloseHandle(wake_);
  wake_ = nullptr;
  for (PSLIST_HEADER list : {pending_, free_}) {
    if (list == nullptr) continue;
    for (PSLIST_ENTRY entry = InterlockedFlushSList(list); entry != nullptr;) {
      PSLIST_ENTRY next = entry->Next;
      _aligned_free(entry);
      entry = next;
    }
    _aligned_free(list);
  }
  pending_ = nullptr;
  free_ = nullptr;
}

uint32_t DeferredCallQueue::Post(Function function, void* argument0, void* argument1) {
  if (!Running()) return kNotRunning;
  PSLIST_ENTRY link = InterlockedPopEntrySList(free_);
  if (link == nullptr) {
    function(argument0, argument1, nullptr, nullptr);
    return 0;
  }
  Entry* entry = reinterpret_cast<Entry*>(link);
  entry->function = function;
  entry->arguments[0] = argument0;
  entry->arguments[1] = argument1;
  entry->arguments[2] = nullptr;
  entry->arguments[3] = nullptr;
  InterlockedPushEntrySList(pending_, &entry->link);
  SetEvent(wake_);
  return 0;
}

DWORD WINAPI DeferredCallQueue::WorkerMain(LPVOID self) {
  DeferredCallQueue& queue = *static_cast<DeferredCallQueue*>(self);
  while (!queue.exit_) {
    WaitForSingleObject(queue.wake_, INFINITE);
    queue.RunPending();
  }
  return 0;
}

void DeferredCallQueue::RunPending() {
  // The pending list is a stack: take it whole and turn it round, so calls run in the order they came.
  PSLIST_ENTRY newestFirst = InterlockedFlushSList(pending_);
  PSLIST_ENTRY oldestFirst = nullptr;
  // A Post that lost the race for a free entry may still be reading that entry's link (its stale value is
  // thrown away when the list's sequence has moved on), so the link is rewritten atomically, as the list's
  // own calls write it.
  while (newestFirst != nullptr) {
    PSLIST_ENTRY next = newestFirst->Next;
    __atomic_store_n(&newestFirst->Next, oldestFirst, __ATOMIC_RELAXED);
    oldestFirst = newestFirst;
    newestFirst = next;
  }
  while (oldestFirst != nullptr) {
    Entry* entry = reinterpret_cast<Entry*>(oldestFirst);
    oldestFirst = oldestFirst->Next;
    // Once stopping, the rest is dropped; Stop frees it with the lists.
    if (exit_) {
      InterlockedPushEntrySList(free_, &entry->link);
      continue;
    }
    if (entry->function != nullptr)
      entry->function(entry->arguments[0], entry->arguments[1], entry->arguments[2], entry->arguments[3]);
    std::memset(static_cast<void*>(&entry->function), 0, sizeof(Entry) - sizeof(SLIST_ENTRY));
    InterlockedPushEntrySList(free_, &entry->link);
  }
}
