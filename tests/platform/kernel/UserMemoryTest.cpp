// User buffers: probes that check the process's real mappings, MDLs, and the guarded blocks that handle a
// bad buffer in place.
#include <ntddk.h>

#include <km/Verifier.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Tests user-buffer access against real page protections: MDL probe and lock, ProbeForRead and
// ProbeForWrite, and SEH_TRY guards that catch the raised status. The GuardedPages fixture maps
// three pages with falling protection: read-write, read-only, then none. Cases pick offsets across
// the page boundaries. Each probe raises rather than returning a status, so every check runs
// inside a guard and compares the caught exception code. Misuse of MDLs is checked through reports
// gathered by kernel::VerifierCapture, and a raise with no guard must end the process.
bool Contains(const std::vector<std::string>& failures, const char* text) {
  for (const std::string& failure : failures) {
    if (failure.find(text) != std::string::npos) return true;
  }
  return false;
}

// Three pages: read-write, read-only, inaccessible.
class GuardedPages : public ::testing::Test {
 protected:
  // Maps three pages read-write, then lowers the second to read-only and the third to no access.
  // An offset of N pages therefore selects a protection.
  void SetUp() override {
    page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    base = static_cast<char*>(mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    ASSERT_EQ(mprotect(base + page, page, PROT_READ), 0);
    ASSERT_EQ(mprotect(base + 2 * page, page, PROT_NONE), 0);
  }
  void TearDown() override { munmap(base, 3 * page); }

  // Probes and locks an MDL over the range; answers the raised status (0 when it locked).
  NTSTATUS LockStatus(size_t offset, ULONG length, LOCK_OPERATION operation) {
    // The MDL is tied to no IRP. A probe that fails raises, so the status is caught in a guard and
    // 0 means the lock succeeded.
    PMDL mdl = IoAllocateMdl(base + offset, length, FALSE, FALSE, nullptr);
    NTSTATUS raised = 0;
    SEH_TRY {
      MmProbeAndLockPages(mdl, UserMode, operation);
    }
    SEH_EXCEPT(EXCEPTION_EXECUTE_HANDLER) {
      raised = GetExceptionCode();
    }
    // A locked MDL maps back to the same address in this model and keeps the exact length. It is
    // unlocked before the free, as MdlMisuseIsReported requires.
    if (raised == 0) {
      EXPECT_EQ(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority), base + offset);
      EXPECT_EQ(MmGetMdlByteCount(mdl), length);
      MmUnlockPages(mdl);
    } else {
      // A failed probe leaves nothing locked, so the MDL is freed without an unlock.
      EXPECT_EQ(mdl->MdlFlags & MDL_PAGES_LOCKED, 0);
    }
    IoFreeMdl(mdl);
    return raised;
  }

  size_t page = 0;
  char* base = nullptr;
};

