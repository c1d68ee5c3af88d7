#include <km/Time.h>
#include <km/Timer.h>
#include <km/Verifier.h>
#include <sim/TimerResolution.h>

#include <mutex>

#include "TimeBase.h"

namespace kernel {
namespace {

// The clock interrupt at or after `due`.
sim::Ticks OnClockInterrupt(sim::Ticks due) {
  sim::Ticks resolution = sim::CurrentTimerResolution();
  if (due >= sim::kNever - resolution) return sim::kNever;
  return (due + resolution - 1) / resolution * resolution;
}

// Set and cancel wait for a running expiry (sim::Cancel) and then own the timer's fields; this serialises
// them against each other. The expiry never takes it.
std::mutex armingMutex;

// On the machine's clock: signals the timer, queues its DPC and re-arms a periodic timer.
void Expire(void* context) {
  auto* timer = static_cast<PKTIMER>(context);
  sim::SetEvent(&timer->Header);
  if (timer->Dpc) {
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    KeInsertQueueDpc(timer->Dpc, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(now.LowPart)),
                     reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(now.HighPart)));
  }
  if (timer->Period > 0) {
    sim::Ticks period = static_cast<sim::Ticks>(timer->Period) * sim::kTicksPerMillisecond;
    sim::Ticks next = static_cast<sim::Ticks>(timer->DueTime) + period;
    // A period shorter than the resolution: expiries that fell between two clock interrupts merge into one.
    sim::Ticks now = sim::Now();
    if (next <= now) next += ((now - next) / period + 1) * period;
    timer->DueTime = static_cast<ULONGLONG>(next);
    sim::Schedule(&timer->Expiry, OnClockInterrupt(next));
  }
}

// Takes a queued timer off the clock, after any expiry of it that is running, together with the DPC call an
// earlier expiry queued and that has not started (a periodic timer stays queued after it expires): a timer
// that was still queued neither signals nor calls its DPC after this. A DPC already running goes on, and a
// timer that was no longer queued keeps the DPC its last expiry queued. The caller holds armingMutex.
bool Dequeue(PKTIMER timer) {
  if (!sim::Cancel(&timer->Expiry)) return false;
  if (timer->Dpc) KeRemoveQueueDpc(timer->Dpc);
  return true;
}

BOOLEAN Arm(const char* call, PKTIMER timer, LARGE_INTEGER dueTime, LONG period, PKDPC dpc) {
  VerifyIrqlAtMost(call, DISPATCH_LEVEL);
  if (period < 0) {
    VerifierFailure(call, "called with a negative period (%d ms)", period);
    period = 0;
  }
  std::lock_guard lock(armingMutex);
  bool wasArmed = Dequeue(timer);
  sim::ResetEvent(&timer->Header);
  sim::Ticks due = MachineTimeOf(dueTime.QuadPart);
  timer->DueTime = static_cast<ULONGLONG>(due);
  timer->Period = period;
  timer->Dpc = dpc;
  sim::Schedule(&timer->Expiry, OnClockInterrupt(due));
  return wasArmed;
}

}  // namespace
}  // namespace kernel

using namespace kernel;

VOID KeInitializeTimer(PKTIMER Timer) { KeInitializeTimerEx(Timer, NotificationTimer); }

VOID KeInitializeTimerEx(PKTIMER Timer, TIMER_TYPE Type) {
  sim::InitializeEvent(&Timer->Header,
                       Type == NotificationTimer ? sim::DispatcherType::NotificationEvent
                                                 : sim::DispatcherType::SynchronizationEvent,
                       false);
  sim::InitializeScheduledEvent(&Timer->Expiry, &Expire, Timer);
  Timer->DueTime = 0;
  Timer->Period = 0;
  Timer->Dpc = nullptr;
}

BOOLEAN KeSetTimer(PKTIMER Timer, LARGE_INTEGER DueTime, PKDPC Dpc) {
  return Arm("KeSetTimer", Timer, DueTime, 0, Dpc);
}

BOOLEAN KeSetTimerEx(PKTIMER Timer, LARGE_INTEGER DueTime, LONG Period, PKDPC Dpc) {
  return Arm("KeSetTimerEx", Timer, DueTime, Period, Dpc);
}

BOOLEAN KeCancelTimer(PKTIMER Timer) {
  VerifyIrqlAtMost("KeCancelTimer", DISPATCH_LEVEL);
  std::lock_guard lock(armingMutex);
  return Dequeue(Timer);
}

BOOLEAN KeReadStateTimer(PKTIMER Timer) { return sim::ReadState(&Timer->Header) != 0; }

ULONG ExSetTimerResolution(ULONG DesiredTime, BOOLEAN SetResolution) {
  VerifyIrqlAtMost("ExSetTimerResolution", APC_LEVEL);
  return SetResolution ? sim::RequestTimerResolution(DesiredTime) : sim::ReleaseTimerResolution(DesiredTime);
}
