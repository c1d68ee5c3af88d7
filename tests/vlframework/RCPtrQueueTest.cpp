// The notification ring: order kept through growth at the read index, the free slots left null, the
// empty-queue error.
#include "Utilities/Storage/RCPtrQueue.h"

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Item : virtual VL::LRefCountedObject {
  Item(int id, int* alive) : id(id), alive(alive) { ++*alive; }
  ~Item() override { --*alive; }
  int id;
  int* alive;
};

}  // namespace

VL_CLASS_NAME(Item);

namespace {

using Queue = VL::RCPtrQueue<Item, 256>;
using Ring = VL::RCPtrArray<Item, 256, 256>;

struct RCPtrQueueTest : ::testing::Test {
  void Enqueue(Queue& queue, int from, int to) {
    for (int id = from; id < to; ++id) queue.Enqueue(VL::ConstRCPtr<Item>(new Item(id, &alive)));
  }
  std::vector<int> Drain(Queue& queue) {
    std::vector<int> ids;
    VL::RCPtr<Item> out;
    while (queue.GetCount() > 0) ids.push_back(queue.Dequeue(out)->id);
    return ids;
  }
  static int NonNullSlots(Ring& ring) {
    int n = 0;
    for (int i = 0; i < ring.GetCount(); ++i) n += ring[static_cast<uint32_t>(i)] ? 1 : 0;
    return n;
  }
  static std::vector<int> Range(int from, int to) {
    std::vector<int> ids;
    for (int id = from; id < to; ++id) ids.push_back(id);
    return ids;
  }
  int alive = 0;
};

TEST_F(RCPtrQueueTest, EmptyQueueThrowsAndStaysUnchanged) {
  Queue queue;
  Ring& ring = queue;
  EXPECT_EQ(ring.GetCount(), 256);
  EXPECT_EQ(queue.GetCount(), 0);
  VL::RCPtr<Item> out(new Item(1, &alive));
  try {
    queue.Dequeue(out);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Runtime Error : VL::RCPtrQueue<class Item,256>::Dequeue : "
                 "vlframework\\utilities\\Storage/RCPtrQueue : Line 106");
  }
  EXPECT_FALSE(out);  // emptied before the test
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(queue.GetReadIndex(), 0u);
  EXPECT_EQ(ring.GetCount(), 256);
}

TEST_F(RCPtrQueueTest, FilledPast256KeepsOrderAndDrainsToNull) {
  Queue queue;
  Enqueue(queue, 0, 300);
  Ring& ring = queue;
  EXPECT_EQ(queue.GetCount(), 300);
  EXPECT_EQ(ring.GetCount(), 301);  // one slot stays free
  EXPECT_EQ(Drain(queue), Range(0, 300));
  EXPECT_EQ(NonNullSlots(ring), 0);
  EXPECT_EQ(alive, 0);
}

// read 100, write 99: full. The next element goes to slot 99 and a free slot is opened at 100, in
// front of the oldest element, which moves up to 101 with everything after it.
TEST_F(RCPtrQueueTest, FullRingGrowsAtTheReadIndex) {
  Queue queue;
  Enqueue(queue, 0, 200);
  VL::RCPtr<Item> out;
  for (int i = 0; i < 100; ++i) queue.Dequeue(out);
  Enqueue(queue, 200, 355);
  EXPECT_EQ(queue.GetReadIndex(), 100u);
  EXPECT_EQ(queue.GetWriteIndex(), 99u);
  Enqueue(queue, 355, 356);
  Ring& ring = queue;
  EXPECT_EQ(ring.GetCount(), 257);
  EXPECT_EQ(queue.GetReadIndex(), 101u);
  EXPECT_EQ(queue.GetWriteIndex(), 100u);
  EXPECT_EQ(ring[99]->id, 355);
  EXPECT_FALSE(ring[100]);
  EXPECT_EQ(ring[101]->id, 100);
  EXPECT_EQ(Drain(queue), Range(100, 356));
  EXPECT_EQ(NonNullSlots(ring), 0);
}

// The read index is 0 when the ring fills (write at the last slot): both indexes move up.
TEST_F(RCPtrQueueTest, FullRingWithReadAtZero) {
  Queue queue;
  Enqueue(queue, 0, 255);
  EXPECT_EQ(queue.GetWriteIndex(), 255u);
  Enqueue(queue, 255, 256);
  EXPECT_EQ(queue.GetReadIndex(), 1u);
  EXPECT_EQ(queue.GetWriteIndex(), 0u);
  EXPECT_EQ(Drain(queue), Range(0, 256));
}

TEST_F(RCPtrQueueTest, IndexesAdvanceModuloTheRingSize) {
  Queue queue;
  VL::RCPtr<Item> out;
  for (int i = 0; i < 600; ++i) {
    Enqueue(queue, i, i + 1);
    EXPECT_EQ(queue.Dequeue(out)->id, i);
  }
  EXPECT_EQ(queue.GetReadIndex(), 600u % 256);
  out = nullptr;
  Ring& ring = queue;
  EXPECT_EQ(NonNullSlots(ring), 0);
  EXPECT_EQ(alive, 0);
}

TEST_F(RCPtrQueueTest, RingWithoutSlotsStartsWithTwo) {
  Queue queue;
  Ring& ring = queue;
  ring.SetCount(0);
  EXPECT_EQ(queue.GetCount(), 0);
  Enqueue(queue, 0, 3);
  EXPECT_EQ(queue.GetCount(), 3);
  EXPECT_EQ(Drain(queue), Range(0, 3));
}

TEST_F(RCPtrQueueTest, DestructionReleasesQueuedElements) {
  {
    Queue queue;
    Enqueue(queue, 0, 10);
  }
  EXPECT_EQ(alive, 0);
}

}  // namespace
