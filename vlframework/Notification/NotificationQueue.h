// A queue of notifications drained later on the UI thread, in posting order, through the queue's
// distributor (Notify). Root windows and the status bar own plain queues; a notification center is a
// distributor with its own queue.
//
// Posting is allowed from any thread (the engine posts from the device library's thread): Post does
// all its work under the one process-wide queue lock, the lock of every queue's ring, so it sees the
// distributor and its registrations whole, and it calls no outside code there. Processing, flushing,
// setting the distributor and shutting down run on the UI thread.
//
// A processing pass delivers the notifications queued when it starts; ones posted meanwhile wait for
// the next pass. A pass does not nest: a receiver that processes the same queue gets no queued
// notifications from it, only its idle notification when it asks. A receiver may shut the queue down
// during a pass, which then stops; or let the queue go, which then shuts down once the pass is over.
// An exception from a receiver leaves the pass
// with the notification being delivered taken off the queue (its queued mark cleared), the others
// still queued, and the queue ready for the next pass.
#pragma once

#include "Notification/NotificationReceiver.h"
#include "Utilities/Storage/RCPtrQueue.h"

namespace VL {

class LNotificationQueue : public virtual LRefCountedObject {
 public:
  class LPostingReceiver;

  // A queue with a 256-slot ring under the process-wide queue lock, its own posting receiver and its
  // own "NID_IDLE" notification, and no distributor yet.
  static RCPtr<LNotificationQueue> Create();

  // 0; E_FAIL when a distributor is set already or the queue has been shut down.
  int SetDistributor(const ConstRCPtr<LNotificationDistributor>& distributor);
  // 0 when queued; E_INVALIDARG for a null notification or one that is queued already (also while it is
  // being delivered); E_FAIL when the queue has no distributor (never set, or shut down).
  int Post(const ConstRCPtr<LNotification>& notification);
  // Post of LNotification::Create(name, parameter): E_INVALIDARG when the name does not intern.
  int PostByName(const WCHAR* name, const ConstRCPtr<LRefCountedObject>& parameter);
  // Delivers the notifications queued at entry (unless a pass of this queue is already running further
  // up the stack), then, when sendIdle, the idle notification. True while notifications remain queued.
  bool ProcessNotifications(bool sendIdle);
  // Drops the notifications queued at entry without delivering them; true while more remain.
  bool Flush();
  // Flushes, drops the distributor and the posting receiver: later posts fail with E_FAIL and the
  // posting receiver ignores what it receives. Owners call it before they let the queue go; a queue
  // whose last outside reference goes shuts itself down.
  void Shutdown();
  // The receiver that posts a copy of every notification it receives into this queue (a new
  // reference); null after shutdown.
  ConstRCPtr<LNotificationReceiver> GetPostingReceiver() const;
  int GetCount() const;

  HRESULT ReleaseInternalReferences() override;

 protected:
  LNotificationQueue();
  ~LNotificationQueue() override;

  // Makes the queue deliver through the object it is part of (a center); that reference is internal.
  void SetOwnDistributor(const LNotificationDistributor* self);

 private:
  class Delivery;

  bool busy_ = false;
  mutable RCPtrQueue<LNotification, 256> ring_;
  ConstRCPtr<LNotificationDistributor> distributor_;  // written under the queue lock
  bool ownDistributor_ = false;
  RCPtr<LPostingReceiver> postingReceiver_;
  ConstRCPtr<LNotification> idle_;
};

class LNotificationQueue::LPostingReceiver : public LNotificationReceiver {
 public:
  explicit LPostingReceiver(LNotificationQueue* queue) : queue_(queue) {}

  // Posts a new notification with the same identifier and parameter (never the one received, which may
  // be on its way elsewhere); nothing once the queue has shut down.
  int ReceiveNotification(const ConstRCPtr<LNotificationDistributor>& sender,
                          const ConstRCPtr<LNotification>& notification) override;
  // Refuses (E_FAIL): a distributor that clears its registrations keeps a queue's receiver.
  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;

 private:
  friend class LNotificationQueue;
  ~LPostingReceiver() override = default;

  RCPtr<LNotificationQueue> queue_;  // null after the queue's shutdown
};

}  // namespace VL

VL_CLASS_NAME(VL::LNotificationQueue);
VL_CLASS_NAME(VL::LNotificationQueue::LPostingReceiver);