TEST_F(GuardedPages, ProbeAndLockChecksTheRealMappings) {
  struct Row {
    const char* name;
    size_t offset;  // in pages, plus bytes
    size_t extra;
    ULONG length;
    LOCK_OPERATION operation;
    NTSTATUS raised;
  };
  // A range that crosses pages needs the access on each page. Example: 16 bytes into page 0 with
  // length 4096 ends 16 bytes into the read-only page, which is fine for reading but refused for
  // modifying.
  const Row rows[] = {
      {"writable page for writing", 0, 0, 4096, IoWriteAccess, 0},
      {"across writable into read-only, reading", 0, 16, 4096, IoReadAccess, 0},
      {"across writable into read-only, modifying", 0, 16, 4096, IoModifyAccess, STATUS_ACCESS_VIOLATION},
      {"read-only page for reading", 1, 0, 4096, IoReadAccess, 0},
      {"read-only page for writing", 1, 0, 1, IoWriteAccess, STATUS_ACCESS_VIOLATION},
      {"last readable byte", 1, 4095, 1, IoReadAccess, 0},
      {"one byte into the guard page", 1, 4095, 2, IoReadAccess, STATUS_ACCESS_VIOLATION},
      {"inside the guard page", 2, 8, 8, IoReadAccess, STATUS_ACCESS_VIOLATION},
  };
  // The rows' lengths and byte offsets assume 4096-byte pages.
  ASSERT_EQ(page, 4096u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(LockStatus(row.offset * page + row.extra, row.length, row.operation), row.raised);
  }
  // Addresses that are no mapping at all, and ranges that wrap.
  PMDL mdl = IoAllocateMdl(reinterpret_cast<PVOID>(0x10), 16, FALSE, FALSE, nullptr);
  // An address in no mapping raises STATUS_ACCESS_VIOLATION as well.
  NTSTATUS raised = 0;
  SEH_TRY {
    MmProbeAndLockPages(mdl, UserMode, IoReadAccess);
  }
  SEH_EXCEPT(EXCEPTION_EXECUTE_HANDLER) {
    raised = GetExceptionCode();
  }
  EXPECT_EQ(raised, STATUS_ACCESS_VIOLATION);
  IoFreeMdl(mdl);
}

TEST_F(GuardedPages, ProbeForReadAndWrite) {
  struct Row {
    const char* name;
    void* address;
    SIZE_T length;
    ULONG alignment;
    bool write;
    NTSTATUS raised;
  };
  // base + 2 is not a multiple of the alignment 4. A zero length passes even at the start of the
  // no-access page. The last row starts 8 bytes below the top of the address space, so 16 bytes
  // wrap around.
  const Row rows[] = {
      {"aligned writable", base, 64, 8, true, 0},
      {"misaligned", base + 2, 64, 4, false, STATUS_DATATYPE_MISALIGNMENT},
      {"read-only for reading", base + page, 64, 1, false, 0},
      {"read-only for writing", base + page, 64, 1, true, STATUS_ACCESS_VIOLATION},
      {"into the guard page", base + 2 * page - 8, 16, 1, false, STATUS_ACCESS_VIOLATION},
      {"zero length checks nothing", base + 2 * page, 0, 1, true, 0},
      {"wrapping range", reinterpret_cast<void*>(~uintptr_t{0} - 7), 16, 1, false, STATUS_ACCESS_VIOLATION},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NTSTATUS raised = 0;
    SEH_TRY {
      if (row.write) {
        ProbeForWrite(row.address, row.length, row.alignment);
      } else {
        ProbeForRead(row.address, row.length, row.alignment);
      }
    }
    SEH_EXCEPT(EXCEPTION_EXECUTE_HANDLER) {
      raised = GetExceptionCode();
    }
    EXPECT_EQ(raised, row.raised);
  }
}

// A separate function, so the raise comes from a callee frame that the guards must still catch.
void ProbeGuard(void* address) { ProbeForRead(address, 1, 1); }

TEST_F(GuardedPages, GuardsNestAcrossFunctions) {
  std::vector<std::string> steps;
  // The inner filter takes only misalignment. The access violation passes outward, and the code
  // after the inner guard is skipped.
  SEH_TRY {
    SEH_TRY {
      ProbeGuard(base + 2 * page);
      steps.push_back("after the raise");  // never
    }
    SEH_EXCEPT(GetExceptionCode() == STATUS_DATATYPE_MISALIGNMENT ? EXCEPTION_EXECUTE_HANDLER
                                                                   : EXCEPTION_CONTINUE_SEARCH) {
      steps.push_back("inner handler");  // the filter passes it on
    }
    steps.push_back("after the inner guard");  // never: the outer guard took it
  }
  SEH_EXCEPT(EXCEPTION_EXECUTE_HANDLER) {
    steps.push_back("outer handler " + std::to_string(GetExceptionCode() == STATUS_ACCESS_VIOLATION));
  }
  // A guard whose body raises nothing runs no handler.
  SEH_TRY {
    steps.push_back("guarded, no raise");
    break;  // leaves the guarded block, like __leave
    steps.push_back("after break");
  }
  SEH_EXCEPT(EXCEPTION_EXECUTE_HANDLER) {
    steps.push_back("handler without a raise");
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"outer handler 1", "guarded, no raise"}));
}

