// Threads of kernel32 on host threads, with thread objects in the machine's handle table.
#include <sim/Activity.h>
#include <sim/Dispatcher.h>
#include <sim/HandleTable.h>
#include <windows.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <climits>

#include "LastError.h"

namespace {

// The thread's waitable object in the handle table.
struct ThreadObject {
  sim::DispatcherHeader header;  // first: the object is waitable
  // Stays STILL_ACTIVE until the routine returns.
  std::atomic<DWORD> exitCode{STILL_ACTIVE};
  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
};

struct StartRecord {
  ThreadObject* object;  // the thread's own reference
  LPTHREAD_START_ROUTINE start;
  LPVOID parameter;
  // Set by the new thread before it runs the routine; the creator waits for it to hand out the id.
  sim::DispatcherHeader started;
  DWORD id;
};

// The pseudo-handle that GetCurrentThread answers; it never enters the handle table and is tested
// for explicitly.
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

thread_local ThreadObject* t_self = nullptr;     // threads made by CreateThread
thread_local int t_foreignPriority = THREAD_PRIORITY_NORMAL;  // any other thread

// Never destroyed: threads may still run while the process exits.
sim::Activity& Threads() {
  // Counts the threads that CreateThread starts: Add before each pthread_create, and Done when
  // creation fails.
  static sim::Activity* activity = new sim::Activity("Win32 threads");
  return *activity;
}

void* Run(void* context) {
  // The record lives on the creator's stack and ends once CreateThread returns, so its fields are
  // copied out before `started` is set.
  auto* record = static_cast<StartRecord*>(context);
  sim::ThreadActivityScope scope(&Threads());
  ThreadObject* object = record->object;
  LPTHREAD_START_ROUTINE start = record->start;
  LPVOID parameter = record->parameter;
  t_self = object;
  record->id = GetCurrentThreadId();
  sim::SetEvent(&record->started);  // the record belongs to the creator from here on
  DWORD code = start(parameter);
  // The release store, paired with the acquire in GetExitCodeThread, comes before the exit signal,
  // so a thread woken by the exit reads the final code.
  object->exitCode.store(code, std::memory_order_release);
  sim::SignalThreadExit(&object->header);
  t_self = nullptr;
  // Drops the reference the thread owned; the object lives on while handles to it remain.
  sim::DereferenceObject(object);
  return nullptr;
}

// Only the seven named levels are valid; a value such as 3 is rejected.
bool ValidPriority(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
      return true;
    default:
      return false;
  }
}

// A handle's thread, referenced for the call's length; null for anything else.
class ThreadReference {
 public:
  explicit ThreadReference(HANDLE handle) {
    void* body = nullptr;
    if (sim::ReferenceObjectByHandle(handle, &sim::ThreadObjectType, &body) == STATUS_SUCCESS)
      object_ = static_cast<ThreadObject*>(body);
  }
  ~ThreadReference() {
    if (object_ != nullptr) sim::DereferenceObject(object_);
  }
  ThreadReference(const ThreadReference&) = delete;
  ThreadReference& operator=(const ThreadReference&) = delete;
  ThreadObject* Object() const { return object_; }

 private:
  ThreadObject* object_ = nullptr;
};

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId) {
  // The only flag accepted is STACK_SIZE_PARAM_IS_A_RESERVATION; CREATE_SUSPENDED and any other
  // bit fail.
  if (start == nullptr || (flags & ~DWORD(STACK_SIZE_PARAM_IS_A_RESERVATION)) != 0)
    return sim::FailWith(ERROR_INVALID_PARAMETER, HANDLE(nullptr));
  auto* object = sim::NewObject<ThreadObject>(&sim::ThreadObjectType);
  sim::InitializeThreadObject(&object->header);
  // A stack record is enough because the creator waits on `started` before returning.
  StartRecord record{object, start, parameter, {}, 0};
  sim::InitializeEvent(&record.started, sim::DispatcherType::NotificationEvent, false);

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // The thread is detached, so nothing joins it; waiting goes through the thread object instead.
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // A requested size is raised to PTHREAD_STACK_MIN when smaller; zero keeps the default.
  if (stackSize != 0) pthread_attr_setstacksize(&attributes, std::max<SIZE_T>(stackSize, PTHREAD_STACK_MIN));
  HANDLE handle = sim::InsertHandle(object);  // the creation reference passes to the thread
  Threads().Add();
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, &Run, &record);
  pthread_attr_destroy(&attributes);
  // On failure each step is undone: the activity count, the handle, and the reference the thread
  // would have owned.
  if (error != 0) {
    Threads().Done();
    sim::CloseHandle(handle);
    sim::DereferenceObject(object);
    return sim::FailWith(ERROR_NOT_ENOUGH_MEMORY, HANDLE(nullptr));
  }
  // After this wait record.id is set and the new thread no longer touches the record.
  sim::WaitForObject(&record.started, sim::kNever);
  if (threadId != nullptr) *threadId = record.id;
  SetLastError(ERROR_SUCCESS);
  return handle;
}

HANDLE GetCurrentThread(void) { return kCurrentThread; }

BOOL SetThreadPriority(HANDLE thread, int priority) {
  if (!ValidPriority(priority)) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  // For the pseudo-handle, a thread made by CreateThread stores its priority in its object, which
  // other handles also see; any other thread keeps it in its own thread-local variable.
  if (thread == kCurrentThread) {
    if (t_self != nullptr)
      t_self->priority.store(priority, std::memory_order_relaxed);
    else
      t_foreignPriority = priority;
    return TRUE;
  }
  ThreadReference reference(thread);
  if (reference.Object() == nullptr) return sim::FailWith(ERROR_INVALID_HANDLE, FALSE);
  // The value is kept in the object, and GetThreadPriority reads it back.
  reference.Object()->priority.store(priority, std::memory_order_relaxed);
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  if (thread == kCurrentThread)
    return t_self != nullptr ? t_self->priority.load(std::memory_order_relaxed) : t_foreignPriority;
  ThreadReference reference(thread);
  // THREAD_PRIORITY_ERROR_RETURN is the failure value, with the last error set.
  if (reference.Object() == nullptr) return sim::FailWith(ERROR_INVALID_HANDLE, THREAD_PRIORITY_ERROR_RETURN);
  return reference.Object()->priority.load(std::memory_order_relaxed);
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  if (exitCode == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  ThreadReference reference(thread);
  if (reference.Object() == nullptr) return sim::FailWith(ERROR_INVALID_HANDLE, FALSE);
  *exitCode = reference.Object()->exitCode.load(std::memory_order_acquire);
  return TRUE;
}
