// A producer and a consumer on one ring under the shared critical section: every element arrives once,
// in order, and the ring grows while the consumer takes.
#include <thread>

#include <gtest/gtest.h>

#include "Utilities/Storage/RCPtrQueue.h"

namespace {

struct Payload : virtual VL::LRefCountedObject {
  explicit Payload(int id) : id(id) {}
  int id;
};

}  // namespace

VL_CLASS_NAME(Payload);

namespace {

TEST(RCPtrQueueThreads, ProducerAndConsumerKeepOrder) {
  CRITICAL_SECTION lock;
  InitializeCriticalSection(&lock);
  constexpr int kCount = 20000;
  {
    VL::RCPtrQueue<Payload, 256> queue(&lock);
    std::thread producer([&queue] {
      for (int id = 0; id < kCount; ++id) queue.Enqueue(VL::ConstRCPtr<Payload>(new Payload(id)));
    });
    int next = 0;
    VL::RCPtr<Payload> out;
    while (next < kCount) {
      if (queue.GetCount() == 0) {
        std::this_thread::yield();
        continue;
      }
      int id = queue.Dequeue(out)->id;
      if (id != next) {
        ADD_FAILURE() << "got " << id << " where " << next << " was due";
        break;
      }
      ++next;
    }
    producer.join();
    EXPECT_EQ(next, kCount);
    EXPECT_EQ(queue.GetCount(), 0);
  }
  DeleteCriticalSection(&lock);
}

}  // namespace
