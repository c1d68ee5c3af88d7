#include <sim/Dispatcher.h>

#include <sim/Activity.h>
#include <sim/Fatal.h>
#include <sim/Scheduler.h>
#include <sim/Stepping.h>

#include <atomic>
#include <mutex>

#include "Futex.h"
#include "HeldWakes.h"

namespace sim {

struct Waiter;

// Links one waiter into one object's list of waiters.
struct WaitBlock {
  WaitBlock* next;
  WaitBlock* prev;
  Waiter* waiter;
  DispatcherHeader* object;
  uint32_t index;
};

// A blocked wait, on the waiting thread's stack.
struct Waiter {
  WaitBlock blocks[kMaxWaitObjects];
  uint32_t count;
  WaitType type;
  const void* thread;
  bool done;  // the result is decided (under the dispatcher lock)
  uint32_t result;
  Activity* activity;  // the thread's running unit, handed back by whoever completes the wait
  // Set when the thread may run on: the last thing its waker touches. The thread sleeps on it without the
  // dispatcher lock, so a woken thread never has to queue for that lock behind its waker.
  std::atomic<uint32_t> released;
  Waiter* nextHeld;  // on its waker's list of wakes not yet let run
  ScheduledEvent timeout;
};

namespace {

void SleepWhileUnreleased(Waiter* waiter) {
  while (waiter->released.load(std::memory_order_acquire) == 0) futex::Wait(&waiter->released, 0);
}

void Release(Waiter* waiter) {
  std::atomic<uint32_t>* word = &waiter->released;
  // The waiter may return and drop its frame as soon as the store is seen: nothing after it touches `waiter`.
  word->store(1, std::memory_order_release);
  futex::Wake(word, 1);
}

// The waits a thread completed and has not yet let run. A waker lets them go only once it no longer
// touches the objects: a woken thread may end the life of the very object that woke it (an event on its
// stack). The thread stepping the manual clock holds them longer, until its event and the DPCs it ran are
// through (ReleaseHeldWakes): woken at once, the thread would start on another processor and run into the
// locks its waker still holds (the spin lock it signalled under). Holding a wake changes no outcome: the
// wait is complete and counted as running; the host merely schedules the thread a little later.
thread_local Waiter* t_heldWakes = nullptr;

void ReleaseWakes() {
  while (Waiter* waiter = t_heldWakes) {
    t_heldWakes = waiter->nextHeld;
    Release(waiter);
  }
}

std::mutex dispatcherLock;

// The dispatcher lock for a change that may complete waits: they are let run after it is dropped.
class Signalling {
 public:
  Signalling() : lock_(dispatcherLock) {}
  ~Signalling() {
    lock_.unlock();
    if (!IsSteppingThread()) ReleaseWakes();
  }
  Signalling(const Signalling&) = delete;
  Signalling& operator=(const Signalling&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
};

bool IsSignalledFor(const DispatcherHeader* object, const void* thread) {
  if (object->type == DispatcherType::Mutex) return object->signalState > 0 || object->owner == thread;
  return object->signalState > 0;
}

void Consume(DispatcherHeader* object, const void* thread) {
  switch (object->type) {
    case DispatcherType::SynchronizationEvent:
      object->signalState = 0;
      break;
    case DispatcherType::Semaphore:
      --object->signalState;
      break;
    case DispatcherType::Mutex:
      --object->signalState;
      object->owner = thread;
      break;
    case DispatcherType::NotificationEvent:
    case DispatcherType::Thread:
      break;
  }
}

bool AllSignalledFor(uint32_t count, DispatcherHeader* const objects[], const void* thread) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!IsSignalledFor(objects[i], thread)) return false;
  }
  return true;
}

// Without blocking: the answer of a wait that can be satisfied now, or kWaitTimedOut.
uint32_t TrySatisfy(uint32_t count, DispatcherHeader* const objects[], WaitType type, const void* thread) {
  if (type == WaitType::Any) {
    for (uint32_t i = 0; i < count; ++i) {
      if (IsSignalledFor(objects[i], thread)) {
        Consume(objects[i], thread);
        return i;
      }
    }
    return kWaitTimedOut;
  }
  if (count == 0 || !AllSignalledFor(count, objects, thread)) return kWaitTimedOut;
  for (uint32_t i = 0; i < count; ++i) Consume(objects[i], thread);
  return 0;
}

