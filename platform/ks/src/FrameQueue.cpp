/*
 * Implements a pin's frame queue. Requests' frames are listed in arrival order, the leading edge
 * and cloned stream pointers walk them, and a frame retires once passed and unclaimed. Members
 * that change the lists take the spin lock through QueueLock. Requests finishing meanwhile go into
 * a Completions object declared before the lock, so destruction order releases the lock first and
 * completes the IRPs afterwards. Frame data is locked into MDLs before a request is queued and
 * unlocked when the request is completed or freed.
 */
#include "FrameQueue.h"

#include <km/Verifier.h>

#include <cstring>

#include "PoolTags.h"

namespace ks {

class FrameQueue::Completions {
 public:
  Completions() = default;
  Completions(const Completions&) = delete;
  Completions& operator=(const Completions&) = delete;
  // Runs as the enclosing method returns, after a QueueLock declared later has been destroyed, so
  // IRPs complete without the spin lock held.
  ~Completions() {
    while (StreamRequest* request = first_) {
      first_ = request->nextCompleted;
      CompleteStreamRequest(request);
    }
  }
  // Keeps arrival order.
  void Add(StreamRequest* request) {
    // last_ addresses the next link to fill, starting at first_: after adding A then B, first_ is
    // A, A's nextCompleted is B, and last_ points at B's nextCompleted.
    request->nextCompleted = nullptr;
    *last_ = request;
    last_ = &request->nextCompleted;
  }

 private:
  StreamRequest* first_ = nullptr;
  StreamRequest** last_ = &first_;
};

namespace {

class QueueLock {
 public:
  // Raises to DISPATCH_LEVEL; the destructor restores the saved IRQL, so every return path
  // releases the lock.
  explicit QueueLock(PKSPIN_LOCK lock) : lock_(lock) { KeAcquireSpinLock(lock_, &irql_); }
  ~QueueLock() { KeReleaseSpinLock(lock_, irql_); }
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;

 private:
  PKSPIN_LOCK lock_;
  KIRQL irql_;
};

void UnlockFrameData(StreamRequest* request) {
  for (ULONG i = 0; i < request->frameCount; ++i) {
    Frame& frame = request->frames[i];
    // Frames never locked, being empty or past a failure, have no MDL. Clearing mdl and data makes
    // a repeat call a no-op, as when FreeStreamRequest follows a failed LockFrameData.
    if (!frame.mdl) continue;
    MmUnlockPages(frame.mdl);
    IoFreeMdl(frame.mdl);
    frame.mdl = nullptr;
    frame.data = nullptr;
  }
}

NTSTATUS LockOneFrame(Frame& frame, KPROCESSOR_MODE mode, LOCK_OPERATION operation) {
  PKSSTREAM_HEADER header = frame.header;
  if (header->FrameExtent == 0) return STATUS_SUCCESS;
  PMDL mdl = IoAllocateMdl(header->Data, header->FrameExtent, FALSE, FALSE, nullptr);
  if (!mdl) return STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS status = STATUS_SUCCESS;
  // MmProbeAndLockPages raises an exception for an inaccessible range instead of returning a
  // status, so the exception code becomes the result.
  SEH_TRY { MmProbeAndLockPages(mdl, mode, operation); }
  SEH_EXCEPT(EXCEPTION_EXECUTE_HANDLER) { status = GetExceptionCode(); }
  if (!NT_SUCCESS(status)) {
    IoFreeMdl(mdl);
    return status;
  }
  // Stored before mapping, so if mapping fails, UnlockFrameData in the caller still unlocks and
  // frees this MDL.
  frame.mdl = mdl;
  frame.data = static_cast<PUCHAR>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority | MdlMappingNoExecute));
  return frame.data ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

}  // namespace

NTSTATUS LockFrameData(StreamRequest* request, KPROCESSOR_MODE mode, LOCK_OPERATION operation) {
  for (ULONG i = 0; i < request->frameCount; ++i) {
    NTSTATUS status = LockOneFrame(request->frames[i], mode, operation);
    if (!NT_SUCCESS(status)) {
      // Unlocks the frames already locked, and this one if it got as far as an MDL.
      UnlockFrameData(request);
      return status;
    }
  }
  return STATUS_SUCCESS;
}

void CompleteStreamRequest(StreamRequest* request) {
  PIRP irp = request->irp;
  // Copied out first because the request holding these values is freed before the IRP completes.
  irp->IoStatus.Status = request->status;
  irp->IoStatus.Information = request->information;
  FreeStreamRequest(request);
  IoCompleteRequest(irp, IO_NO_INCREMENT);
}

