// Events, waits, sleeping and closing handles: the machine's dispatcher objects and handle table.
#include <sim/Clock.h>
#include <sim/Dispatcher.h>
#include <sim/HandleTable.h>
#include <windows.h>

#include <thread>

#include "Console.h"
#include "LastError.h"

namespace {

// INFINITE means no deadline; any other value becomes an absolute tick count, for example 10 gives
// Now() + 10 * kTicksPerMillisecond.
sim::Ticks DeadlineAfter(DWORD milliseconds) {
  return milliseconds == INFINITE ? sim::kNever : sim::Now() + static_cast<sim::Ticks>(milliseconds) * sim::kTicksPerMillisecond;
}

// A handle's event, referenced for the call's length.
class EventReference {
 public:
  explicit EventReference(HANDLE handle) {
    // Referencing by handle also checks the type, so a handle to anything other than an event
    // leaves body_ null.
    if (sim::ReferenceObjectByHandle(handle, &sim::EventObjectType, &body_) != STATUS_SUCCESS) body_ = nullptr;
  }
  ~EventReference() {
    if (body_ != nullptr) sim::DereferenceObject(body_);
  }
  EventReference(const EventReference&) = delete;
  EventReference& operator=(const EventReference&) = delete;
  sim::DispatcherHeader* Event() const { return static_cast<sim::DispatcherHeader*>(body_); }

 private:
  void* body_ = nullptr;
};

}  // namespace

BOOL CloseHandle(HANDLE object) {
  // Console handles and the process and thread pseudo-handles report success without touching the
  // handle table.
  if (sim::ConsoleDescriptor(object) >= 0 || object == GetCurrentProcess() || object == GetCurrentThread())
    return TRUE;
  return sim::CloseHandle(object) ? TRUE : sim::FailWith(ERROR_INVALID_HANDLE, FALSE);
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  // Named events are refused, so events are never shared between processes.
  if (name != nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, HANDLE(nullptr));
  auto* event = static_cast<sim::DispatcherHeader*>(
      sim::CreateObject(&sim::EventObjectType, sizeof(sim::DispatcherHeader), nullptr));
  sim::InitializeEvent(event,
                       manualReset ? sim::DispatcherType::NotificationEvent : sim::DispatcherType::SynchronizationEvent,
                       initialState != FALSE);
  HANDLE handle = sim::InsertHandle(event);
  // The creation reference is dropped once the handle is in the table, leaving the object to live
  // by its handle.
  sim::DereferenceObject(event);
  // Success sets the last error explicitly to ERROR_SUCCESS.
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL SetEvent(HANDLE event) {
  EventReference reference(event);
  if (reference.Event() == nullptr) return sim::FailWith(ERROR_INVALID_HANDLE, FALSE);
  sim::SetEvent(reference.Event());
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  EventReference reference(event);
  if (reference.Event() == nullptr) return sim::FailWith(ERROR_INVALID_HANDLE, FALSE);
  sim::ResetEvent(reference.Event());
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  // The limit bounds the fixed arrays on the stack below.
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr)
    return sim::FailWith(ERROR_INVALID_PARAMETER, WAIT_FAILED);
  void* bodies[MAXIMUM_WAIT_OBJECTS];
  DWORD referenced = 0;
  bool valid = true;
  // References are taken in order. When one fails, `referenced` counts exactly the references
  // held, so the release loop at the end undoes them all.
  for (; referenced < count; ++referenced) {
    // A null type accepts any object; whether it can be waited on is checked separately below.
    if (sim::ReferenceObjectByHandle(handles[referenced], nullptr, &bodies[referenced]) != STATUS_SUCCESS) {
      valid = false;
      break;
    }
    if (!sim::TypeOfObject(bodies[referenced])->waitable) {
      valid = false;
      ++referenced;  // this one is referenced too and must be released
      break;
    }
  }
  DWORD result = WAIT_FAILED;
  if (valid) {
    sim::DispatcherHeader* objects[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < count; ++i) objects[i] = static_cast<sim::DispatcherHeader*>(bodies[i]);
    uint32_t answer = sim::WaitForObjects(count, objects, waitAll ? sim::WaitType::All : sim::WaitType::Any,
                                          DeadlineAfter(milliseconds));
    // The answer is the index of the object that satisfied the wait: index 2 gives WAIT_OBJECT_0 +
    // 2.
    result = answer == sim::kWaitTimedOut ? DWORD(WAIT_TIMEOUT) : WAIT_OBJECT_0 + answer;
  }
  for (DWORD i = 0; i < referenced; ++i) sim::DereferenceObject(bodies[i]);
  return valid ? result : sim::FailWith(ERROR_INVALID_HANDLE, WAIT_FAILED);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  // A single wait is a one-handle wait-any.
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

void Sleep(DWORD milliseconds) {
  // Zero only gives up the time slice; it sets no deadline.
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  sim::DelayUntil(DeadlineAfter(milliseconds));
}
