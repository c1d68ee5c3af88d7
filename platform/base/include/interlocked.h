// The platform's interlocked operations, shared by kernel and user mode. All are full barriers, as on the
// platform; each answers the value its name says (the new value for Increment/Decrement, the old one for
// the rest).
#pragma once

#include <winnt.h>

#define INTERLOCKED_ORDER __ATOMIC_SEQ_CST

// Answers the new value: a count at 0 answers 1, so a caller can tell it made the first reference.
inline LONG InterlockedIncrement(LONG volatile* target) { return __atomic_add_fetch(target, 1, INTERLOCKED_ORDER); }
inline LONG InterlockedDecrement(LONG volatile* target) { return __atomic_sub_fetch(target, 1, INTERLOCKED_ORDER); }
inline LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, INTERLOCKED_ORDER);
}
// Answers the old value, where InterlockedAdd answers the new one: with the target at 5 and a
// value of 3, this answers 5 and InterlockedAdd answers 8, and both leave 8.
inline LONG InterlockedExchangeAdd(LONG volatile* target, LONG value) {
  return __atomic_fetch_add(target, value, INTERLOCKED_ORDER);
}
inline LONG InterlockedAdd(LONG volatile* target, LONG value) {
  return __atomic_add_fetch(target, value, INTERLOCKED_ORDER);
}
// Answers the value the target held before the call. The strong form (weak = false) never fails
// spuriously. When the target differs, the builtin writes the current value into `comparand`; when
// it matches, `comparand` already equals it. So the caller tests for success by comparing the
// answer with the comparand it passed. Note that the exchange comes before the comparand.
inline LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, INTERLOCKED_ORDER, INTERLOCKED_ORDER);
  return comparand;
}
inline LONG InterlockedOr(LONG volatile* target, LONG value) {
  return __atomic_fetch_or(target, value, INTERLOCKED_ORDER);
}
inline LONG InterlockedAnd(LONG volatile* target, LONG value) {
  return __atomic_fetch_and(target, value, INTERLOCKED_ORDER);
}
inline LONG InterlockedXor(LONG volatile* target, LONG value) {
  return __atomic_fetch_xor(target, value, INTERLOCKED_ORDER);
}

inline LONG64 InterlockedIncrement64(LONG64 volatile* target) {
  return __atomic_add_fetch(target, 1, INTERLOCKED_ORDER);
}
inline LONG64 InterlockedDecrement64(LONG64 volatile* target) {
  return __atomic_sub_fetch(target, 1, INTERLOCKED_ORDER);
}
inline LONG64 InterlockedExchange64(LONG64 volatile* target, LONG64 value) {
  return __atomic_exchange_n(target, value, INTERLOCKED_ORDER);
}
inline LONG64 InterlockedExchangeAdd64(LONG64 volatile* target, LONG64 value) {
  return __atomic_fetch_add(target, value, INTERLOCKED_ORDER);
}
inline LONG64 InterlockedAdd64(LONG64 volatile* target, LONG64 value) {
  return __atomic_add_fetch(target, value, INTERLOCKED_ORDER);
}
// Same contract as the 32-bit form: the answer is the prior 64-bit value, whether or not the swap
// happened.
inline LONG64 InterlockedCompareExchange64(LONG64 volatile* target, LONG64 exchange, LONG64 comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, INTERLOCKED_ORDER, INTERLOCKED_ORDER);
  return comparand;
}

inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
  return __atomic_exchange_n(target, value, INTERLOCKED_ORDER);
}
// Pointer form of the same compare-and-swap: the answer equals `comparand` only when the swap took
// place.
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, INTERLOCKED_ORDER, INTERLOCKED_ORDER);
  return comparand;
}

// A plain read or write that another processor sees whole and in order with the interlocked operations.
inline LONG ReadAcquire(LONG const volatile* source) { return __atomic_load_n(source, __ATOMIC_ACQUIRE); }
// Release store only, unlike the sequentially consistent interlocked operations; it pairs with
// ReadAcquire.
inline void WriteRelease(LONG volatile* target, LONG value) { __atomic_store_n(target, value, __ATOMIC_RELEASE); }
inline PVOID ReadPointerAcquire(PVOID const volatile* source) { return __atomic_load_n(source, __ATOMIC_ACQUIRE); }
inline void WritePointerRelease(PVOID volatile* target, PVOID value) {
  __atomic_store_n(target, value, __ATOMIC_RELEASE);
}

// Full sequentially consistent fence; KeMemoryBarrier maps kernel-mode callers onto it.
inline void MemoryBarrier() { __atomic_thread_fence(INTERLOCKED_ORDER); }
#define KeMemoryBarrier() MemoryBarrier()

#undef INTERLOCKED_ORDER