TEST(GuardedBlockDeathTest, RaiseWithoutAGuardStopsTheMachine) {
  // A raise with no guard around it ends the process with a message naming the missing guard.
  EXPECT_DEATH(ExRaiseStatus(STATUS_ACCESS_VIOLATION), "no SEH_TRY guard");
}

TEST_F(GuardedPages, MdlMisuseIsReported) {
  struct Row {
    const char* name;
    void (*provoke)(char* buffer);
    const char* failure;
  };
  const Row rows[] = {
      {"system address of an unlocked MDL",
       [](char* buffer) {
         PMDL mdl = IoAllocateMdl(buffer, 16, FALSE, FALSE, nullptr);
         EXPECT_EQ(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority), nullptr);
         IoFreeMdl(mdl);
       },
       "neither locked"},
      {"freed while locked",
       [](char* buffer) {
         PMDL mdl = IoAllocateMdl(buffer, 16, FALSE, FALSE, nullptr);
         // A KernelMode probe of the fixture's writable page succeeds, so the only misuse in this
         // row is the free that follows.
         MmProbeAndLockPages(mdl, KernelMode, IoReadAccess);
         IoFreeMdl(mdl);
       },
       "still locked"},
      {"unlocked twice",
       [](char* buffer) {
         PMDL mdl = IoAllocateMdl(buffer, 16, FALSE, FALSE, nullptr);
         MmProbeAndLockPages(mdl, KernelMode, IoReadAccess);
         MmUnlockPages(mdl);
         MmUnlockPages(mdl);
         IoFreeMdl(mdl);
       },
       "not locked"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Gathers verifier reports for one row only. Each provoke must produce a report containing the
    // row's text.
    kernel::VerifierCapture capture;
    row.provoke(base);
    std::vector<std::string> failures = capture.Take();
    EXPECT_TRUE(Contains(failures, row.failure)) << (failures.empty() ? "none" : failures.front());
  }
}

TEST(Mdl, AttachesToItsIrpAndServesNonPagedPool) {
  PIRP irp = IoAllocateIrp(1, FALSE);
  char first[32], second[32];
  // Passing the IRP attaches the MDL: the first one becomes irp->MdlAddress.
  PMDL primary = IoAllocateMdl(first + 3, sizeof first - 3, FALSE, FALSE, irp);
  // SecondaryBuffer TRUE chains this MDL after the primary through Next.
  PMDL secondary = IoAllocateMdl(second, sizeof second, TRUE, FALSE, irp);
  EXPECT_EQ(irp->MdlAddress, primary);
  EXPECT_EQ(primary->Next, secondary);
  EXPECT_EQ(MmGetMdlVirtualAddress(primary), first + 3);
  // BYTE_OFFSET is the address's offset within its page, so the 3-byte shift shows up here.
  EXPECT_EQ(MmGetMdlByteOffset(primary), BYTE_OFFSET(first + 3));
  MmBuildMdlForNonPagedPool(secondary);
  // For nonpaged memory, the system address is the buffer itself; the no-execute flag in the
  // priority is accepted.
  EXPECT_EQ(MmGetSystemAddressForMdlSafe(secondary, NormalPagePriority | MdlMappingNoExecute), second);
  IoFreeMdl(secondary);
  IoFreeMdl(primary);
  IoFreeIrp(irp);
  // A zero-length MDL is refused with nullptr.
  EXPECT_EQ(IoAllocateMdl(first, 0, FALSE, FALSE, nullptr), nullptr);
}

}  // namespace
