// A pin: one connection of a client to a pin type of a filter, with its format, its state, its frame
// queue and the processing that serves it.
//
// Processing. A pass calls the driver's Process once (only while a frame waits at the leading edge, unless
// the pin does not need frames). Passes never overlap and never run during a state change or a reset:
// attempts that come meanwhile are remembered and served after. A pass answering STATUS_PENDING makes new
// frames wait for an explicit KsPinAttemptProcessing.
#pragma once

#include <wdm.h>

#include <ks.h>

#include "ControlMutex.h"
#include "FrameQueue.h"
#include "KsObject.h"

namespace ks {

class Filter;

class Pin : public KsObject {
 public:
  // IRP_MJ_CREATE relative to a filter: the file name is KSSTRING_Pin, "\", then the KSPIN_CONNECT and its
  // KSDATAFORMAT.
  static NTSTATUS Open(Filter* filter, PIRP irp);
  // IRP_MJ_CLOSE: stops the pin one state at a time, runs the driver's Close and frees the pin.
  void Close(PIRP irp);
  // The last handle went: the pin stops, so every frame still queued comes back.
  void Cleanup() override;
  NTSTATUS DeviceControl(PIRP irp) override;

  PKSPIN Public() { return &pub_; }
  Filter* ParentFilter() const;
  FrameQueue& Queue() { return queue_; }

  // KSPROPERTY_CONNECTION_STATE: one step at a time towards `target`; stops at the first refusal.
  NTSTATUS ChangeState(KSSTATE target);
  // KSPROPERTY_CONNECTION_DATAFORMAT.
  NTSTATUS ChangeFormat(const KSDATAFORMAT* format, ULONG length);
  // KsPinAttemptProcessing (`arrival`: new frames rather than a driver's request).
  void AttemptProcessing(bool asynchronous, bool arrival = false);
  NTSTATUS ReferenceClock(PIKSREFERENCECLOCK* clock);

  const KSAUTOMATION_TABLE* AutomationTable() const override { return descriptor_->AutomationTable; }
  const KSAUTOMATION_TABLE* BuiltinTable() const override;

  // Through PoolNew/PoolDelete only (the static creation functions).
  Pin(Filter* filter, ULONG pinId, const KSPIN_DESCRIPTOR_EX* descriptor, const KSPIN_CONNECT& connect,
      PKSDATAFORMAT format);
  ~Pin() override;

 private:
  static void Destroy(Pin* pin);

  ULONG Flags() const { return descriptor_->Flags; }
  const KSPIN_DISPATCH* Dispatch() const { return descriptor_->Dispatch; }
  NTSTATUS Step(KSSTATE to);
  NTSTATUS Submit(PIRP irp);
  NTSTATUS Reset(PIRP irp);

  // Gate; the gate lock is held where the name says Locked.
  bool ProcessingAllowedLocked() const;
  void UpdateIdleLocked();
  void Suspend();
  void Resume(bool attempt);
  void RunPasses();
  void RunQueued();
  static KDEFERRED_ROUTINE ProcessDpc;
  static IO_WORKITEM_ROUTINE ProcessWorkItem;

  KSPIN pub_;
  const KSPIN_DESCRIPTOR_EX* descriptor_;
  FrameQueue queue_;

  KSPIN_LOCK gateLock_;
  bool running_ = false;
  bool again_ = false;
  bool holdArrivals_ = false;
  bool suspended_ = false;
  bool attemptWhileSuspended_ = false;
  bool queued_ = false;
  bool closing_ = false;
  KEVENT idle_;  // set while no pass runs and none is queued
  KDPC dpc_;
  PIO_WORKITEM workItem_ = nullptr;
};

}  // namespace ks
