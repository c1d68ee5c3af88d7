/*
 * Simulates memory descriptor lists over ordinary process memory. IoAllocateMdl records a
 * page-aligned start, an offset and a length, and can chain the MDL into an IRP. Then either
 * MmProbeAndLockPages checks that the range is accessible and sets MDL_PAGES_LOCKED, or
 * MmBuildMdlForNonPagedPool marks the buffer as already resident. MmGetSystemAddressForMdlSafe
 * then hands back the MDL's own virtual address. MmUnlockPages clears the lock and the mapping,
 * and IoFreeMdl requires that unlock first. Locking only sets flags; no pages are pinned or
 * remapped. ProbeForRead and ProbeForWrite check a range and raise an exception status on failure.
 */
#include <km/Mdl.h>
#include <km/Pool.h>
#include <km/Verifier.h>

#include <cstring>

#include "IoInternal.h"

namespace kernel {
namespace {

constexpr ULONG kMdlTag = 0x206C644D;  // "Mdl "

bool IsLocked(PMDL mdl) { return (mdl->MdlFlags & MDL_PAGES_LOCKED) != 0; }

void Probe(const volatile void* address, SIZE_T length, ULONG alignment, bool write) {
  // A zero length passes without any check, even for a null or misaligned address.
  if (length == 0) return;
  // An alignment of 0 skips this check. For example, address 0x1004 with alignment 8 leaves a
  // remainder of 4 and raises STATUS_DATATYPE_MISALIGNMENT.
  if (alignment != 0 && reinterpret_cast<uintptr_t>(address) % alignment != 0) {
    ExRaiseStatus(STATUS_DATATYPE_MISALIGNMENT);
  }
  if (!IsAccessibleMemory(address, length, write)) ExRaiseStatus(STATUS_ACCESS_VIOLATION);
}

}  // namespace
}  // namespace kernel

using kernel::VerifierFailure;

PMDL IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer, BOOLEAN ChargeQuota, PIRP Irp) {
  kernel::VerifyIrqlAtMost("IoAllocateMdl", DISPATCH_LEVEL);
  // A zero length yields no MDL at all.
  if (Length == 0) return nullptr;
  auto* mdl = static_cast<PMDL>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(MDL), kernel::kMdlTag));
  if (mdl == nullptr) return nullptr;
  std::memset(mdl, 0, sizeof(MDL));
  mdl->Size = sizeof(MDL);
  // With 4 KB pages, VA 0x12345 gives StartVa 0x12000 and ByteOffset 0x345.
  mdl->StartVa = PAGE_ALIGN(VirtualAddress);
  mdl->ByteOffset = BYTE_OFFSET(VirtualAddress);
  mdl->ByteCount = Length;
  if (Irp != nullptr) {
    // A primary MDL replaces Irp->MdlAddress. A secondary one is appended at the end of the Next
    // chain, and becomes the primary only when the IRP has none.
    if (!SecondaryBuffer || Irp->MdlAddress == nullptr) {
      Irp->MdlAddress = mdl;
    } else {
      PMDL last = Irp->MdlAddress;
      while (last->Next != nullptr) last = last->Next;
      last->Next = mdl;
    }
  }
  return mdl;
}

VOID IoFreeMdl(PMDL Mdl) {
  kernel::VerifyIrqlAtMost("IoFreeMdl", DISPATCH_LEVEL);
  if (kernel::IsLocked(Mdl)) {
    VerifierFailure("IoFreeMdl", "MDL %p is freed with its pages still locked; MmUnlockPages first",
                    static_cast<void*>(Mdl));
  }
  ExFreePoolWithTag(Mdl, kernel::kMdlTag);
}

VOID MmProbeAndLockPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode, LOCK_OPERATION Operation) {
  kernel::VerifyIrqlAtMost("MmProbeAndLockPages", APC_LEVEL);
  if (kernel::IsLocked(MemoryDescriptorList)) {
    VerifierFailure("MmProbeAndLockPages", "MDL %p is locked already", static_cast<void*>(MemoryDescriptorList));
    return;
  }
  // Write access is checked for every operation other than IoReadAccess.
  if (!kernel::IsAccessibleMemory(MmGetMdlVirtualAddress(MemoryDescriptorList), MemoryDescriptorList->ByteCount,
                                  Operation != IoReadAccess)) {
    ExRaiseStatus(STATUS_ACCESS_VIOLATION);
  }
  // Only a flag is set; MmUnlockPages and IoFreeMdl check it.
  MemoryDescriptorList->MdlFlags |= MDL_PAGES_LOCKED;
}

VOID MmUnlockPages(PMDL MemoryDescriptorList) {
  kernel::VerifyIrqlAtMost("MmUnlockPages", DISPATCH_LEVEL);
  if (!kernel::IsLocked(MemoryDescriptorList)) {
    VerifierFailure("MmUnlockPages", "MDL %p is not locked", static_cast<void*>(MemoryDescriptorList));
    return;
  }
  // Unlocking also drops the mapping, so a later MmGetSystemAddressForMdlSafe needs the MDL locked
  // again.
  MemoryDescriptorList->MdlFlags &= ~(MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA);
  MemoryDescriptorList->MappedSystemVa = nullptr;
}

// Has no IRQL check. Setting MappedSystemVa here lets MmGetSystemAddressForMdlSafe return it
// without any lock.
VOID MmBuildMdlForNonPagedPool(PMDL MemoryDescriptorList) {
  MemoryDescriptorList->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
  MemoryDescriptorList->MappedSystemVa = MmGetMdlVirtualAddress(MemoryDescriptorList);
}

PVOID MmGetSystemAddressForMdlSafe(PMDL Mdl, ULONG Priority) {
  kernel::VerifyIrqlAtMost("MmGetSystemAddressForMdlSafe", DISPATCH_LEVEL);
  if (Mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) return Mdl->MappedSystemVa;
  if (!kernel::IsLocked(Mdl)) {
    VerifierFailure("MmGetSystemAddressForMdlSafe", "MDL %p is neither locked nor built for non-paged pool",
                    static_cast<void*>(Mdl));
    return nullptr;
  }
  // The mapping is the identity: the system address equals the MDL's virtual address.
  Mdl->MappedSystemVa = MmGetMdlVirtualAddress(Mdl);
  Mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
  return Mdl->MappedSystemVa;
}

VOID ProbeForRead(const volatile VOID* Address, SIZE_T Length, ULONG Alignment) {
  kernel::Probe(Address, Length, Alignment, false);
}

VOID ProbeForWrite(volatile VOID* Address, SIZE_T Length, ULONG Alignment) {
  kernel::Probe(Address, Length, Alignment, true);
}
