// Dispatcher objects shared by kernel and user mode: events, mutexes, semaphores and thread-exit objects,
// and the waits on them.
//
// DispatcherHeader is a plain record that the owning object embeds first in its body (KEVENT, KMUTEX,
// KSEMAPHORE, the user-mode event/mutex/semaphore/thread objects), initialises in place and may drop
// without destroying. Every state change and wait runs under one dispatcher lock with a wait block per
// waiter and object; signalling never allocates, so it may run on the audio path.
//
// Time-outs are deadlines on the machine's clock: in manual mode a wait times out only when the clock is
// stepped past its deadline. A blocked wait takes part in activity accounting (sim/Activity.h).
#pragma once

#include <sim/Clock.h>

#include <cstdint>
#include <type_traits>

namespace sim {

enum class DispatcherType : uint8_t {
  NotificationEvent,    // manual reset: stays set, releases every waiter
  SynchronizationEvent, // auto reset: one waiter consumes the signal
  Mutex,                // recursive for its owner
  Semaphore,
  Thread,               // set once when the thread exits
};

struct WaitBlock;

struct DispatcherHeader {
  DispatcherType type;
  // Events and threads: 0 or 1. Semaphores: the count. Mutexes: 1 when free, 1 - depth while owned.
  int32_t signalState;
  int32_t limit;      // semaphores: the most the count may reach
  const void* owner;  // mutexes: the owning thread's token
  WaitBlock* waitHead;  // blocked waiters, first come first served
  WaitBlock* waitTail;
};
static_assert(std::is_trivially_destructible_v<DispatcherHeader> && std::is_standard_layout_v<DispatcherHeader>);

constexpr uint32_t kMaxWaitObjects = 64;
// What a wait answers when its time-out elapsed (the platform's own value for it).
constexpr uint32_t kWaitTimedOut = 0x102;

enum class WaitType { Any, All };

// Identifies the calling thread (mutex ownership).
const void* CurrentThreadToken();

void InitializeEvent(DispatcherHeader* event, DispatcherType type, bool signalled);
// Each answers the state before the call.
int32_t SetEvent(DispatcherHeader* event);
int32_t ResetEvent(DispatcherHeader* event);
// Releases the waiters a set would release, then leaves the event reset.
int32_t PulseEvent(DispatcherHeader* event);
int32_t ReadState(DispatcherHeader* object);

void InitializeMutex(DispatcherHeader* mutex);
// False when the caller does not own the mutex.
// `previous`, when given: the state before the release, read under the same hold of the lock.
bool ReleaseMutex(DispatcherHeader* mutex, int32_t* previous = nullptr);
// Whether the calling thread owns the mutex.
bool OwnsMutex(DispatcherHeader* mutex);

void InitializeSemaphore(DispatcherHeader* semaphore, int32_t count, int32_t limit);
// False, and nothing changes, when `count` is not positive or would lift the count above the limit.
bool ReleaseSemaphore(DispatcherHeader* semaphore, int32_t count, int32_t* previous);

void InitializeThreadObject(DispatcherHeader* thread);
void SignalThreadExit(DispatcherHeader* thread);

// Waits until one (Any) or all (All) of the objects are signalled, or until the machine's clock reaches
// `deadline` (kNever: no time-out; a deadline already reached polls). Answers the index of the object that
// satisfied a wait-any (the lowest one signalled when the wait begins), 0 for a wait-all, or kWaitTimedOut.
// Satisfying a wait consumes what it took: an auto-reset event is reset, a semaphore counts down, a mutex
// is owned. A wait-any consumes only the object it answers; a wait-all takes all at once or nothing.
uint32_t WaitForObjects(uint32_t count, DispatcherHeader* const objects[], WaitType type, Ticks deadline);
uint32_t WaitForObject(DispatcherHeader* object, Ticks deadline);
// Blocks until the machine's clock reaches `deadline`; a blocked wait like any other.
void DelayUntil(Ticks deadline);

}  // namespace sim
