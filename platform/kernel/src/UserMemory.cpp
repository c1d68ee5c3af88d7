#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "IoInternal.h"

namespace kernel {
namespace {

// Reads /proc/self/maps line by line into a fixed buffer: the check may run where allocating is unwelcome.
class MapsReader {
 public:
  MapsReader() : fd_(open("/proc/self/maps", O_RDONLY | O_CLOEXEC)) {}
  ~MapsReader() {
    if (fd_ >= 0) close(fd_);
  }
  MapsReader(const MapsReader&) = delete;
  MapsReader& operator=(const MapsReader&) = delete;

  bool Ok() const { return fd_ >= 0; }

  // The next mapping: [start, end) with its permission letters ("rw-p").
  bool Next(uintptr_t& start, uintptr_t& end, char permissions[4]) {
    const char* line = NextLine();
    if (line == nullptr) return false;
    char* cursor;
    start = std::strtoull(line, &cursor, 16);
    if (*cursor != '-') return false;
    end = std::strtoull(cursor + 1, &cursor, 16);
    if (*cursor != ' ') return false;
    for (int i = 0; i < 4; ++i) permissions[i] = cursor[1 + i];
    return true;
  }

 private:
  const char* NextLine() {
    for (;;) {
      for (size_t i = begin_; i < filled_; ++i) {
        if (buffer_[i] == '\n') {
          buffer_[i] = '\0';
          const char* line = buffer_ + begin_;
          begin_ = i + 1;
          return line;
        }
      }
      // Keep the partial line, then read more behind it.
      size_t rest = filled_ - begin_;
      for (size_t i = 0; i < rest; ++i) buffer_[i] = buffer_[begin_ + i];
      begin_ = 0;
      filled_ = rest;
      if (filled_ == sizeof buffer_ - 1) return nullptr;  // a line longer than the buffer: give up
      ssize_t got = read(fd_, buffer_ + filled_, sizeof buffer_ - 1 - filled_);
      if (got <= 0) return nullptr;
      filled_ += static_cast<size_t>(got);
    }
  }

  int fd_;
  char buffer_[8192];
  size_t begin_ = 0;
  size_t filled_ = 0;
};

#ifndef MADV_POPULATE_READ
constexpr int MADV_POPULATE_READ = 22;
constexpr int MADV_POPULATE_WRITE = 23;
#endif

// Every user request's buffers are checked, so the common answer must be cheap: the system faults the
// pages in for the access asked (without touching them) and fails when the access would fault. A failure
// is confirmed against the mappings, which stay the authority where the call is not available.
bool PagesAllowAccess(uintptr_t from, uintptr_t to, bool write) {
  auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t first = from & ~(page - 1);
  return madvise(reinterpret_cast<void*>(first), to - first, write ? MADV_POPULATE_WRITE : MADV_POPULATE_READ) == 0;
}

// The calling thread's stack, found once per thread: [low, high).
struct StackBounds {
  uintptr_t low = 0;
  uintptr_t high = 0;
};

StackBounds FindStack() {
  StackBounds bounds;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return bounds;
  void* low = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
    bounds.low = reinterpret_cast<uintptr_t>(low);
    bounds.high = bounds.low + size;
  }
  pthread_attr_destroy(&attributes);
  return bounds;
}

// Most requests pass records on the caller's own stack. Everything between this frame and the top of the
// stack is live and writable, so such a range needs no system call.
bool OnLiveStack(uintptr_t from, uintptr_t to) {
  static thread_local const StackBounds stack = FindStack();
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return stack.low <= here && here <= from && to <= stack.high;
}

}  // namespace

bool IsAccessibleMemory(const volatile void* start, SIZE_T length, bool write) {
  if (length == 0) return true;
  auto from = reinterpret_cast<uintptr_t>(start);
  uintptr_t to = from + length;
  if (to < from) return false;
  if (OnLiveStack(from, to) || PagesAllowAccess(from, to, write)) return true;
  MapsReader maps;
  if (!maps.Ok()) return false;
  // Mappings come in address order: walk them until the whole range is covered by contiguous ones that
  // allow the access.
  uintptr_t covered = from;
  uintptr_t begin, end;
  char permissions[4];
  while (covered < to && maps.Next(begin, end, permissions)) {
    if (end <= covered) continue;
    if (begin > covered) return false;
    if (permissions[0] != 'r' || (write && permissions[1] != 'w')) return false;
    covered = end;
  }
  return covered >= to;
}

}  // namespace kernel
