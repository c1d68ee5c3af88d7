// The release decision of the object base under threads: whether a release leaves only internal references
// must be judged on the reference count and the internal count as they stood together, and the release must
// count itself off those very counts.
#include "ObjectBase/RefCountedObject.h"

#include <winerror.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using VL::LRefCountedObject;

std::atomic<int> hooks{0};
std::atomic<int> destroyed{0};

// Held by a cache of its own (one internal reference), which lets go when the hook runs.
class Cached : public virtual LRefCountedObject {
 public:
  Cached() {
    AddRef();
    AdjustInternalRefCount(1);
  }
  ~Cached() override { destroyed.fetch_add(1, std::memory_order_relaxed); }
  HRESULT ReleaseInternalReferences() override {
    hooks.fetch_add(1, std::memory_order_relaxed);
    AdjustInternalRefCount(-1);
    Release();
    return LRefCountedObject::ReleaseInternalReferences();
  }
};

}  // namespace

VL_CLASS_NAME(Cached);

namespace {

// Two outside holders release at the same moment; whichever comes second holds the last outside reference,
// so exactly one of them must run the hook, and the object ends. Two releases that both judged the counts
// before either counted itself off would both skip the hook, and the object would stay for ever with only
// its cache's reference.
TEST(RefCountedObjectThreads, OfTwoSimultaneousLastOutsideReleasesOneFreesTheObject) {
  constexpr int kRounds = 10000;
  hooks = 0;
  destroyed = 0;
  std::vector<Cached*> objects(kRounds);
  for (Cached*& object : objects) {
    object = new Cached;
    object->AddRef();
    object->AddRef();
  }
  // Each round starts both releases together: each thread announces the round and waits for the other.
  std::atomic<int> roundOf[2] = {-1, -1};
  auto releaser = [&](int self) {
    for (int round = 0; round < kRounds; ++round) {
      roundOf[self].store(round, std::memory_order_release);
      while (roundOf[1 - self].load(std::memory_order_acquire) < round) {
      }
      objects[round]->Release();
    }
  };
  std::thread first(releaser, 0);
  std::thread second(releaser, 1);
  first.join();
  second.join();
  EXPECT_EQ(destroyed.load(), kRounds) << "objects left with only their cache's reference";
  EXPECT_EQ(hooks.load(), kRounds);
}

}  // namespace
