/*
 * A pool allocator over the C heap with per-tag accounting, injected failures, a per-thread cache
 * of request blocks, and contiguous memory mapped with mmap. ExAllocatePoolWithTag records the
 * allocation in PoolAccounts, then places a BlockHeader holding a magic value, a tag and a size in
 * front of the caller's bytes. FreeBlock reads that header to reject frees of freed or unknown
 * pointers and tag mismatches. It then either returns a request block to its thread's spares or
 * subtracts the block from the accounts and frees it. VerifyPoolFreedAtUnload reports any tag that
 * still holds blocks.
 */
#include <km/Pool.h>
#include <km/Verifier.h>

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "ThreadState.h"

namespace kernel {
namespace {

constexpr ULONG kLive = 0x4C6F6F50;   // "PooL"
constexpr ULONG kFreed = 0x65657246;  // "Free"
// A request block (kernel::AllocateRequestPool) in use.
constexpr ULONG kLiveRequest = 0x71655250;  // "PReq"
// Headers are alignas(16), so the caller's bytes right after a header stay 16-byte aligned.
constexpr SIZE_T kAlignment = 16;

// In front of every pool block; keeps the block aligned.
struct alignas(kAlignment) BlockHeader {
  ULONG magic;
  ULONG tag;
  SIZE_T size;
};

// Request blocks carry their capacity in front of the common header.
struct alignas(kAlignment) RequestBlock {
  SIZE_T capacity;
  BlockHeader header;
};
// The header starts 16 bytes in, so the caller's data after it keeps the same alignment as an
// ordinary block.
static_assert(sizeof(RequestBlock) == 2 * sizeof(BlockHeader));

// Steps back from the header to its enclosing RequestBlock. It is valid only for headers allocated
// by AllocateRequestPool.
RequestBlock* RequestBlockOf(BlockHeader* header) {
  return reinterpret_cast<RequestBlock*>(reinterpret_cast<char*>(header) - offsetof(RequestBlock, header));
}

// The request blocks a thread keeps between its requests, one per tag it used last. Freed with the thread.
class SpareRequestBlocks {
 public:
  // At most four tags are cached per thread. A freed block of a fifth tag is released when no slot
  // is empty.
  static constexpr int kSlots = 4;

  SpareRequestBlocks() = default;
  SpareRequestBlocks(const SpareRequestBlocks&) = delete;
  SpareRequestBlocks& operator=(const SpareRequestBlocks&) = delete;
  ~SpareRequestBlocks() {
    for (RequestBlock* block : blocks_) std::free(block);
  }

  // A kept block of `tag` that holds `bytes`, taken out of the slot; null when there is none.
  RequestBlock* Take(ULONG tag, SIZE_T bytes) {
    for (RequestBlock*& block : blocks_) {
      // Takes the first block of this tag that is large enough. A larger block is reused whole and
      // keeps its capacity.
      if (block == nullptr || block->header.tag != tag || block->capacity < bytes) continue;
      RequestBlock* taken = block;
      block = nullptr;
      return taken;
    }
    return nullptr;
  }

  // Keeps `freed` in its tag's slot (or an empty one), freeing whatever it replaces.
  void Keep(RequestBlock* freed) {
    RequestBlock** empty = nullptr;
    for (RequestBlock*& block : blocks_) {
      // A block of the same tag is replaced, so each tag holds at most one slot. Freeing two
      // blocks of tag T keeps only the second.
      if (block != nullptr && block->header.tag == freed->header.tag) {
        std::free(block);
        block = freed;
        return;
      }
      // Remembers the first empty slot but keeps scanning for a slot of the same tag.
      if (block == nullptr && empty == nullptr) empty = &block;
    }
    if (empty == nullptr) {
      std::free(freed);
      return;
    }
    *empty = freed;
  }

 private:
  RequestBlock* blocks_[kSlots] = {};
};

// thread_local: a block is kept by the thread that frees it, and the destructor releases the kept
// blocks at that thread's exit.
thread_local SpareRequestBlocks spareRequestBlocks;

// The lowest byte comes first, and bytes outside printable ASCII show as '?'.
std::string TagText(ULONG tag) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>(tag >> (8 * i));
    text += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return text;
}

class PoolAccounts {
 public:
  static PoolAccounts& Get() {
    // Allocated once and never deleted, so the accounts stay usable during static destruction.
    static PoolAccounts* accounts = new PoolAccounts;
    return *accounts;
  }

