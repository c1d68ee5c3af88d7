/*
 * Remove locks are kept here with verifier bookkeeping beside them. In the lock itself, IoCount
 * starts at 1, Removed refuses new acquisitions, and RemoveEvent is set when IoCount reaches zero.
 * LockRecords, a process-wide map behind a mutex, counts each lock's holders by tag and checks the
 * high-water mark. It reports acquisitions of uninitialized locks and releases under unknown tags.
 * The expected order is initialize, then acquire and release pairs with matching tags, then one
 * release-and-wait. That last call marks the lock removed, drops both its own count and the
 * initial one, and waits for the remaining holders.
 */
#include <interlocked.h>
#include <km/RemoveLock.h>
#include <km/Verifier.h>

#include <mutex>
#include <unordered_map>

namespace kernel {
namespace {

// What the verifier knows of one lock: its holders by tag. Kept beside the lock, since the lock's own
// memory is the driver's and has the platform's size.
struct LockRecord {
  std::unordered_map<PVOID, LONG> holders;
  LONG held = 0;
  ULONG highWatermark = 0;
  bool removed = false;
};

class LockRecords {
 public:
  static LockRecords& Get() {
    // The records are allocated once and never deleted, so they are never destroyed during process
    // exit.
    static LockRecords* records = new LockRecords;
    return *records;
  }

  void Initialize(PIO_REMOVE_LOCK lock, ULONG highWatermark) {
    std::lock_guard guard(mutex_);
    // Initializing the same lock again replaces its record and forgets any holders.
    records_[lock] = LockRecord{{}, 0, highWatermark, false};
  }

  void Acquired(PIO_REMOVE_LOCK lock, PVOID tag) {
    std::lock_guard guard(mutex_);
    LockRecord* record = Find("IoAcquireRemoveLockEx", lock);
    if (record == nullptr) return;
    ++record->holders[tag];
    // A high-water mark of zero disables the check. With a mark of 2, the third concurrent
    // acquisition brings held to 3 and is reported.
    if (++record->held > static_cast<LONG>(record->highWatermark) && record->highWatermark != 0) {
      VerifierFailure("IoAcquireRemoveLockEx", "remove lock %p has %d holders, above its high-water mark %u",
                      static_cast<void*>(lock), record->held, record->highWatermark);
    }
  }

  // False (after reporting) when `tag` holds no acquisition of the lock.
  bool Releasing(const char* call, PIO_REMOVE_LOCK lock, PVOID tag, bool andRemove) {
    std::lock_guard guard(mutex_);
    LockRecord* record = Find(call, lock);
    if (record == nullptr) return false;
    auto holder = record->holders.find(tag);
    if (holder == record->holders.end()) {
      if (record->removed) {
        VerifierFailure(call, "remove lock %p released with tag %p after its removal",
                        static_cast<void*>(lock), tag);
      } else {
        VerifierFailure(call, "remove lock %p released with tag %p, which holds no acquisition (%d held)",
                        static_cast<void*>(lock), tag, record->held);
      }
      // A release under an unknown tag is reported and does not drop the lock's count.
      return false;
    }
    // The tag is erased at zero so that a further release with it is caught as unmatched.
    if (--holder->second == 0) record->holders.erase(holder);
    --record->held;
    if (andRemove) record->removed = true;
    return true;
  }

 private:
  LockRecord* Find(const char* call, PIO_REMOVE_LOCK lock) {
    auto found = records_.find(lock);
    if (found == records_.end()) {
      VerifierFailure(call, "remove lock %p was never initialized", static_cast<void*>(lock));
      return nullptr;
    }
    return &found->second;
  }

  std::mutex mutex_;
  std::unordered_map<PIO_REMOVE_LOCK, LockRecord> records_;
};

bool IsRemoved(PIO_REMOVE_LOCK lock) { return __atomic_load_n(&lock->Common.Removed, __ATOMIC_ACQUIRE); }

void DropCount(PIO_REMOVE_LOCK lock) {
  // Reaching zero means no holder and no initial count remain, which wakes the remover.
  if (InterlockedDecrement(&lock->Common.IoCount) == 0) KeSetEvent(&lock->Common.RemoveEvent, IO_NO_INCREMENT, FALSE);
}

}  // namespace
}  // namespace kernel

using kernel::LockRecords;

VOID IoInitializeRemoveLockEx(PIO_REMOVE_LOCK Lock, ULONG AllocateTag, ULONG MaxLockedMinutes, ULONG HighWatermark,
                              ULONG RemlockSize) {
  Lock->Common.Removed = FALSE;
  Lock->Common.IoCount = 1;
  KeInitializeEvent(&Lock->Common.RemoveEvent, NotificationEvent, FALSE);
  LockRecords::Get().Initialize(Lock, HighWatermark);
}

NTSTATUS IoAcquireRemoveLockEx(PIO_REMOVE_LOCK RemoveLock, PVOID Tag, PCSTR File, ULONG Line, ULONG RemlockSize) {
  kernel::VerifyIrqlAtMost("IoAcquireRemoveLockEx", DISPATCH_LEVEL);
  // The count is raised before Removed is checked. A refused acquisition is undone through
  // DropCount and records no tag.
  InterlockedIncrement(&RemoveLock->Common.IoCount);
  if (kernel::IsRemoved(RemoveLock)) {
    kernel::DropCount(RemoveLock);
    return STATUS_DELETE_PENDING;
  }
  LockRecords::Get().Acquired(RemoveLock, Tag);
  return STATUS_SUCCESS;
}

VOID IoReleaseRemoveLockEx(PIO_REMOVE_LOCK RemoveLock, PVOID Tag, ULONG RemlockSize) {
  kernel::VerifyIrqlAtMost("IoReleaseRemoveLockEx", DISPATCH_LEVEL);
  if (!LockRecords::Get().Releasing("IoReleaseRemoveLockEx", RemoveLock, Tag, false)) return;
  kernel::DropCount(RemoveLock);
}

VOID IoReleaseRemoveLockAndWaitEx(PIO_REMOVE_LOCK RemoveLock, PVOID Tag, ULONG RemlockSize) {
  kernel::VerifyIrqlAtMost("IoReleaseRemoveLockAndWaitEx", PASSIVE_LEVEL);
  if (!LockRecords::Get().Releasing("IoReleaseRemoveLockAndWaitEx", RemoveLock, Tag, true)) return;
  // Removed is set before the counts drop, so later acquisitions are refused.
  __atomic_store_n(&RemoveLock->Common.Removed, TRUE, __ATOMIC_RELEASE);
  // The caller's own acquisition, then the count the lock was born with.
  InterlockedDecrement(&RemoveLock->Common.IoCount);
  // The wait happens only while other holders remain. For example, two holders plus the initial
  // count give 3, the two decrements leave 1, and the wait ends when the other holder's release
  // reaches zero.
  if (InterlockedDecrement(&RemoveLock->Common.IoCount) > 0) {
    KeWaitForSingleObject(&RemoveLock->Common.RemoveEvent, Executive, KernelMode, FALSE, nullptr);
  }
}
