// kernel32's global memory blocks, kept in a table so that a stale or foreign handle is refused rather than
// followed.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "LastError.h"

namespace {

// One allocation: its malloc'd address, the size the caller asked for, and the current lock count.
struct Block {
  void* data;
  SIZE_T size;
  int locks;
};

std::mutex g_lock;
// The map is created once and never destroyed, so it stays usable for the whole process.
std::unordered_map<HGLOBAL, Block>& Blocks() {
  static auto* blocks = new std::unordered_map<HGLOBAL, Block>;
  return *blocks;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  // A block of 0 bytes still gets an address of its own.
  void* data = (flags & GMEM_ZEROINIT) != 0 ? std::calloc(bytes > 0 ? bytes : 1, 1) : std::malloc(bytes > 0 ? bytes : 1);
  if (data == nullptr) return sim::FailWith(ERROR_NOT_ENOUGH_MEMORY, HGLOBAL(nullptr));
  std::lock_guard<std::mutex> guard(g_lock);
  // The handle is the data address itself, so GlobalLock returns the same value it was given.
  HGLOBAL handle = data;
  Blocks()[handle] = Block{data, bytes, 0};
  return handle;
}

LPVOID GlobalLock(HGLOBAL handle) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Blocks().find(handle);
  if (it == Blocks().end()) return sim::FailWith(ERROR_INVALID_HANDLE, LPVOID(nullptr));
  ++it->second.locks;
  return it->second.data;
}

BOOL GlobalUnlock(HGLOBAL handle) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Blocks().find(handle);
  if (it == Blocks().end()) return sim::FailWith(ERROR_INVALID_HANDLE, FALSE);
  // The count never goes below 0, so extra unlocks cannot push it negative.
  if (it->second.locks > 0) --it->second.locks;
  // When the count reaches 0, the result is FALSE with ERROR_SUCCESS as the last error, which
  // tells it apart from a bad handle.
  if (it->second.locks == 0) return sim::FailWith(ERROR_SUCCESS, FALSE);
  return TRUE;
}

SIZE_T GlobalSize(HGLOBAL handle) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Blocks().find(handle);
  return it == Blocks().end() ? sim::FailWith(ERROR_INVALID_HANDLE, SIZE_T(0)) : it->second.size;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Blocks().find(handle);
  // Failure returns the handle itself and success returns null; the block is freed whatever its
  // lock count.
  if (it == Blocks().end()) return sim::FailWith(ERROR_INVALID_HANDLE, handle);
  std::free(it->second.data);
  Blocks().erase(it);
  return nullptr;
}
