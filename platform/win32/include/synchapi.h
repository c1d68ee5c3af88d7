// Critical sections: recursive locks owned by one thread at a time; the owner may enter again and must
// leave as often as it entered. A section is initialised before use and deleted after its last use.
#pragma once

#include <pthread.h>

#include <windef.h>

typedef struct _RTL_CRITICAL_SECTION {
  pthread_mutex_t mutex;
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