  // False when an injected failure takes this allocation.
  bool Allocated(ULONG tag, SIZE_T bytes) {
    std::lock_guard lock(mutex_);
    // Injected failures count down per tag. FailNext(T, 2) makes the next two allocations of T
    // fail, then the entry is erased.
    if (!failNext_.empty()) {
      auto failing = failNext_.find(tag);
      if (failing != failNext_.end()) {
        if (--failing->second == 0) failNext_.erase(failing);
        // The atomic mirrors whether any failure is pending, so AllocateRequestPool can test it
        // without taking the mutex.
        failuresArmed_.store(!failNext_.empty(), std::memory_order_release);
        return false;
      }
    }
    PoolUsage& usage = byTag_[tag];
    ++usage.blocks;
    usage.bytes += bytes;
    // Counts every successful allocation ever made, not the ones outstanding.
    count_.fetch_add(1, std::memory_order_relaxed);
    return true;
  }

  void Freed(ULONG tag, SIZE_T bytes) {
    std::lock_guard lock(mutex_);
    PoolUsage& usage = byTag_[tag];
    --usage.blocks;
    usage.bytes -= bytes;
  }

  bool ContiguousAllocated(PVOID base, SIZE_T bytes) {
    // Contiguous memory is charged to tag 0, and failures injected for tag 0 apply to it too.
    if (!Allocated(kContiguousTag, bytes)) return false;
    std::lock_guard lock(mutex_);
    contiguous_[base] = bytes;
    return true;
  }

  // The block's size; 0 when `base` is not a contiguous block.
  SIZE_T ContiguousFreed(PVOID base) {
    SIZE_T bytes;
    {
      std::lock_guard lock(mutex_);
      auto found = contiguous_.find(base);
      // 0 can mean "not found" because contiguous sizes are page-rounded from a nonzero request
      // and are never 0.
      if (found == contiguous_.end()) return 0;
      bytes = found->second;
      contiguous_.erase(found);
    }
    Freed(kContiguousTag, bytes);
    return bytes;
  }

  PoolUsage UsageOf(ULONG tag) {
    std::lock_guard lock(mutex_);
    auto found = byTag_.find(tag);
    return found == byTag_.end() ? PoolUsage{0, 0} : found->second;
  }

  std::string Outstanding() {
    std::lock_guard lock(mutex_);
    std::map<std::string, PoolUsage> sorted;
    for (const auto& [tag, usage] : byTag_) {
      if (usage.blocks == 0) continue;
      // A std::map keyed by display name gives a stable, sorted order. Tags whose blocks are all
      // freed are skipped.
      sorted[tag == kContiguousTag ? "contiguous memory" : "'" + TagText(tag) + "'"] = usage;
    }
    std::string text;
    for (const auto& [name, usage] : sorted) {
      if (!text.empty()) text += ", ";
      text += name + " " + std::to_string(usage.blocks) + " blocks (" + std::to_string(usage.bytes) + " bytes)";
    }
    return text;
  }

  void FailNext(ULONG tag, ULONG count) {
    std::lock_guard lock(mutex_);
    // A count of 0 disarms the tag.
    if (count == 0) {
      failNext_.erase(tag);
    } else {
      failNext_[tag] = count;
    }
    failuresArmed_.store(!failNext_.empty(), std::memory_order_release);
  }

  ULONGLONG Count() const { return count_.load(std::memory_order_relaxed); }
  // Request blocks count toward the total without any per-tag entry.
  void CountUncounted() { count_.fetch_add(1, std::memory_order_relaxed); }
  bool FailuresArmed() const { return failuresArmed_.load(std::memory_order_acquire); }

  // Contiguous memory has no tag of its own; it is accounted under one no pool caller can use (tag 0).
  static constexpr ULONG kContiguousTag = 0;

