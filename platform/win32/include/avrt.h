// The multimedia class scheduler (avrt.dll, a system library the layer provides: LoadLibrary("avrt.dll")
// finds it without a file). A thread that joins a task is recorded with its task and priority, which tests
// read back (<sim/ThreadCharacteristics.h>); the host's own scheduling is left as it is.
#pragma once

#include <windef.h>
#include <winerror.h>

typedef int AVRT_PRIORITY;
#define AVRT_PRIORITY_HIGH 2

// The calling thread joins the task; *taskIndex, when 0, receives a new index. The handle belongs to the
// calling thread and ends with AvRevertMmThreadCharacteristics or the thread. Null with
// ERROR_INVALID_PARAMETER for a null or empty task name or a null index.
HANDLE AvSetMmThreadCharacteristicsA(LPCSTR taskName, LPDWORD taskIndex);
HANDLE AvSetMmThreadCharacteristicsW(LPCWSTR taskName, LPDWORD taskIndex);
// FALSE with ERROR_INVALID_HANDLE for a handle that is not a joined task.
BOOL AvSetMmThreadPriority(HANDLE avrtHandle, AVRT_PRIORITY priority);
BOOL AvRevertMmThreadCharacteristics(HANDLE avrtHandle);
