// Threads of kernel32. A thread made by CreateThread is a thread of the simulated machine: it counts as busy
// while it runs, except while blocked in a platform wait (sim/Activity.h), and its handle is a dispatcher
// object that becomes signalled when the thread ends, so WaitForSingleObject on it joins the thread.
//
// Priorities are recorded per thread and read back by GetThreadPriority; within the normal priority class
// they leave the host's scheduling as it is. Real-time scheduling is the multimedia class scheduler's
// (<avrt.h>).
#pragma once

#include <windef.h>
#include <winerror.h>

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID parameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

// The exit code of a thread that still runs.
#define STILL_ACTIVE 259L

#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000

// Starts `start(parameter)` on a new thread. `stackSize` 0 takes the host's default; the attributes are not
// used. Suspended creation is not served: any flag but STACK_SIZE_PARAM_IS_A_RESERVATION gives
// ERROR_INVALID_PARAMETER, as does a null routine. `threadId` (may be null) receives the thread's
// GetCurrentThreadId. The handle holds the thread object until CloseHandle; the thread itself runs on when
// the handle is closed.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD threadId);
// The calling thread's pseudo handle ((HANDLE)-2): it names whichever thread uses it and needs no closing.
HANDLE GetCurrentThread(void);
// Priorities are the THREAD_PRIORITY_ values above (ERROR_INVALID_PARAMETER for others). A handle that is
// neither a thread nor the pseudo handle gives ERROR_INVALID_HANDLE (THREAD_PRIORITY_ERROR_RETURN from
// GetThreadPriority).
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
// STILL_ACTIVE while the thread runs, then what its routine answered.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

// The process's command line as the program was started: the program's path in quotes, then the host
// arguments separated by blanks (<sim/Win32Process.h> sets another). The text lives as long as the process.
LPWSTR GetCommandLineW(void);
LPSTR GetCommandLineA(void);
