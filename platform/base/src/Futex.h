// The host's futex on a 32-bit atomic word, for the machine's own waits (Dispatcher.cpp, Activity.cpp).
// Called directly rather than through std::atomic's wait: a wake may reach a word whose sleeper has already
// seen it change and gone, which the system call allows (it wakes nobody, or a later sleeper on that memory
// that looks again) and std::atomic's notify does not.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <ctime>

namespace sim::futex {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

// Sleeps while the word holds `expected`, at most `timeout` (null: no limit). Returns at once when it does
// not; may also return spuriously: callers look again.
inline void Wait(std::atomic<uint32_t>* word, uint32_t expected, const timespec* timeout = nullptr) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
}

inline void Wake(std::atomic<uint32_t>* word, int sleepers) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, sleepers, nullptr, nullptr, 0);
}

}  // namespace sim::futex
