// Memory descriptor lists and user buffers. The machine has one address space, so a locked MDL's system
// address is the buffer's own address; what is real is the check: probing looks at the process's actual
// mappings, and a range that is not readable (or, for write access, writable) memory raises
// STATUS_ACCESS_VIOLATION, to be handled with a guarded block (km/Seh.h).
#pragma once

#include <km/Irp.h>
#include <km/Seh.h>

#define PAGE_SIZE 0x1000
#define PAGE_SHIFT 12
#define PAGE_ALIGN(Va) ((PVOID)((ULONG_PTR)(Va) & ~(ULONG_PTR)(PAGE_SIZE - 1)))
#define BYTE_OFFSET(Va) ((ULONG)((ULONG_PTR)(Va) & (PAGE_SIZE - 1)))
#define ADDRESS_AND_SIZE_TO_SPAN_PAGES(Va, Size) \
  ((BYTE_OFFSET(Va) + ((SIZE_T)(Size)) + (PAGE_SIZE - 1)) >> PAGE_SHIFT)

typedef struct _MDL {
  struct _MDL* Next;
  CSHORT Size;
  CSHORT MdlFlags;
  PVOID Process;
  PVOID MappedSystemVa;
  PVOID StartVa;  // page-aligned start of the buffer
  ULONG ByteCount;
  ULONG ByteOffset;  // of the buffer in its first page
} MDL, *PMDL;

// MDL.MdlFlags
#define MDL_MAPPED_TO_SYSTEM_VA 0x0001
#define MDL_PAGES_LOCKED 0x0002
#define MDL_SOURCE_IS_NONPAGED_POOL 0x0004
#define MDL_ALLOCATED_FIXED_SIZE 0x0008

typedef enum _LOCK_OPERATION { IoReadAccess, IoWriteAccess, IoModifyAccess } LOCK_OPERATION;

typedef enum _MM_PAGE_PRIORITY {
  LowPagePriority,
  NormalPagePriority = 16,
  HighPagePriority = 32
} MM_PAGE_PRIORITY;
// Flags that may be or-ed into the priority.
#define MdlMappingNoWrite 0x80000000
#define MdlMappingNoExecute 0x40000000

// Added as integers: a buffer in the first page has a null StartVa, and an offset added to a null pointer is
// undefined.
#define MmGetMdlVirtualAddress(Mdl) ((PVOID)((ULONG_PTR)((Mdl)->StartVa) + (Mdl)->ByteOffset))
#define MmGetMdlByteCount(Mdl) ((Mdl)->ByteCount)
#define MmGetMdlByteOffset(Mdl) ((Mdl)->ByteOffset)

// Up to DISPATCH_LEVEL. An MDL (non-paged pool) describing the buffer; nothing is checked yet. With an IRP,
// the MDL becomes Irp->MdlAddress, or (SecondaryBuffer) joins the end of its chain. Null when the length is
// 0 or pool runs out.
PMDL IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer, BOOLEAN ChargeQuota, PIRP Irp);
// The MDL must be unlocked (verifier).
VOID IoFreeMdl(PMDL Mdl);
// Up to APC_LEVEL. Checks that the whole range is memory of the process with the access asked for
// (IoReadAccess: readable; IoWriteAccess and IoModifyAccess: readable and writable) and locks it; raises
// STATUS_ACCESS_VIOLATION otherwise, leaving the MDL unlocked.
VOID MmProbeAndLockPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode, LOCK_OPERATION Operation);
VOID MmUnlockPages(PMDL MemoryDescriptorList);
// For an MDL that describes non-paged pool: usable without locking.
VOID MmBuildMdlForNonPagedPool(PMDL MemoryDescriptorList);
// The buffer's system address; null (and a verifier failure) for an MDL that is neither locked nor built
// for non-paged pool.
PVOID MmGetSystemAddressForMdlSafe(PMDL Mdl, ULONG Priority);

// Check a user buffer before the driver touches it. A zero length checks nothing. Raise
// STATUS_DATATYPE_MISALIGNMENT when Address is not a multiple of Alignment, STATUS_ACCESS_VIOLATION when
// the range wraps or is not readable (ProbeForRead) or writable (ProbeForWrite) memory of the process.
VOID ProbeForRead(const volatile VOID* Address, SIZE_T Length, ULONG Alignment);
VOID ProbeForWrite(volatile VOID* Address, SIZE_T Length, ULONG Alignment);
