// Synchronisation of kernel32: critical sections, events and waits, and sleeping.
//
// Critical sections: recursive locks owned by one thread at a time; the owner may enter again and must
// leave as often as it entered. A section is initialised before use and deleted after its last use.
//
// Events live in the machine's one handle table as the kernel's dispatcher objects, so a driver that
// references the handle gets the same event. Waits and sleeps count on the machine's clock: under a
// manual clock a time-out passes only when the test steps the clock past it.
#pragma once

#include <sim/Dispatcher.h>
#include <windef.h>

// Leaving a section the thread does not own, deleting one that is held, or using one that is not
// initialised stops the process with a message naming the call.
//
// A section is a benaphore: entering a free section is one atomic step; a thread that finds it held waits
// on the section's dispatcher event, a platform wait, so the machine counts it as blocked rather than busy
// (a thread waiting for a section whose owner waits on a device lets the manual clock move on).
typedef struct _RTL_CRITICAL_SECTION {
  LONG LockCount;       // threads inside or waiting to enter; accessed atomically
  LONG RecursionCount;  // entries by the owner not yet left; the owner's alone
  DWORD OwningThread;   // the owning thread's id, 0 when free; read by any thread, so accessed atomically
  DWORD Initialised;    // a marker set by InitializeCriticalSection and cleared by DeleteCriticalSection
  sim::DispatcherHeader LockEvent;  // auto-reset: hands the section to one waiting thread
} RTL_CRITICAL_SECTION, *PRTL_CRITICAL_SECTION;
typedef RTL_CRITICAL_SECTION CRITICAL_SECTION;
typedef PRTL_CRITICAL_SECTION PCRITICAL_SECTION;
typedef PRTL_CRITICAL_SECTION LPCRITICAL_SECTION;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
// TRUE when entered (also by the owner again), FALSE when another thread holds the section.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_TIMEOUT 258L
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
#define MAXIMUM_WAIT_OBJECTS 64

// Named events are not served (a name gives ERROR_INVALID_PARAMETER); the attributes are not used.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Any waitable object of the handle table (events, and the mutexes, semaphores and threads of other
// layers). WAIT_OBJECT_0 + index, WAIT_TIMEOUT, or WAIT_FAILED with ERROR_INVALID_HANDLE for a handle
// that is not open or not waitable (ERROR_INVALID_PARAMETER for a bad count).
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
void Sleep(DWORD milliseconds);

// Mutexes: recursive for their owner. A named mutex is one object per name on the machine: a second
// CreateMutexW of the name, in any process, gets it with ERROR_ALREADY_EXISTS (and does not take it). A name
// lives while some process holds a handle to it, and goes with the last one, also when a process ends
// without closing. Waiting is served within the process only.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
// ERROR_NOT_OWNER when the caller does not own it.
BOOL ReleaseMutex(HANDLE mutex);
