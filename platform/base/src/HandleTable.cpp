#include <sim/HandleTable.h>

#include <deque>
#include <mutex>
#include <vector>

namespace sim {
namespace {

// Handle value = (slot + 1) * 4.
class HandleTable {
 public:
  static HandleTable& Get() {
    // Never destroyed: objects may still be closed while the process exits.
    static HandleTable* table = new HandleTable;
    return *table;
  }

  HANDLE Insert(void* body) {
    ReferenceObject(body);
    std::lock_guard lock(mutex_);
    size_t slot;
    if (free_.empty()) {
      slot = slots_.size();
      slots_.push_back(body);
    } else {
      slot = free_.front();
      free_.pop_front();
      slots_[slot] = body;
    }
    ++open_;
    return reinterpret_cast<HANDLE>((slot + 1) * 4);
  }

  // Takes the reference under the table's lock, so the object cannot go before the caller has it.
  NTSTATUS Reference(HANDLE handle, const ObjectType* type, void** body) {
    std::lock_guard lock(mutex_);
    size_t slot;
    if (!SlotOf(handle, slot)) return STATUS_INVALID_HANDLE;
    if (type && TypeOfObject(slots_[slot]) != type) return STATUS_OBJECT_TYPE_MISMATCH;
    ReferenceObject(slots_[slot]);
    *body = slots_[slot];
    return STATUS_SUCCESS;
  }

  bool Close(HANDLE handle) {
    void* body;
    {
      std::lock_guard lock(mutex_);
      size_t slot;
      if (!SlotOf(handle, slot)) return false;
      body = slots_[slot];
      slots_[slot] = nullptr;
      free_.push_back(slot);
      --open_;
    }
    // Outside the lock: the last reference may run the object's clean-up, which may close handles itself.
    DereferenceObject(body);
    return true;
  }

  HANDLE Duplicate(HANDLE handle) {
    void* body;
    if (Reference(handle, nullptr, &body) != STATUS_SUCCESS) return nullptr;
    HANDLE copy = Insert(body);
    DereferenceObject(body);
    return copy;
  }

  size_t OpenCount() {
    std::lock_guard lock(mutex_);
    return open_;
  }

 private:
  bool SlotOf(HANDLE handle, size_t& slot) const {
    auto value = reinterpret_cast<uintptr_t>(handle);
    if (value == 0 || value % 4 != 0) return false;
    slot = value / 4 - 1;
    return slot < slots_.size() && slots_[slot] != nullptr;
  }

  std::mutex mutex_;
  std::vector<void*> slots_;
  std::deque<size_t> free_;
  size_t open_ = 0;
};

}  // namespace

HANDLE InsertHandle(void* body) { return HandleTable::Get().Insert(body); }

NTSTATUS ReferenceObjectByHandle(HANDLE handle, const ObjectType* type, void** body) {
  return HandleTable::Get().Reference(handle, type, body);
}

bool CloseHandle(HANDLE handle) { return HandleTable::Get().Close(handle); }

HANDLE DuplicateHandle(HANDLE handle) { return HandleTable::Get().Duplicate(handle); }

size_t OpenHandleCount() { return HandleTable::Get().OpenCount(); }

}  // namespace sim