void LinkBlock(WaitBlock* block) {
  DispatcherHeader* object = block->object;
  block->next = nullptr;
  block->prev = object->waitTail;
  if (object->waitTail) {
    object->waitTail->next = block;
  } else {
    object->waitHead = block;
  }
  object->waitTail = block;
}

void UnlinkBlock(WaitBlock* block) {
  DispatcherHeader* object = block->object;
  if (block->prev) {
    block->prev->next = block->next;
  } else {
    object->waitHead = block->next;
  }
  if (block->next) {
    block->next->prev = block->prev;
  } else {
    object->waitTail = block->prev;
  }
}

// Under the dispatcher lock. The waker counts for the waiter until it runs.
void Complete(Waiter* waiter, uint32_t result) {
  for (uint32_t i = 0; i < waiter->count; ++i) UnlinkBlock(&waiter->blocks[i]);
  waiter->done = true;
  waiter->result = result;
  if (waiter->activity) waiter->activity->Add();
  waiter->nextHeld = t_heldWakes;
  t_heldWakes = waiter;
}

// Whether the waiter behind `block` can have what it waits for now; takes it if so.
bool TryComplete(WaitBlock* block) {
  Waiter* waiter = block->waiter;
  if (waiter->type == WaitType::Any) {
    if (!IsSignalledFor(block->object, waiter->thread)) return false;
    Consume(block->object, waiter->thread);
    Complete(waiter, block->index);
    return true;
  }
  for (uint32_t i = 0; i < waiter->count; ++i) {
    if (!IsSignalledFor(waiter->blocks[i].object, waiter->thread)) return false;
  }
  for (uint32_t i = 0; i < waiter->count; ++i) Consume(waiter->blocks[i].object, waiter->thread);
  Complete(waiter, 0);
  return true;
}

// Under the dispatcher lock, after `object` became signalled: releases waiters in arrival order while it
// stays signalled. A completion unlinks all of that waiter's blocks, so the walk starts over after each.
void WakeWaiters(DispatcherHeader* object) {
  WaitBlock* block = object->waitHead;
  while (block && object->signalState > 0) {
    block = TryComplete(block) ? object->waitHead : block->next;
  }
}

void OnTimeout(void* context) {
  auto* waiter = static_cast<Waiter*>(context);
  Signalling signalling;
  if (!waiter->done) Complete(waiter, kWaitTimedOut);
}

}  // namespace

namespace dispatcher {

void ReleaseHeldWakes() { ReleaseWakes(); }

}  // namespace dispatcher

const void* CurrentThreadToken() {
  static thread_local const char token = 0;
  return &token;
}

void InitializeEvent(DispatcherHeader* event, DispatcherType type, bool signalled) {
  if (type != DispatcherType::NotificationEvent && type != DispatcherType::SynchronizationEvent) {
    Fatal("InitializeEvent called with a type that is not an event");
  }
  *event = DispatcherHeader{};
  event->type = type;
  event->signalState = signalled ? 1 : 0;
}

int32_t SetEvent(DispatcherHeader* event) {
  Signalling signalling;
  int32_t previous = event->signalState;
  event->signalState = 1;
  WakeWaiters(event);
  return previous;
}

int32_t ResetEvent(DispatcherHeader* event) {
  std::lock_guard lock(dispatcherLock);
  int32_t previous = event->signalState;
  event->signalState = 0;
  return previous;
}

int32_t PulseEvent(DispatcherHeader* event) {
  Signalling signalling;
  int32_t previous = event->signalState;
  event->signalState = 1;
  WakeWaiters(event);
  event->signalState = 0;
  return previous;
}

int32_t ReadState(DispatcherHeader* object) {
  std::lock_guard lock(dispatcherLock);
  return object->signalState;
}

