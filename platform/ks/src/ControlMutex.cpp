/*
 * Wraps a kernel mutex with an owner token and a hold count: a thread's first Acquire records its
 * token, and the Release that brings the count back to zero clears it and returns true.
 */
#include "ControlMutex.h"

#include <sim/Dispatcher.h>

namespace ks {

ControlMutex::ControlMutex() { KeInitializeMutex(&mutex_, 0); }

void ControlMutex::Acquire() {
  KeWaitForSingleObject(&mutex_, Executive, KernelMode, FALSE, nullptr);
  if (depth_++ == 0) owner_.store(sim::CurrentThreadToken(), std::memory_order_release);
}

bool ControlMutex::Release() {
  bool last = false;
  if (HeldByCurrentThread() && --depth_ == 0) {
    owner_.store(nullptr, std::memory_order_release);
    last = true;
  }
  KeReleaseMutex(&mutex_, FALSE);
  return last;
}

bool ControlMutex::HeldByCurrentThread() const {
  return owner_.load(std::memory_order_acquire) == sim::CurrentThreadToken();
}

}  // namespace ks