void FreeStreamRequest(StreamRequest* request) {
  UnlockFrameData(request);
  ExFreePoolWithTag(request, kTagStreamRequest);
}

FrameQueue::FrameQueue(PKSPIN pin) : pin_(pin) {
  KeInitializeSpinLock(&lock_);
  InitializeListHead(&frames_);
  InitializeListHead(&clones_);
  // The embedded leading edge points at no frame until Add queues one; accepting_ stays false
  // until SetAccepting.
  std::memset(&leadingEdge_, 0, sizeof(leadingEdge_));
  leadingEdge_.queue = this;
  leadingEdge_.leadingEdge = true;
  PointAt(&leadingEdge_, nullptr);
}

FrameQueue::~FrameQueue() {
  if (!IsListEmpty(&frames_) || !IsListEmpty(&clones_)) {
    kernel::VerifierFailure("KsPin", "pin %p destroyed with frames or clones still queued", static_cast<void*>(pin_));
  }
}

void FrameQueue::PointAt(StreamPointer* pointer, Frame* frame) {
  KSSTREAM_POINTER& pub = pointer->pub;
  pointer->frame = frame;
  pub.Pin = pin_;
  pub.OffsetIn = {};
  pub.OffsetOut = {};
  pub.StreamHeader = frame ? frame->header : nullptr;
  // An input pin reads DataUsed bytes already there; an output pin fills FrameExtent bytes of
  // room. An input frame with DataUsed 100 and FrameExtent 4096 gets Count and Remaining 100 in
  // OffsetIn, while OffsetOut stays zero.
  bool input = pin_->DataFlow == KSPIN_DATAFLOW_IN;
  pub.Offset = input ? &pub.OffsetIn : &pub.OffsetOut;
  if (!frame) return;
  PKSSTREAM_HEADER header = frame->header;
  ULONG bytes = input ? header->DataUsed : header->FrameExtent;
  *pub.Offset = {frame->data, bytes, bytes};
}

Frame* FrameQueue::NextFrame(Frame* frame) {
  PLIST_ENTRY next = frame->link.Flink;
  // frames_ is the list head, not a frame, so reaching it means there is no next frame.
  return next == &frames_ ? nullptr : CONTAINING_RECORD(next, Frame, link);
}

bool FrameQueue::Add(StreamRequest* request) {
  QueueLock lock(&lock_);
  if (!accepting_) return false;
  for (ULONG i = 0; i < request->frameCount; ++i) {
    Frame* frame = &request->frames[i];
    InsertTailList(&frames_, &frame->link);
    // Only a leading edge waiting past the end moves; one on an earlier frame reaches these by
    // advancing.
    if (!leadingEdge_.frame) PointAt(&leadingEdge_, frame);
  }
  return true;
}

void FrameQueue::SetAccepting(bool accepting) {
  QueueLock lock(&lock_);
  accepting_ = accepting;
}

bool FrameQueue::HasLeadingFrame() {
  QueueLock lock(&lock_);
  return leadingEdge_.frame != nullptr;
}

PKSSTREAM_POINTER FrameQueue::LeadingEdge(KSSTREAM_POINTER_STATE state) {
  QueueLock lock(&lock_);
  Frame* frame = leadingEdge_.frame;
  if (!frame) return nullptr;
  if (state == KSSTREAM_POINTER_STATE_LOCKED) {
    // A cancelled frame can still be seen unlocked, but not locked.
    if (frame->cancelled) return nullptr;
    leadingEdge_.locked = true;
  }
  return &leadingEdge_.pub;
}

void FrameQueue::UnlockLeadingEdge() {
  QueueLock lock(&lock_);
  leadingEdge_.locked = false;
}

void FrameQueue::FinishIfDone(Frame* frame, Completions& done) {
  // Retires only once passed and unheld by clones. The request keeps the first failure among its
  // frames in retirement order and is queued for completion when framesLeft reaches zero.
  if (!frame->passed || frame->clones > 0) return;
  RemoveEntryList(&frame->link);
  StreamRequest* request = frame->request;
  if (!NT_SUCCESS(frame->status) && NT_SUCCESS(request->status)) request->status = frame->status;
  if (--request->framesLeft == 0) done.Add(request);
}

void FrameQueue::ReleaseFrame(Frame* frame, Completions& done) {
  --frame->clones;
  FinishIfDone(frame, done);
}

