// A small worker that runs calls off the caller's thread, for device-library writes a host may ask for on a
// thread that must not wait (its audio thread). Entries come from a fixed set on an interlocked free list, so
// posting allocates nothing and takes no lock; when every entry is pending the call runs at once on the
// caller's thread instead.
//
// Calls run in the order they were posted (an inline run, when the entries are used up, overtakes the
// pending ones). Post may be called from any thread between Start and Stop; Start and Stop from one
// thread.
#pragma once

#include <interlockedapi.h>
#include <windows.h>

#include <atomic>
#include <cstdint>

class DeferredCallQueue {
 public:
  using Function = void (*)(void* argument0, void* argument1, void* argument2, void* argument3);

  // Post's answer when the worker is not running: nothing ran.
  static constexpr uint32_t kNotRunning = 22;

  // Nothing runs until Start.
  explicit DeferredCallQueue(uint32_t entries);
  ~DeferredCallQueue();
  DeferredCallQueue(const DeferredCallQueue&) = delete;
  DeferredCallQueue& operator=(const DeferredCallQueue&) = delete;

  // Allocates the entries (one that cannot be allocated is left out) and starts the worker; false, with the
  // queue stopped again, when the lists, the event or the thread cannot be made.
  bool Start();
  // Ends the worker for certain (after the call it is running, if any) and frees everything; calls still
  // pending are dropped.
  void Stop();
  // Queues function(argument0, argument1, 0, 0): 0 when queued or run inline, kNotRunning otherwise.
  uint32_t Post(Function function, void* argument0, void* argument1);

  bool Running() const { return worker_ != nullptr; }

 private:
  struct alignas(16) Entry {
    SLIST_ENTRY link;
    Function function;
    void* arguments[4];
  };
  static_assert(sizeof(Entry) == 64);

  static DWORD WINAPI WorkerMain(LPVOID self);
  void RunPending();

  const uint32_t count_;
  PSLIST_HEADER free_ = nullptr;
  PSLIST_HEADER pending_ = nullptr;
  HANDLE worker_ = nullptr;
  HANDLE wake_ = nullptr;
  std::atomic<bool> exit_{false};
};
