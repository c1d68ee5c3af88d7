// The multimedia class scheduler (avrt.dll, a system library the layer provides: LoadLibrary("avrt.dll")
// finds it without a file). A thread that joins a task runs under the host's round-robin real-time
// scheduling, at a host priority that follows the task priority, until it leaves the task (revert, or the
// thread's end). Where the host does not let the process raise a thread (no right to real-time scheduling,
// or a test refused it, <sim/ThreadCharacteristics.h>), joining fails with ERROR_ACCESS_DENIED and the
// thread keeps its scheduling. Tests read back each thread's task and priority.
#pragma once

#include <windef.h>
#include <winerror.h>

typedef int AVRT_PRIORITY;
#define AVRT_PRIORITY_NORMAL 0
#define AVRT_PRIORITY_HIGH 2

// The calling thread joins the task at AVRT_PRIORITY_NORMAL; *taskIndex, when 0, receives a new index. The
// handle belongs to the calling thread and ends with AvRevertMmThreadCharacteristics or the thread. Null
// with ERROR_INVALID_PARAMETER for a null or empty task name or a null index.
HANDLE AvSetMmThreadCharacteristicsA(LPCSTR taskName, LPDWORD taskIndex);
HANDLE AvSetMmThreadCharacteristicsW(LPCWSTR taskName, LPDWORD taskIndex);
// FALSE with ERROR_INVALID_HANDLE for a handle that is not a joined task, ERROR_INVALID_PARAMETER for a
// priority outside the platform's -2 to 2, ERROR_ACCESS_DENIED when the host refuses the raise.
BOOL AvSetMmThreadPriority(HANDLE avrtHandle, AVRT_PRIORITY priority);
BOOL AvRevertMmThreadCharacteristics(HANDLE avrtHandle);