void FrameQueue::MoveToNextFrame(StreamPointer* pointer, Completions& done) {
  Frame* frame = pointer->frame;
  // Found before FinishIfDone may unlist the current frame, whose links then no longer lead
  // onward.
  Frame* next = NextFrame(frame);
  if (pointer->leadingEdge) {
    frame->passed = true;
    PointAt(pointer, next);
    FinishIfDone(frame, done);
  } else {
    // The clone claims the next frame before releasing the current one.
    if (next) ++next->clones;
    PointAt(pointer, next);
    ReleaseFrame(frame, done);
  }
  if (!next) pointer->locked = false;
}

NTSTATUS FrameQueue::Clone(StreamPointer* source, PFNKSSTREAMPOINTER cancelCallback, ULONG contextSize,
                           PKSSTREAM_POINTER* clone) {
  *clone = nullptr;
  // The record and the driver's context share one allocation made before the lock is taken; the
  // context starts right after the record.
  SIZE_T bytes = sizeof(StreamPointer) + contextSize;
  auto* copy = static_cast<StreamPointer*>(ExAllocatePoolWithTag(NonPagedPoolNx, bytes, kTagStreamPointer));
  if (!copy) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(copy, 0, bytes);
  QueueLock lock(&lock_);
  if (!source->frame) {
    ExFreePoolWithTag(copy, kTagStreamPointer);
    return STATUS_DEVICE_NOT_READY;
  }
  copy->pub = source->pub;
  // Re-aimed at the copy's own offsets; copied as is, it would point into the source.
  copy->pub.Offset = source->pub.Offset == &source->pub.OffsetIn ? &copy->pub.OffsetIn : &copy->pub.OffsetOut;
  copy->pub.Context = contextSize ? static_cast<PVOID>(copy + 1) : source->pub.Context;
  copy->queue = this;
  copy->frame = source->frame;
  copy->locked = source->locked;
  copy->cancelCallback = cancelCallback;
  // The clone holds its frame, which stays queued after the leading edge passes until the clone is
  // deleted or moves on.
  ++copy->frame->clones;
  InsertTailList(&clones_, &copy->cloneLink);
  *clone = &copy->pub;
  return STATUS_SUCCESS;
}

void FrameQueue::FreePointerIfUnused(StreamPointer* pointer) {
  // A clone whose cancel callback Flush is running has a hold, so Delete inside the callback only
  // marks it, and Flush frees it afterwards.
  if (pointer->deleted && pointer->holds == 0) ExFreePoolWithTag(pointer, kTagStreamPointer);
}

void FrameQueue::Delete(StreamPointer* clone) {
  if (clone->leadingEdge) {
    kernel::VerifierFailure("KsStreamPointerDelete", "the leading edge cannot be deleted");
    return;
  }
  Completions done;
  QueueLock lock(&lock_);
  if (clone->deleted) {
    kernel::VerifierFailure("KsStreamPointerDelete", "stream pointer %p deleted twice", static_cast<void*>(clone));
    return;
  }
  // Unlisted so NextClone and the cancel walk skip it; releasing its frame may finish a request,
  // completed after the lock is released.
  RemoveEntryList(&clone->cloneLink);
  if (clone->frame) ReleaseFrame(clone->frame, done);
  clone->deleted = true;
  FreePointerIfUnused(clone);
}

NTSTATUS FrameQueue::Advance(StreamPointer* pointer, ULONG inUsed, ULONG outUsed, bool eject) {
  Completions done;
  QueueLock lock(&lock_);
  if (!pointer->frame) return STATUS_DEVICE_NOT_READY;
  KSSTREAM_POINTER& pub = pointer->pub;
  // Over-advances are reported and clamped: with 100 bytes remaining, an inUsed of 150 advances by
  // 100. On an input pin OffsetOut has nothing remaining, so any outUsed is clamped to 0.
  if (inUsed > pub.OffsetIn.Remaining || outUsed > pub.OffsetOut.Remaining) {
    kernel::VerifierFailure("KsStreamPointerAdvanceOffsets", "advanced by %u/%u bytes with %u/%u remaining", inUsed,
                            outUsed, pub.OffsetIn.Remaining, pub.OffsetOut.Remaining);
    inUsed = inUsed > pub.OffsetIn.Remaining ? pub.OffsetIn.Remaining : inUsed;
    outUsed = outUsed > pub.OffsetOut.Remaining ? pub.OffsetOut.Remaining : outUsed;
  }
  pub.OffsetIn.Data += inUsed;
  pub.OffsetIn.Remaining -= inUsed;
  pub.OffsetOut.Data += outUsed;
  pub.OffsetOut.Remaining -= outUsed;
  // A pointer moved on without using any of the frame leaves its header alone: the frame may be a clone's by
  // now, finished on another thread.
  if (pin_->DataFlow == KSPIN_DATAFLOW_OUT && outUsed != 0) pointer->frame->header->DataUsed += outUsed;
  // The pointer stays on its frame until the offset in use is exhausted or eject is asked.
  if (!eject && pub.Offset->Remaining > 0) return STATUS_SUCCESS;
  MoveToNextFrame(pointer, done);
  // STATUS_DEVICE_NOT_READY means the pointer moved past the last queued frame.
  return pointer->frame ? STATUS_SUCCESS : STATUS_DEVICE_NOT_READY;
}