 private:
  std::mutex mutex_;
  // A tag keeps its entry once used, at zero when all its blocks are freed: a tag whose blocks come and go
  // (a request's buffer) costs no map node per block.
  std::unordered_map<ULONG, PoolUsage> byTag_;
  std::unordered_map<PVOID, SIZE_T> contiguous_;
  std::unordered_map<ULONG, ULONG> failNext_;
  std::atomic<ULONGLONG> count_{0};
  std::atomic<bool> failuresArmed_{false};
};

void VerifyPoolIrql(const char* call, POOL_TYPE type) {
  // Paged pool is allowed up to APC_LEVEL; every other pool type up to DISPATCH_LEVEL.
  VerifyIrqlAtMost(call, type == PagedPool ? APC_LEVEL : DISPATCH_LEVEL);
}

BlockHeader* HeaderOf(const char* call, PVOID block) {
  // The header sits just before the caller's pointer. Both live magics are accepted, so ExFreePool
  // also frees request blocks.
  auto* header = static_cast<BlockHeader*>(block) - 1;
  if (header->magic != kLive && header->magic != kLiveRequest) {
    VerifierFailure(call, "%p is not an allocated pool block (%s)", block,
                    header->magic == kFreed ? "freed already" : "never allocated");
    return nullptr;
  }
  return header;
}

void FreeBlock(const char* call, PVOID block, const ULONG* tag) {
  VerifyIrqlAtMost(call, DISPATCH_LEVEL);
  if (!block) {
    VerifierFailure(call, "frees a null pointer");
    return;
  }
  BlockHeader* header = HeaderOf(call, block);
  if (!header) return;
  // A tag mismatch is reported, but the free still goes on.
  if (tag && *tag != header->tag) {
    VerifierFailure(call, "block %p was allocated with tag '%s' and is freed with tag '%s'", block,
                    TagText(header->tag).c_str(), TagText(*tag).c_str());
  }
  bool request = header->magic == kLiveRequest;
  // Marking a block freed lets a second free of a block still held in the spares be reported as
  // "freed already".
  header->magic = kFreed;
  if (request) {
    // Request blocks were never added to byTag_, so nothing is subtracted for them.
    spareRequestBlocks.Keep(RequestBlockOf(header));
    return;
  }
  PoolAccounts::Get().Freed(header->tag, header->size);
  std::free(header);
}

// Maps `bytes` (whole pages) inside [lowest, highest] without crossing a multiple of `boundary` (0: any).
PVOID MapContiguous(SIZE_T bytes, ULONGLONG lowest, ULONGLONG highest, ULONGLONG boundary) {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
  // Low memory for a device that cannot reach above 4 GB; the first 2 GB of the address space serve it.
  if (highest <= 0xFFFFFFFFull) flags |= MAP_32BIT;
  void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  auto first = reinterpret_cast<ULONGLONG>(base);
  ULONGLONG last = first + bytes - 1;
  // Example: with boundary 0x10000, first 0xF000 and 0x2000 bytes, last is 0x10FFF. That gives 0
  // and 1, so the block crosses. mmap does not consider the range, so an unsuitable mapping is
  // dropped and no retry is made.
  bool crosses = boundary != 0 && first / boundary != last / boundary;
  if (first < lowest || last > highest || crosses) {
    munmap(base, bytes);
    return nullptr;
  }
  return base;
}

// With 4096-byte pages, 5000 bytes rounds up to 8192.
SIZE_T PageRounded(SIZE_T bytes) { return (bytes + 4095) / 4096 * 4096; }

}  // namespace

PoolUsage PoolUsageOfTag(ULONG tag) { return PoolAccounts::Get().UsageOf(tag); }

ULONGLONG PoolAllocationCount() { return PoolAccounts::Get().Count(); }

std::string PoolInUse() { return PoolAccounts::Get().Outstanding(); }

void FailNextAllocations(ULONG tag, ULONG count) { PoolAccounts::Get().FailNext(tag, count); }

PVOID AllocateRequestPool(SIZE_T bytes, ULONG tag) {
  VerifyPoolIrql("AllocateRequestPool", NonPagedPoolNx);
  // An armed failure takes its allocation through the accounts.
  if (PoolAccounts::Get().FailuresArmed()) return ExAllocatePoolWithTag(NonPagedPoolNx, bytes, tag);
  if (bytes == 0 || bytes > (SIZE_T{1} << 40)) return nullptr;
  PoolAccounts::Get().CountUncounted();
  RequestBlock* block = spareRequestBlocks.Take(tag, bytes);
  if (block == nullptr) {
    // Room to spare, so that the next request's block of a slightly other size fits too.
    SIZE_T capacity = (bytes + 255) / 256 * 256;
    void* memory = std::aligned_alloc(kAlignment, sizeof(RequestBlock) + capacity);
    if (!memory) return nullptr;
    block = new (memory) RequestBlock{capacity, BlockHeader{kLiveRequest, tag, bytes}};
  }
  // Rewrites the header for a reused block as well, so the size and magic belong to this request.
  block->header = BlockHeader{kLiveRequest, tag, bytes};
  return &block->header + 1;
}

bool VerifyPoolFreedAtUnload(const char* driverName) {
  // Lists outstanding blocks of every tag, contiguous memory included, not only this driver's.
  std::string outstanding = PoolAccounts::Get().Outstanding();
  if (outstanding.empty()) return true;
  VerifierFailure("DriverUnload", "driver '%s' unloaded with memory still allocated: %s", driverName,
                  outstanding.c_str());
  return false;
}

}  // namespace kernel

