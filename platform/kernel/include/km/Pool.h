// Pool and contiguous memory. Allocations are accounted by tag (km/Verifier.h reads the accounts), and
// every allocation counts in a machine-wide counter, so a test can prove that a path allocates nothing.
// Freeing a block with another tag than it was allocated with is a verifier failure.
#pragma once

#include <km/KernelTypes.h>

typedef enum _POOL_TYPE {
  NonPagedPool = 0,
  NonPagedPoolExecute = 0,
  PagedPool = 1,
  NonPagedPoolNx = 512,
} POOL_TYPE;

typedef enum _MEMORY_CACHING_TYPE { MmNonCached = 0, MmCached = 1, MmWriteCombined = 2 } MEMORY_CACHING_TYPE;

// Blocks are aligned to 16 bytes. Null when the size is 0 or memory runs out.
PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag);
PVOID ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes);
VOID ExFreePoolWithTag(PVOID P, ULONG Tag);
VOID ExFreePool(PVOID P);

// Page-aligned memory whose (physical) addresses all lie at or below HighestAcceptableAddress. A virtual
// address of this machine is its physical address.
PVOID MmAllocateContiguousMemory(SIZE_T NumberOfBytes, PHYSICAL_ADDRESS HighestAcceptableAddress);
PVOID MmAllocateContiguousMemorySpecifyCache(SIZE_T NumberOfBytes, PHYSICAL_ADDRESS LowestAcceptableAddress,
                                             PHYSICAL_ADDRESS HighestAcceptableAddress,
                                             PHYSICAL_ADDRESS BoundaryAddressMultiple, MEMORY_CACHING_TYPE CacheType);
// Passive level only.
VOID MmFreeContiguousMemory(PVOID BaseAddress);
VOID MmFreeContiguousMemorySpecifyCache(PVOID BaseAddress, SIZE_T NumberOfBytes, MEMORY_CACHING_TYPE CacheType);
PHYSICAL_ADDRESS MmGetPhysicalAddress(PVOID BaseAddress);

namespace kernel {
// A block for the platform's own per-request use (a request's IRP, a buffered request's system buffer):
// freed with ExFreePool/ExFreePoolWithTag like any pool block, whose verifier checks it meets, but kept by
// the freeing thread for its next request instead of going back to the heap. Such blocks live only while a
// request of the I/O manager's is in flight, so they are left out of the accounts by tag (a driver's
// leaks stay the only entries there); an armed FailNextAllocations still takes them, as pool.
PVOID AllocateRequestPool(SIZE_T bytes, ULONG tag);
}  // namespace kernel
