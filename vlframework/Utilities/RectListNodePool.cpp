#include "Utilities/RectListNodePool.h"

namespace VL {
namespace {

struct Slot {
  RectListNode node;
  uint32_t ringEntry;  // the ring's entries live beside the slots: one block for both
};

struct Pool {
  Slot slots[RectListNodePool::kCapacity];
  uint32_t read;
  uint32_t freeCount;
  uint32_t inUse;
  uint32_t highest;
};

constexpr Pool MakePool() {
  Pool pool{};
  for (uint32_t i = 0; i < RectListNodePool::kCapacity; ++i) pool.slots[i].ringEntry = i;
  pool.freeCount = RectListNodePool::kCapacity;
  return pool;
}

// Constant-initialised: usable from the first static constructor to the last static destructor.
constinit Pool g_pool = MakePool();

}  // namespace

RectListNode* RectListNodePool::Allocate() {
  if (++g_pool.inUse > g_pool.highest) g_pool.highest = g_pool.inUse;
  RectListNode* node;
  if (g_pool.freeCount != 0) {
    uint32_t index = g_pool.slots[g_pool.read].ringEntry;
    g_pool.read = (g_pool.read + 1) % kCapacity;
    --g_pool.freeCount;
    node = &g_pool.slots[index].node;
  } else {
    node = new RectListNode;
  }
  *node = RectListNode{0, 0, 0, 0, nullptr};
  return node;
}

void RectListNodePool::Release(RectListNode* node) {
  if (IsPoolNode(node) && g_pool.freeCount < kCapacity) {
    uint32_t index = static_cast<uint32_t>(reinterpret_cast<Slot*>(node) - g_pool.slots);
    g_pool.slots[(g_pool.read + g_pool.freeCount) % kCapacity].ringEntry = index;
    ++g_pool.freeCount;
  } else {
    delete node;
  }
  --g_pool.inUse;
}

RectListNodePool::Statistics RectListNodePool::GetStatistics() {
  return Statistics{g_pool.inUse, g_pool.highest, g_pool.freeCount};
}

bool RectListNodePool::IsPoolNode(const RectListNode* node) {
  // Compared as integers: relational comparison of pointers into different objects is unspecified.
  auto address = reinterpret_cast<uintptr_t>(node);
  auto first = reinterpret_cast<uintptr_t>(&g_pool.slots[0]);
  auto end = reinterpret_cast<uintptr_t>(&g_pool.slots[kCapacity]);
  return address >= first && address < end;
}

}  // namespace VL
