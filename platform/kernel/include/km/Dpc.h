// Deferred procedure calls. One DPC thread of the machine runs them at DISPATCH_LEVEL in the order they were
// queued. A DPC may be queued from any thread at any level; queuing one that is still queued changes
// nothing. A DPC must return at DISPATCH_LEVEL holding no spin lock (verifier).
#pragma once

#include <km/KernelTypes.h>

struct _KDPC;
typedef VOID KDEFERRED_ROUTINE(struct _KDPC* Dpc, PVOID DeferredContext, PVOID SystemArgument1,
                               PVOID SystemArgument2);
typedef KDEFERRED_ROUTINE* PKDEFERRED_ROUTINE;

typedef struct _KDPC {
  UCHAR Type;
  UCHAR Importance;
  volatile USHORT Number;
  LIST_ENTRY DpcListEntry;
  PKDEFERRED_ROUTINE DeferredRoutine;
  PVOID DeferredContext;
  PVOID SystemArgument1;
  PVOID SystemArgument2;
  // Non-null while queued.
  PVOID DpcData;
} KDPC, *PKDPC, *PRKDPC;

VOID KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext);
// FALSE when the DPC was queued already (the arguments of the first queuing stay).
BOOLEAN KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2);
// TRUE when the DPC was queued and now is not.
BOOLEAN KeRemoveQueueDpc(PRKDPC Dpc);
// Passive level only. Returns once every DPC queued before the call has run.
VOID KeFlushQueuedDpcs();
