// Pool accounting by tag, contiguous memory, allocation failures, and the verifier's pool checks.
#include <ntddk.h>

#include <km/Verifier.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr ULONG kTagA = 0x41747354;  // "TstA"
constexpr ULONG kTagB = 0x42747354;  // "TstB"
constexpr ULONG kTagR = 0x52747354;  // "TstR"

// The two kTagA blocks of 100 and 28 bytes tally as 2 blocks and 128 bytes, so usage counts
// requested sizes with no rounding, while the allocation count rises once per successful call
// across all tags and pool types.
TEST(Pool, AccountsByTagAndCountsEveryAllocation) {
  ULONGLONG before = kernel::PoolAllocationCount();
  PVOID a1 = ExAllocatePoolWithTag(NonPagedPoolNx, 100, kTagA);
  PVOID a2 = ExAllocatePoolWithTag(NonPagedPoolNx, 28, kTagA);
  PVOID b = ExAllocatePoolWithTag(NonPagedPool, 1, kTagB);
  ASSERT_TRUE(a1 && a2 && b);
  // A 100-byte request still comes back on a 16-byte boundary, and the memset below checks that
  // every requested byte can be written.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a1) % 16, 0u);
  std::memset(a1, 0xA5, 100);
  EXPECT_EQ(kernel::PoolUsageOfTag(kTagA).blocks, 2u);
  EXPECT_EQ(kernel::PoolUsageOfTag(kTagA).bytes, 128u);
  EXPECT_EQ(kernel::PoolAllocationCount() - before, 3u);
  ExFreePoolWithTag(a1, kTagA);
  // A free without a tag still takes the block off kTagA's account, as the zero block count after
  // the frees shows.
  ExFreePool(a2);
  ExFreePoolWithTag(b, kTagB);
  EXPECT_EQ(kernel::PoolUsageOfTag(kTagA).blocks, 0u);
  EXPECT_EQ(kernel::PoolUsageOfTag(kTagB).bytes, 0u);
  EXPECT_EQ(kernel::PoolAllocationCount() - before, 3u) << "frees are not allocations";
  // A zero-byte request yields null; it comes after the last count check, so whether it counts as
  // an allocation is not tested.
  EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 0, kTagA), nullptr);
}

TEST(Pool, InjectedFailuresHitOnlyTheirTag) {
  // Two failures are armed for kTagA: the first and third kTagA calls fail, the kTagB call between
  // them uses up neither, and the fourth kTagA call succeeds.
  kernel::FailNextAllocations(kTagA, 2);
  EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, kTagA), nullptr);
  PVOID b = ExAllocatePoolWithTag(NonPagedPool, 8, kTagB);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, kTagA), nullptr);
  PVOID a = ExAllocatePoolWithTag(NonPagedPool, 8, kTagA);
  EXPECT_NE(a, nullptr);
  ExFreePoolWithTag(a, kTagA);
  ExFreePoolWithTag(b, kTagB);
}

// A request block: a pool block to the verifier, but kept by the thread for its next request instead of
// counting in the accounts that a driver's unload checks.
TEST(Pool, RequestBlocksAreKeptByTheThreadAndMeetThePoolChecks) {
  kernel::VerifierCapture capture;
  ULONGLONG before = kernel::PoolAllocationCount();
  PVOID first = kernel::AllocateRequestPool(100, kTagR);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
  std::memset(first, 0xA5, 100);
  // A request block stays out of its tag's usage (0 blocks) yet still adds 1 to the allocation
  // count.
  EXPECT_EQ(kernel::PoolUsageOfTag(kTagR).blocks, 0u);
  EXPECT_EQ(kernel::PoolAllocationCount() - before, 1u);
  // Freeing with kTagA rather than kTagR is the misuse under test; the one report names both tags.
  ExFreePoolWithTag(first, kTagA);
  auto failures = capture.Take();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("allocated with tag 'TstR' and is freed with tag 'TstA'"), std::string::npos)
      << failures[0];

  // A 60-byte request gets back the same address as the earlier 100-byte block, even though that
  // block was freed with the wrong tag.
  PVOID second = kernel::AllocateRequestPool(60, kTagR);
  EXPECT_EQ(second, first) << "the thread's kept block serves its next request";
  ExFreePool(second);
  // The second free of the same block gives the only report, so the first free was accepted; each
  // Take returns just the reports made since the previous Take.
  ExFreePool(second);
  failures = capture.Take();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("is not an allocated pool block (freed already)"), std::string::npos) << failures[0];
  // With the kept block freed, the unload check passes.
  EXPECT_TRUE(kernel::VerifyPoolFreedAtUnload("requests"));

  // Injected failures also apply to request blocks: one failure, then the next request succeeds.
  kernel::FailNextAllocations(kTagR, 1);
  EXPECT_EQ(kernel::AllocateRequestPool(60, kTagR), nullptr);
  PVOID third = kernel::AllocateRequestPool(60, kTagR);
  EXPECT_NE(third, nullptr);
  ExFreePoolWithTag(third, kTagR);
  EXPECT_TRUE(capture.Failures().empty());
}

