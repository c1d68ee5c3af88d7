#include "UserState.h"

#include <sim/Fatal.h>

#include <algorithm>
#include <map>

namespace sim {
namespace {

// Never destroyed: threads may still use their queues while the process exits.
std::map<DWORD, MessageQueue*>& Queues() {
  static auto* queues = new std::map<DWORD, MessageQueue*>;
  return *queues;
}

// Drops the thread's queue when the thread ends. Its windows go without messages: their procedures may
// belong to objects that are gone by then.
struct QueueHolder {
  MessageQueue* queue = nullptr;
  ~QueueHolder();
};

thread_local QueueHolder t_queue;

}  // namespace

std::recursive_mutex& UserLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

MessageQueue::MessageQueue(DWORD id) : threadId(id) {
  InitializeEvent(&wake, DispatcherType::SynchronizationEvent, false);
}

void MessageQueue::Wake() { SetEvent(&wake); }

MessageQueue* CurrentQueue() {
  if (t_queue.queue != nullptr) return t_queue.queue;
  UserGuard guard(UserLock());
  t_queue.queue = new MessageQueue(GetCurrentThreadId());
  Queues()[t_queue.queue->threadId] = t_queue.queue;
  return t_queue.queue;
}

MessageQueue* QueueOfThread(DWORD threadId) {
  auto it = Queues().find(threadId);
  return it == Queues().end() ? nullptr : it->second;
}

DWORD MessageClock() { return static_cast<DWORD>(Now() / kTicksPerMillisecond); }

std::vector<HWND>& ZOrder() {
  static auto* order = new std::vector<HWND>;
  return *order;
}

std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> all;
  auto add = [&all](auto&& self, HWND handle) -> void {
    all.push_back(handle);
    if (Window* window = FindWindowRecord(handle))
      for (HWND child : window->children) self(self, child);
  };
  for (HWND handle : ZOrder()) add(add, handle);
  return all;
}

void WindowsOfQueueGone(MessageQueue* queue);

namespace {

QueueHolder::~QueueHolder() {
  if (queue == nullptr) return;
  UserGuard guard(UserLock());
  WindowsOfQueueGone(queue);
  // Threads that sent to this one and still wait get 0.
  for (auto& sent : queue->sent) {
    sent->answered = true;
    SetEvent(&sent->replied);
  }
  Queues().erase(queue->threadId);
  delete queue;
}

}  // namespace

}  // namespace sim
