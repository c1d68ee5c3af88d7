// What a queued notification costs: one post and its delivery through a queue, with the notification
// pool on and off, beside its physical references (an uncontended lock round trip, which a post and a
// delivery take a handful of, and the heap allocation that pooling saves); and what a burst that
// outgrows the 256-slot ring costs, beside the same burst into a ring that is grown already and a bare
// memmove of the slots that growth shifts (a full ring grows by one slot per post, moving the slots
// above the read index).
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "Notification/NotificationClient.h"
#include "Notification/NotificationQueue.h"
#include "ObjectBase/Holder.h"
#include "Utilities/CriticalSectionLock.h"

namespace {

constexpr char16_t kName[] = u"NID_PARAM_MODULE_STATE_CHANGE";

class Source : public VL::LNotificationDistributor {};

class Counter : public VL::LNotificationClient {
 public:
  int ReceiveNotification(const VL::ConstRCPtr<VL::LNotificationDistributor>&,
                          const VL::ConstRCPtr<VL::LNotification>&) override {
    ++count;
    return 0;
  }
  int64_t count = 0;
};

}  // namespace

VL_CLASS_NAME(Source);
VL_CLASS_NAME(Counter);

namespace {

// A queue delivering through a source with one registered client.
struct Bus {
  Bus() {
    queue->SetDistributor(source);
    counter->RegisterNotification(source, kName, 0);
  }
  ~Bus() {
    counter->UnregisterAll();
    queue->Shutdown();
  }
  VL::RCPtr<Source> source{new Source};
  VL::RCPtr<Counter> counter{new Counter};
  VL::RCPtr<VL::LNotificationQueue> queue = VL::LNotificationQueue::Create();
};

void BM_PostAndDeliver(benchmark::State& state) {
  VL::LNotification::EnablePool(state.range(0) != 0);
  {
    Bus bus;
    VL::ConstRCPtr<VL::LHolder<LONG>> value = VL::LHolder<LONG>::Create();
    for (auto _ : state) {
      bus.queue->PostByName(kName, value);
      bus.queue->ProcessNotifications(false);
    }
    if (bus.counter->count != static_cast<int64_t>(state.iterations())) state.SkipWithError("lost notifications");
  }
  VL::LNotification::EnablePool(false);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostAndDeliver)->ArgName("pooling")->Arg(0)->Arg(1);

void BM_Reference_CriticalSectionEnterLeave(benchmark::State& state) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  for (auto _ : state) {
    VL::CriticalSectionLock hold(&section);
    benchmark::ClobberMemory();
  }
  DeleteCriticalSection(&section);
}
BENCHMARK(BM_Reference_CriticalSectionEnterLeave);

void BM_Reference_MallocFree(benchmark::State& state) {
  for (auto _ : state) {
    void* block = std::malloc(64);
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
}
BENCHMARK(BM_Reference_MallocFree);

// Posts `range` notifications, then delivers them all; only that is timed (making a fresh queue is not).
void PostBurst(benchmark::State& state, bool grownAlready) {
  VL::LNotification::EnablePool(true);
  {
    std::vector<VL::ConstRCPtr<VL::LNotification>> made;
    for (int64_t i = 0; i < state.range(0); ++i) made.push_back(VL::LNotification::Create(kName, nullptr));
    Bus grown;
    for (const auto& notification : made) grown.queue->Post(notification);
    grown.queue->ProcessNotifications(false);
    for (auto _ : state) {
      Bus fresh;
      Bus& bus = grownAlready ? grown : fresh;
      auto start = std::chrono::steady_clock::now();
      for (const auto& notification : made) bus.queue->Post(notification);
      bus.queue->ProcessNotifications(false);
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  VL::LNotification::EnablePool(false);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PostBurst_FreshRing(benchmark::State& state) { PostBurst(state, false); }
BENCHMARK(BM_PostBurst_FreshRing)->Arg(255)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PostBurst_GrownRing(benchmark::State& state) { PostBurst(state, true); }
BENCHMARK(BM_PostBurst_GrownRing)->Arg(255)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// What a fresh ring's growth shifts in a burst of `range` posts: each post past the first 255 inserts
// one slot at the read index and moves the slots above it, which for a ring that is only filled stays
// 256 slots (the read index moves up with the inserted slot).
void BM_Reference_MemmoveOfGrowth(benchmark::State& state) {
  std::vector<void*> slots(512);
  for (auto _ : state) {
    for (int64_t post = 256; post <= state.range(0); ++post) {
      std::memmove(slots.data() + 1, slots.data(), 256 * sizeof(void*));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Reference_MemmoveOfGrowth)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
