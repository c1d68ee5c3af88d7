// The frames queued on a pin and the stream pointers that walk them.
//
// Frames arrive in requests (one client IRP carries one or more stream headers, each frame's data locked
// until the request completes) and stay in arrival order.
// The leading edge visits them one after the other; a clone holds on to a frame after the edge has left it.
// A frame is done once the edge has passed it and its last clone is gone; a request completes when its
// last frame is done, with the first failure status set on one of its frames, else success.
//
// Every operation may run at DISPATCH_LEVEL; one spin lock guards the queue. Requests are completed, and
// clones' cancel callbacks run, with that lock released.
#pragma once

#include <wdm.h>

#include <ks.h>

namespace ks {

struct StreamRequest;

struct Frame {
  LIST_ENTRY link;  // in the queue until done
  StreamRequest* request;
  PKSSTREAM_HEADER header;
  PMDL mdl;     // the header's FrameExtent bytes, locked for the request's life; null for an empty frame
  PUCHAR data;  // where the driver reaches them: the MDL's system address
  LONG clones;
  bool passed;  // the leading edge has left it
  bool cancelled;
  NTSTATUS status;
};

// One client request. Allocated with room for all its frames.
struct StreamRequest {
  StreamRequest* nextCompleted;
  PIRP irp;
  ULONG_PTR information;  // what the request answers when it completes
  ULONG framesLeft;
  NTSTATUS status;
  ULONG frameCount;
  Frame frames[1];

  static SIZE_T SizeFor(ULONG frameCount) { return sizeof(StreamRequest) + (frameCount - 1) * sizeof(Frame); }
};

struct StreamPointer {
  KSSTREAM_POINTER pub;  // first: the public pointer is this record
  LIST_ENTRY cloneLink;
  class FrameQueue* queue;
  Frame* frame;  // null: the pointer is past the last frame
  bool leadingEdge;
  bool locked;
  bool deleted;   // a clone deleted while its cancel callback was being called
  bool cancelling;
  LONG holds;     // calls in progress that keep the record's memory
  PFNKSSTREAMPOINTER cancelCallback;

  static StreamPointer* From(PKSSTREAM_POINTER pointer) { return CONTAINING_RECORD(pointer, StreamPointer, pub); }
};

class FrameQueue {
 public:
  explicit FrameQueue(PKSPIN pin);
  ~FrameQueue();
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  // Queues the request's frames (their headers filled in); the request then completes through the queue.
  // False, and nothing queued, while the queue takes no frames (the pin stopped or resetting).
  bool Add(StreamRequest* request);
  void SetAccepting(bool accepting);
  bool HasLeadingFrame();

  PKSSTREAM_POINTER LeadingEdge(KSSTREAM_POINTER_STATE state);
  void UnlockLeadingEdge();
  NTSTATUS Clone(StreamPointer* source, PFNKSSTREAMPOINTER cancelCallback, ULONG contextSize,
                 PKSSTREAM_POINTER* clone);
  void Delete(StreamPointer* clone);
  NTSTATUS Advance(StreamPointer* pointer, ULONG inUsed, ULONG outUsed, bool eject);
  NTSTATUS Lock(StreamPointer* pointer);
  void Unlock(StreamPointer* pointer, bool eject);
  NTSTATUS SetStatus(StreamPointer* pointer, NTSTATUS status);
  PKSSTREAM_POINTER FirstClone();
  PKSSTREAM_POINTER NextClone(StreamPointer* clone);

  // Stop and reset: the clones' cancel callbacks run (each must delete its clone), and every frame still
  // queued is done with STATUS_CANCELLED as soon as no clone holds it. The leading edge then waits for the
  // next arrival.
  void Flush();
  // At close: clones the driver left are a fault; they are deleted so their requests complete.
  ULONG DeleteLeftoverClones();

 private:
  // Collects requests finished under the lock, completed once it is released.
  class Completions;

  void PointAt(StreamPointer* pointer, Frame* frame);
  Frame* NextFrame(Frame* frame);
  void MoveToNextFrame(StreamPointer* pointer, Completions& done);
  void ReleaseFrame(Frame* frame, Completions& done);
  void FinishIfDone(Frame* frame, Completions& done);
  void FreePointerIfUnused(StreamPointer* pointer);
  StreamPointer* NextCancellableClone();

  KSPIN_LOCK lock_;
  LIST_ENTRY frames_;
  LIST_ENTRY clones_;
  StreamPointer leadingEdge_;
  PKSPIN pin_;
  bool accepting_ = false;
};

// Before the request is queued, at PASSIVE_LEVEL: describes each frame's data (FrameExtent bytes from its
// header's Data) with an MDL, probes and locks it for `operation` as memory of `mode` and sets the frame's
// system address. STATUS_ACCESS_VIOLATION when a frame's data is not memory the caller may access so; on
// any failure nothing stays locked.
NTSTATUS LockFrameData(StreamRequest* request, KPROCESSOR_MODE mode, LOCK_OPERATION operation);
// Completes a finished request's IRP (at any level up to DISPATCH_LEVEL), unlocks its frames' data and frees
// the request.
void CompleteStreamRequest(StreamRequest* request);
// A request refused before it was queued: its frames' data unlocked and the request freed; the IRP stays
// with the caller.
void FreeStreamRequest(StreamRequest* request);

}  // namespace ks
