// Interlocked singly linked lists with a 16-byte compare-exchange on the header.
#include <interlockedapi.h>
#include <sim/Fatal.h>

#include <cstdint>

namespace {

typedef unsigned __int128 __attribute__((may_alias)) HeaderWord;
static_assert(sizeof(HeaderWord) == sizeof(SLIST_HEADER));

constexpr ULONGLONG kDepthMask = 0xFFFF;
constexpr ULONGLONG kSequenceStep = 0x10000;

struct Header {
  PSLIST_ENTRY first;
  ULONGLONG sequence;
};

Header Split(HeaderWord word) {
  return {reinterpret_cast<PSLIST_ENTRY>(static_cast<uintptr_t>(static_cast<ULONGLONG>(word))),
          static_cast<ULONGLONG>(word >> 64)};
}

HeaderWord Join(PSLIST_ENTRY first, ULONGLONG sequence) {
  return (static_cast<HeaderWord>(sequence) << 64) | reinterpret_cast<uintptr_t>(first);
}

// The next operation's sequence word with the depth changed by `delta` (the depth wraps in 16 bits, as the
// platform's does).
ULONGLONG Next(ULONGLONG sequence, int delta) {
  ULONGLONG depth = (sequence + static_cast<ULONGLONG>(static_cast<int64_t>(delta))) & kDepthMask;
  return ((sequence & ~kDepthMask) + kSequenceStep) | depth;
}

HeaderWord* WordOf(PSLIST_HEADER listHead) { return reinterpret_cast<HeaderWord*>(listHead); }

HeaderWord Load(PSLIST_HEADER listHead) { return __atomic_load_n(WordOf(listHead), __ATOMIC_ACQUIRE); }

// On failure `expected` receives the header as it stands.
bool Exchange(PSLIST_HEADER listHead, HeaderWord& expected, HeaderWord desired) {
  return __atomic_compare_exchange_n(WordOf(listHead), &expected, desired, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE);
}

void CheckAligned(const void* address, const char* call) {
  if ((reinterpret_cast<uintptr_t>(address) & 15) != 0)
    sim::Fatal("%s: %p is not 16-byte aligned", call, address);
}

}  // namespace

void InitializeSListHead(PSLIST_HEADER listHead) {
  CheckAligned(listHead, "InitializeSListHead");
  __atomic_store_n(WordOf(listHead), HeaderWord(0), __ATOMIC_RELEASE);
}

PSLIST_ENTRY InterlockedPushEntrySList(PSLIST_HEADER listHead, PSLIST_ENTRY listEntry) {
  CheckAligned(listEntry, "InterlockedPushEntrySList");
  HeaderWord old = Load(listHead);
  Header now;
  do {
    now = Split(old);
    __atomic_store_n(&listEntry->Next, now.first, __ATOMIC_RELAXED);
  } while (!Exchange(listHead, old, Join(listEntry, Next(now.sequence, +1))));
  return now.first;
}

PSLIST_ENTRY InterlockedPopEntrySList(PSLIST_HEADER listHead) {
  HeaderWord old = Load(listHead);
  Header now;
  do {
    now = Split(old);
    if (now.first == nullptr) return nullptr;
    // The entry may have been popped and pushed again since the load; the sequence then differs and the
    // exchange fails, so a stale link read here is never installed.
  } while (!Exchange(listHead, old, Join(__atomic_load_n(&now.first->Next, __ATOMIC_RELAXED),
                                         Next(now.sequence, -1))));
  return now.first;
}

PSLIST_ENTRY InterlockedFlushSList(PSLIST_HEADER listHead) {
  HeaderWord old = Load(listHead);
  Header now;
  do {
    now = Split(old);
    if (now.first == nullptr) return nullptr;
  } while (!Exchange(listHead, old, Join(nullptr, Next(now.sequence & ~kDepthMask, 0))));
  return now.first;
}

USHORT QueryDepthSList(PSLIST_HEADER listHead) {
  return static_cast<USHORT>(Split(Load(listHead)).sequence & kDepthMask);
}
