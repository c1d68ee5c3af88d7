#include <sim/MachineLevel.h>

#include <sim/Clock.h>
#include <sim/Fatal.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <mutex>

#include "MachineLevelThreads.h"

namespace sim {
namespace {

// The threads at a machine level. They run until the process ends (the clock thread, the kernel's DPC
// thread), so their handles stay valid and nothing is ever taken out.
//
// While raised they share one processor, as a DPC runs on the processor that took the interrupt: the host
// keeps a real-time thread on the processor it last ran on, so apart each hand-on from the clock to the DPC
// thread would wake a second, idle processor, which a virtual machine may take milliseconds to do.
class LevelThreads {
 public:
  static LevelThreads& Get() {
    // Never destroyed: the threads it holds outlive every static.
    static LevelThreads* threads = new LevelThreads;
    return *threads;
  }

  void Enter(MachineLevel level) {
    std::lock_guard lock(mutex_);
    if (count_ == kCapacity) Fatal("more than %d machine-level threads", kCapacity);
    if (count_ == 0) processor_ = sched_getcpu();
    Entry& entry = threads_[count_];
    entry.thread = pthread_self();
    entry.level = level;
    pthread_getaffinity_np(entry.thread, sizeof entry.ordinary, &entry.ordinary);
    ++count_;
    ApplyAll();
  }

  bool Place(pthread_t thread, cpu_set_t* previous) {
    std::lock_guard lock(mutex_);
    if (!raised_) return false;
    if (pthread_getaffinity_np(thread, sizeof *previous, previous) != 0) return false;
    cpu_set_t one = Only(processor_);
    return pthread_setaffinity_np(thread, sizeof one, &one) == 0;
  }

  void Refuse(bool refuse) {
    std::lock_guard lock(mutex_);
    refused_.store(refuse, std::memory_order_relaxed);
    ApplyAll();
  }

  bool Refused() const { return refused_.load(std::memory_order_relaxed); }

  void Update() {
    std::lock_guard lock(mutex_);
    ApplyAll();
  }

 private:
  struct Entry {
    pthread_t thread;
    MachineLevel level;
    cpu_set_t ordinary;  // the processors it may run on as an ordinary thread
  };
  static constexpr int kCapacity = 4;

  LevelThreads() = default;

  static cpu_set_t Only(int processor) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    return one;
  }

  void ApplyAll() {
    bool raised = processor_ >= 0;
    for (int i = 0; i < count_; ++i) raised = Apply(threads_[i]) && raised;
    raised_ = raised;
  }

  // Answers whether the thread runs raised on the shared processor. A host that refuses the raise leaves
  // the thread an ordinary one.
  bool Apply(const Entry& entry) {
    sched_param parameters{};
    if (!IsManualClock() && !Refused()) {
      parameters.sched_priority = static_cast<int>(entry.level);
      if (pthread_setschedparam(entry.thread, SCHED_FIFO, &parameters) != 0) return false;
      cpu_set_t one = Only(processor_);
      return processor_ >= 0 && pthread_setaffinity_np(entry.thread, sizeof one, &one) == 0;
    }
    pthread_setschedparam(entry.thread, SCHED_OTHER, &parameters);
    pthread_setaffinity_np(entry.thread, sizeof entry.ordinary, &entry.ordinary);
    return false;
  }

  std::mutex mutex_;
  Entry threads_[kCapacity] = {};
  int count_ = 0;
  int processor_ = -1;  // the one the raised threads share: where the first of them started
  bool raised_ = false;  // every machine-level thread, on that processor
  std::atomic<bool> refused_{false};
};

}  // namespace

void EnterMachineLevel(MachineLevel level) { LevelThreads::Get().Enter(level); }

bool PlaceOnMachineProcessor(pthread_t thread, cpu_set_t* previous) {
  return LevelThreads::Get().Place(thread, previous);
}

bool KeepToOneProcessor() {
  int processor = sched_getcpu();
  if (processor < 0) return false;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(processor, &one);
  return pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
}

void RefuseRealTimeScheduling(bool refuse) { LevelThreads::Get().Refuse(refuse); }

bool RealTimeSchedulingRefused() { return LevelThreads::Get().Refused(); }

namespace machinelevel {

void ClockModeChanged() { LevelThreads::Get().Update(); }

}  // namespace machinelevel
}  // namespace sim