NTSTATUS FrameQueue::Lock(StreamPointer* pointer) {
  QueueLock lock(&lock_);
  if (!pointer->frame || pointer->frame->cancelled) return STATUS_DEVICE_NOT_READY;
  pointer->locked = true;
  return STATUS_SUCCESS;
}

void FrameQueue::Unlock(StreamPointer* pointer, bool eject) {
  Completions done;
  QueueLock lock(&lock_);
  pointer->locked = false;
  // Ejecting moves on as Advance does and may finish the frame left behind.
  if (eject && pointer->frame) MoveToNextFrame(pointer, done);
}

NTSTATUS FrameQueue::SetStatus(StreamPointer* pointer, NTSTATUS status) {
  QueueLock lock(&lock_);
  if (!pointer->frame) return STATUS_DEVICE_NOT_READY;
  // The request takes this status when the frame retires, unless it already has a failure.
  pointer->frame->status = status;
  return STATUS_SUCCESS;
}

PKSSTREAM_POINTER FrameQueue::FirstClone() {
  QueueLock lock(&lock_);
  return IsListEmpty(&clones_) ? nullptr : &CONTAINING_RECORD(clones_.Flink, StreamPointer, cloneLink)->pub;
}

PKSSTREAM_POINTER FrameQueue::NextClone(StreamPointer* clone) {
  QueueLock lock(&lock_);
  // A deleted clone is off the list, so its link cannot lead to the next one.
  if (clone->deleted) return nullptr;
  PLIST_ENTRY next = clone->cloneLink.Flink;
  return next == &clones_ ? nullptr : &CONTAINING_RECORD(next, StreamPointer, cloneLink)->pub;
}

StreamPointer* FrameQueue::NextCancellableClone() {
  // The caller holds the lock. Clones whose callback has started are skipped, so each callback
  // runs at most once per clone.
  for (PLIST_ENTRY entry = clones_.Flink; entry != &clones_; entry = entry->Flink) {
    StreamPointer* clone = CONTAINING_RECORD(entry, StreamPointer, cloneLink);
    if (clone->cancelCallback && !clone->cancelling) return clone;
  }
  return nullptr;
}

void FrameQueue::Flush() {
  Completions done;
  {
    QueueLock lock(&lock_);
    for (PLIST_ENTRY entry = frames_.Flink; entry != &frames_; entry = entry->Flink) {
      Frame* frame = CONTAINING_RECORD(entry, Frame, link);
      // A failure status the driver already set is kept; only successful frames become
      // STATUS_CANCELLED.
      frame->cancelled = true;
      if (NT_SUCCESS(frame->status)) frame->status = STATUS_CANCELLED;
    }
  }
  // One clone at a time: its callback deletes it, and the driver may delete others meanwhile.
  for (;;) {
    StreamPointer* clone;
    {
      QueueLock lock(&lock_);
      clone = NextCancellableClone();
      if (!clone) break;
      clone->cancelling = true;
      // The hold keeps the record's memory while the callback runs without the lock.
      ++clone->holds;
    }
    clone->cancelCallback(&clone->pub);
    QueueLock lock(&lock_);
    --clone->holds;
    // Frees the clone here if its callback deleted it.
    FreePointerIfUnused(clone);
  }
  QueueLock lock(&lock_);
  for (PLIST_ENTRY entry = frames_.Flink; entry != &frames_;) {
    Frame* frame = CONTAINING_RECORD(entry, Frame, link);
    // The iterator moves on before FinishIfDone can unlist the frame.
    entry = entry->Flink;
    // Frames still held by clones stay listed until their clones go.
    frame->passed = true;
    FinishIfDone(frame, done);
  }
  // The leading edge waits for the next Add rather than landing on a frame a clone still holds.
  PointAt(&leadingEdge_, nullptr);
  leadingEdge_.locked = false;
}

ULONG FrameQueue::DeleteLeftoverClones() {
  ULONG count = 0;
  // FirstClone is asked again each round because Delete unlinks the clone just returned.
  while (PKSSTREAM_POINTER clone = FirstClone()) {
    Delete(StreamPointer::From(clone));
    ++count;
  }
  return count;
}

}  // namespace ks