using namespace kernel;

PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag) {
  VerifyPoolIrql("ExAllocatePoolWithTag", PoolType);
  // Tag 0 is reported, but the allocation goes on and is then accounted together with contiguous
  // memory.
  if (Tag == PoolAccounts::kContiguousTag) VerifierFailure("ExAllocatePoolWithTag", "called with tag 0");
  if (NumberOfBytes == 0 || NumberOfBytes > (SIZE_T{1} << 40)) return nullptr;
  // Example: 20 bytes rounds to 32 for the allocation, while the accounts record the 20 bytes
  // requested.
  SIZE_T rounded = (NumberOfBytes + kAlignment - 1) / kAlignment * kAlignment;
  if (!PoolAccounts::Get().Allocated(Tag, NumberOfBytes)) return nullptr;
  void* memory = std::aligned_alloc(kAlignment, sizeof(BlockHeader) + rounded);
  if (!memory) {
    // Undoes the account, so a failed heap allocation leaves usage as it was.
    PoolAccounts::Get().Freed(Tag, NumberOfBytes);
    return nullptr;
  }
  auto* header = new (memory) BlockHeader{kLive, Tag, NumberOfBytes};
  return header + 1;
}

PVOID ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes) {
  return ExAllocatePoolWithTag(PoolType, NumberOfBytes, 0x656E6F4E);  // "None"
}

VOID ExFreePoolWithTag(PVOID P, ULONG Tag) { FreeBlock("ExFreePoolWithTag", P, &Tag); }

VOID ExFreePool(PVOID P) { FreeBlock("ExFreePool", P, nullptr); }

PVOID MmAllocateContiguousMemorySpecifyCache(SIZE_T NumberOfBytes, PHYSICAL_ADDRESS LowestAcceptableAddress,
                                             PHYSICAL_ADDRESS HighestAcceptableAddress,
                                             PHYSICAL_ADDRESS BoundaryAddressMultiple, MEMORY_CACHING_TYPE CacheType) {
  VerifyIrqlAtMost("MmAllocateContiguousMemorySpecifyCache", DISPATCH_LEVEL);
  if (NumberOfBytes == 0) return nullptr;
  SIZE_T bytes = PageRounded(NumberOfBytes);
  PVOID base = MapContiguous(bytes, static_cast<ULONGLONG>(LowestAcceptableAddress.QuadPart),
                             static_cast<ULONGLONG>(HighestAcceptableAddress.QuadPart),
                             static_cast<ULONGLONG>(BoundaryAddressMultiple.QuadPart));
  if (!base) return nullptr;
  if (!PoolAccounts::Get().ContiguousAllocated(base, bytes)) {
    munmap(base, bytes);
    return nullptr;
  }
  return base;
}

PVOID MmAllocateContiguousMemory(SIZE_T NumberOfBytes, PHYSICAL_ADDRESS HighestAcceptableAddress) {
  // A zero lowest address and a zero boundary accept any address and any boundary.
  PHYSICAL_ADDRESS zero{};
  return MmAllocateContiguousMemorySpecifyCache(NumberOfBytes, zero, HighestAcceptableAddress, zero, MmCached);
}

VOID MmFreeContiguousMemory(PVOID BaseAddress) {
  VerifyIrqlAtMost("MmFreeContiguousMemory", PASSIVE_LEVEL);
  // The size comes from the accounts, which also tells whether the address is a contiguous block.
  SIZE_T bytes = PoolAccounts::Get().ContiguousFreed(BaseAddress);
  if (bytes == 0) {
    VerifierFailure("MmFreeContiguousMemory", "%p is not allocated contiguous memory", BaseAddress);
    return;
  }
  munmap(BaseAddress, bytes);
}

VOID MmFreeContiguousMemorySpecifyCache(PVOID BaseAddress, SIZE_T NumberOfBytes, MEMORY_CACHING_TYPE CacheType) {
  // The size and cache type are ignored; the recorded size is used.
  MmFreeContiguousMemory(BaseAddress);
}

PHYSICAL_ADDRESS MmGetPhysicalAddress(PVOID BaseAddress) {
  PHYSICAL_ADDRESS address;
  // The physical address equals the virtual address.
  address.QuadPart = static_cast<LONGLONG>(reinterpret_cast<ULONG_PTR>(BaseAddress));
  return address;
}