void InitializeMutex(DispatcherHeader* mutex) {
  *mutex = DispatcherHeader{};
  mutex->type = DispatcherType::Mutex;
  mutex->signalState = 1;
}

bool ReleaseMutex(DispatcherHeader* mutex, int32_t* previous) {
  Signalling signalling;
  if (previous) *previous = mutex->signalState;
  if (mutex->signalState > 0 || mutex->owner != CurrentThreadToken()) return false;
  if (++mutex->signalState == 1) {
    mutex->owner = nullptr;
    WakeWaiters(mutex);
  }
  return true;
}

bool OwnsMutex(DispatcherHeader* mutex) {
  std::lock_guard lock(dispatcherLock);
  return mutex->signalState <= 0 && mutex->owner == CurrentThreadToken();
}

void InitializeSemaphore(DispatcherHeader* semaphore, int32_t count, int32_t limit) {
  if (limit <= 0 || count < 0 || count > limit) {
    Fatal("InitializeSemaphore called with count %d and limit %d", count, limit);
  }
  *semaphore = DispatcherHeader{};
  semaphore->type = DispatcherType::Semaphore;
  semaphore->signalState = count;
  semaphore->limit = limit;
}

bool ReleaseSemaphore(DispatcherHeader* semaphore, int32_t count, int32_t* previous) {
  Signalling signalling;
  if (previous) *previous = semaphore->signalState;
  if (count <= 0 || count > semaphore->limit - semaphore->signalState) return false;
  semaphore->signalState += count;
  WakeWaiters(semaphore);
  return true;
}

void InitializeThreadObject(DispatcherHeader* thread) {
  *thread = DispatcherHeader{};
  thread->type = DispatcherType::Thread;
}

void SignalThreadExit(DispatcherHeader* thread) {
  Signalling signalling;
  thread->signalState = 1;
  WakeWaiters(thread);
}

uint32_t WaitForObjects(uint32_t count, DispatcherHeader* const objects[], WaitType type, Ticks deadline) {
  if (count > kMaxWaitObjects) Fatal("wait on %u objects; at most %u are allowed", count, kMaxWaitObjects);
  if (count == 0 && deadline == kNever) Fatal("wait on no object without a time-out would never end");
  const void* thread = CurrentThreadToken();
  std::unique_lock lock(dispatcherLock);
  uint32_t result = TrySatisfy(count, objects, type, thread);
  if (result != kWaitTimedOut || deadline <= Now()) return result;

  Waiter waiter;
  waiter.count = count;
  waiter.type = type;
  waiter.thread = thread;
  waiter.done = false;
  waiter.result = kWaitTimedOut;
  waiter.released.store(0, std::memory_order_relaxed);
  waiter.nextHeld = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    waiter.blocks[i] = WaitBlock{nullptr, nullptr, &waiter, objects[i], i};
    LinkBlock(&waiter.blocks[i]);
  }
  bool timed = deadline != kNever;
  if (timed) {
    InitializeScheduledEvent(&waiter.timeout, OnTimeout, &waiter);
    Schedule(&waiter.timeout, deadline);
  }
  // Last before blocking: once the unit is dropped the machine may look idle and the clock may be stepped,
  // so the time-out must already be scheduled.
  waiter.activity = ThreadActivity();
  if (waiter.activity) waiter.activity->Done();
  lock.unlock();
  // A thread stepping the clock that blocks must not keep back the threads it woke: one may be what it waits for.
  dispatcher::ReleaseHeldWakes();
  SleepWhileUnreleased(&waiter);
  // A time-out firing right now still touches the waiter: Cancel returns once it has finished.
  if (timed) Cancel(&waiter.timeout);
  return waiter.result;
}

uint32_t WaitForObject(DispatcherHeader* object, Ticks deadline) {
  return WaitForObjects(1, &object, WaitType::Any, deadline);
}

void DelayUntil(Ticks deadline) { WaitForObjects(0, nullptr, WaitType::Any, deadline); }

}  // namespace sim