TEST(ContiguousMemory, IsPageAlignedAndBelowTheLimit) {
  PHYSICAL_ADDRESS below4G{.QuadPart = 0xFFFFFFFFLL};
  auto* block = static_cast<uint8_t*>(MmAllocateContiguousMemory(10000, below4G));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 4096, 0u);
  PHYSICAL_ADDRESS physical = MmGetPhysicalAddress(block);
  // The last byte's physical address, block start plus 9999, must not pass the limit.
  EXPECT_LE(physical.QuadPart + 10000 - 1, below4G.QuadPart);
  block[9999] = 1;
  // Contiguous memory is tracked under tag 0, rounded to whole 4096-byte pages: 10000 bytes take
  // three pages, which is 12288 bytes.
  EXPECT_EQ(kernel::PoolUsageOfTag(0).bytes, 12288u) << "rounded to whole pages";
  MmFreeContiguousMemory(block);
  EXPECT_EQ(kernel::PoolUsageOfTag(0).blocks, 0u);

  // A limit of 0xFFF is below the end of a single page, so a 4096-byte request cannot fit and
  // returns null.
  PHYSICAL_ADDRESS tooLow{.QuadPart = 0xFFF};
  EXPECT_EQ(MmAllocateContiguousMemory(4096, tooLow), nullptr);
}

// Each row misuses pool once; the verifier names the call.
TEST(Verifier, ReportsPoolMisuseAndLeaksAtUnload) {
  kernel::VerifierCapture capture;
  PVOID block = ExAllocatePoolWithTag(NonPagedPool, 16, kTagA);
  ExFreePoolWithTag(block, kTagB);
  auto failures = capture.Take();
  ASSERT_EQ(failures.size(), 1u);
  // rfind with position 0 returns 0 only when the report starts with that text.
  EXPECT_EQ(failures[0].rfind("ExFreePoolWithTag: block", 0), 0u) << failures[0];
  EXPECT_NE(failures[0].find("allocated with tag 'TstA' and is freed with tag 'TstB'"), std::string::npos)
      << failures[0];
  // A free with a mismatched tag is reported but the block is still released.
  EXPECT_EQ(kernel::PoolUsageOfTag(kTagA).blocks, 0u) << "freed all the same";

  KIRQL old = KeRaiseIrqlToDpcLevel();
  // A paged-pool allocation while raised to DISPATCH_LEVEL gives exactly one report, worded as
  // below.
  PVOID paged = ExAllocatePoolWithTag(PagedPool, 16, kTagA);
  KeLowerIrql(old);
  ExFreePoolWithTag(paged, kTagA);
  failures = capture.Take();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "ExAllocatePoolWithTag: called at DISPATCH_LEVEL; allowed up to APC_LEVEL");

  EXPECT_TRUE(kernel::VerifyPoolFreedAtUnload("clean"));
  EXPECT_TRUE(capture.Failures().empty());
  PVOID a = ExAllocatePoolWithTag(NonPagedPool, 10, kTagA);
  PVOID b1 = ExAllocatePoolWithTag(NonPagedPool, 20, kTagB);
  PVOID b2 = ExAllocatePoolWithTag(NonPagedPool, 30, kTagB);
  PHYSICAL_ADDRESS any{.QuadPart = -1};
  PVOID contiguous = MmAllocateContiguousMemory(4096, any);
  // The leak report is one line, grouped by tag with block counts and byte totals (the two kTagB
  // blocks sum to 20+30=50), with contiguous memory listed after the tags.
  EXPECT_FALSE(kernel::VerifyPoolFreedAtUnload("leaky.sys"));
  failures = capture.Take();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0],
            "DriverUnload: driver 'leaky.sys' unloaded with memory still allocated: 'TstA' 1 blocks (10 bytes), "
            "'TstB' 2 blocks (50 bytes), contiguous memory 1 blocks (4096 bytes)");
  ExFreePoolWithTag(a, kTagA);
  ExFreePoolWithTag(b1, kTagB);
  ExFreePoolWithTag(b2, kTagB);
  MmFreeContiguousMemory(contiguous);
  // Once everything is freed, the same driver name passes, so the check reflects only the blocks
  // still allocated when it runs.
  EXPECT_TRUE(kernel::VerifyPoolFreedAtUnload("leaky.sys"));
}

}  // namespace
