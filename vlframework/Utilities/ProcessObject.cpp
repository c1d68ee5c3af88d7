#include "Utilities/ProcessObject.h"

#include <algorithm>
#include <atomic>

namespace VL {
namespace {

constexpr size_t kRowCount = static_cast<size_t>(ProcessObjectRow::kEnd);
// Two events per row, and room for rows built by their first use and then again (a program of several
// machines never does this, but a full journal only stops recording).
constexpr size_t kJournalSize = 4 * kRowCount;

// Constant-initialised, so the journal works from the first constructor to the last destructor.
constinit std::atomic<uint32_t> g_eventCount{0};
constinit std::atomic<uint32_t> g_events[kJournalSize] = {};
constinit std::atomic<bool> g_alive[kRowCount] = {};

}  // namespace

void NoteProcessObject(ProcessObjectRow row, bool built) {
  size_t index = static_cast<size_t>(row);
  if (index < kRowCount) g_alive[index].store(built, std::memory_order_release);
  uint32_t slot = g_eventCount.fetch_add(1, std::memory_order_acq_rel);
  if (slot < kJournalSize) g_events[slot].store(static_cast<uint32_t>(index) << 1 | (built ? 1 : 0), std::memory_order_release);
}

size_t GetProcessObjectEvents(ProcessObjectEvent* out, size_t capacity) {
  size_t count = std::min<size_t>(g_eventCount.load(std::memory_order_acquire), kJournalSize);
  for (size_t i = 0; i < count && i < capacity; ++i) {
    uint32_t event = g_events[i].load(std::memory_order_acquire);
    out[i] = ProcessObjectEvent{static_cast<ProcessObjectRow>(event >> 1), (event & 1) != 0};
  }
  return count;
}

bool IsProcessObjectAlive(ProcessObjectRow row) {
  size_t index = static_cast<size_t>(row);
  return index < kRowCount && g_alive[index].load(std::memory_order_acquire);
}

}  // namespace VL
