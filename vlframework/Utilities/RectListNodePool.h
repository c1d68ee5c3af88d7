// The one pool of rectangle-list nodes of the process. Painting makes and drops regions all the time, so
// their nodes come from a fixed block of 512 recycled through a first-in, first-out ring of free slot
// indices; only past 512 nodes in use does a node come from the heap, and it goes back to the heap.
//
// The block is static storage, ready before the first constructor runs and never freed: a region that a
// static object still holds when the process ends (a root window's, a renderer context's) can free its
// nodes whatever the order of the static destructors.
//
// Threads: the UI thread only; nothing is locked.
#pragma once

#include <cstdint>

#include <winnt.h>

namespace VL {

struct RectListNode {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
  RectListNode* next;
};

class RectListNodePool {
 public:
  static constexpr uint32_t kCapacity = 512;

  struct Statistics {
    uint32_t inUse;    // nodes handed out and not released, pool and heap
    uint32_t highest;  // the most nodes in use at any one time
    uint32_t free;     // free slots in the ring
  };

  // A cleared node (all edges 0, no next): a free slot, else a heap node.
  static RectListNode* Allocate();
  // A pool slot goes back to the ring, a heap node to the heap.
  static void Release(RectListNode* node);
  static Statistics GetStatistics();
  // True for a node that is one of the pool's slots.
  static bool IsPoolNode(const RectListNode* node);
};

}  // namespace VL
