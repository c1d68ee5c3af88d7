/*
 * Gives every new or copied record a handle from one process-wide atomic counter.
 */
#include "Renderer/CachedRecord.h"

#include <atomic>

namespace VL {
namespace {

constinit std::atomic<uint32_t> g_lastHandle{0};

// Masked to stay non-negative; the 2^31st handle wraps to 0.
int NextHandle() { return static_cast<int>((g_lastHandle.fetch_add(1, std::memory_order_relaxed) + 1) & 0x7FFFFFFF); }

}  // namespace

CachedRecord::CachedRecord() : handle_(NextHandle()) {}

CachedRecord::CachedRecord(const CachedRecord& other) : handle_(NextHandle()), dirty_(other.dirty_) {}

}  // namespace VL
