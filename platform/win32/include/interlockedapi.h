// Interlocked singly linked lists (kernel32): a lock-free stack of caller-owned entries. The header and
// every entry are 16 bytes and 16-byte aligned; the header pairs the first entry with a depth and a
// sequence number that changes on every operation, so a pop that raced with pops and pushes of the same
// entry fails its exchange and retries instead of linking a stale successor.
//
// An entry must stay allocated while any thread may still pop the list it was on (a pop reads the first
// entry's link before it knows whether it won the race). Entries that are not 16-byte aligned stop the
// process with a message naming the call.
#pragma once

#include <windef.h>

typedef struct alignas(16) _SLIST_ENTRY {
  struct _SLIST_ENTRY* Next;
} SLIST_ENTRY, *PSLIST_ENTRY;
static_assert(sizeof(SLIST_ENTRY) == 16);

typedef struct alignas(16) _SLIST_HEADER {
  ULONGLONG First;     // the first entry's address
  ULONGLONG Sequence;  // depth in the low 16 bits, the operation count above them
} SLIST_HEADER, *PSLIST_HEADER;
static_assert(sizeof(SLIST_HEADER) == 16);

void InitializeSListHead(PSLIST_HEADER listHead);
// Each answers the entry that was first before the call (null for an empty list).
PSLIST_ENTRY InterlockedPushEntrySList(PSLIST_HEADER listHead, PSLIST_ENTRY listEntry);
PSLIST_ENTRY InterlockedPopEntrySList(PSLIST_HEADER listHead);
// Empties the list and answers its entries, still linked, first one first.
PSLIST_ENTRY InterlockedFlushSList(PSLIST_HEADER listHead);
// The number of entries (the platform keeps it in 16 bits).
USHORT QueryDepthSList(PSLIST_HEADER listHead);
