#include "Notification/NotificationQueue.h"

#include "Notification/NotificationClientPool.h"
#include "Notification/NotificationNames.h"
#include "Notification/NotificationStatics.h"
#include "Utilities/CriticalSectionLock.h"

namespace VL {

namespace {

class BusyScope {
 public:
  explicit BusyScope(bool& busy) : busy_(busy) { busy_ = true; }
  ~BusyScope() { busy_ = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool& busy_;
};

}  // namespace

// Ends a delivery: the notification stops counting as queued before its reference goes, also when a
// receiver's exception passes (a notification released while marked would keep its parameter).
class LNotificationQueue::Delivery {
 public:
  explicit Delivery(RCPtr<LNotification>& notification) : notification_(notification) {}
  ~Delivery() {
    notification_->SetQueued(false);
    notification_ = nullptr;
  }
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;

 private:
  RCPtr<LNotification>& notification_;
};

RCPtr<LNotificationQueue> LNotificationQueue::Create() { return RCPtr<LNotificationQueue>(new LNotificationQueue); }

LNotificationQueue::LNotificationQueue()
    : ring_(GetNotificationQueueLock()), idle_(LNotification::Create(NID_IDLE, nullptr)) {
  // Last, so that nothing after it can fail: the receiver's reference on this queue is internal.
  postingReceiver_ = new LPostingReceiver(this);
  AdjustInternalRefCount(1);
}

LNotificationQueue::~LNotificationQueue() {
  // Clears the queued marks before the ring lets its references go.
  Flush();
}

int LNotificationQueue::SetDistributor(const ConstRCPtr<LNotificationDistributor>& distributor) {
  CriticalSectionLock hold(GetNotificationQueueLock());
  if (distributor_ || !postingReceiver_) return E_FAIL;
  distributor_ = distributor;
  return S_OK;
}

void LNotificationQueue::SetOwnDistributor(const LNotificationDistributor* self) {
  if (SetDistributor(ConstRCPtr<LNotificationDistributor>(const_cast<LNotificationDistributor*>(self))) != S_OK) return;
  ownDistributor_ = true;
  AdjustInternalRefCount(1);
}

int LNotificationQueue::Post(const ConstRCPtr<LNotification>& notification) {
  if (!notification) return E_INVALIDARG;
  // Latest notifications that this post replaces; released after the lock, as they may be the last
  // references.
  ConstRCPtrArray<LNotification, 1, 0> spent;
  CriticalSectionLock hold(GetNotificationQueueLock());
  if (notification->IsQueued()) return E_INVALIDARG;
  if (!distributor_) return E_FAIL;
  ring_.Enqueue(notification);
  notification->SetQueued(true);
  if (LNotificationDistributor::LNotificationClientPool* pool = distributor_->FindPool(notification->GetId())) {
    pool->MarkLatest(notification, spent);
  }
  return S_OK;
}

int LNotificationQueue::PostByName(const WCHAR* name, const ConstRCPtr<LRefCountedObject>& parameter) {
  return Post(LNotification::Create(name, parameter));
}

bool LNotificationQueue::ProcessNotifications(bool sendIdle) {
  // A receiver may let this queue go during the pass.
  RCPtr<LNotificationQueue> keep(GetRefCount() == 0 ? nullptr : this);
  ConstRCPtr<LNotificationDistributor> distributor = distributor_;
  if (!busy_ && distributor) {
    BusyScope busy(busy_);
    // Stops early when a receiver shuts the queue down or flushes it.
    for (int n = ring_.GetCount(); n > 0 && distributor_ && ring_.GetCount() > 0; --n) {
      RCPtr<LNotification> notification;
      ring_.Dequeue(notification);
      Delivery delivery(notification);
      distributor->Notify(notification);
    }
  }
  if (sendIdle && distributor && distributor_) distributor->Notify(idle_);
  return GetCount() != 0;
}

bool LNotificationQueue::Flush() {
  for (int n = ring_.GetCount(); n > 0 && ring_.GetCount() > 0; --n) {
    RCPtr<LNotification> notification;
    ring_.Dequeue(notification);
    notification->SetQueued(false);
  }
  return GetCount() != 0;
}

void LNotificationQueue::Shutdown() {
  Flush();
  ConstRCPtr<LNotificationDistributor> distributor;
  {
    CriticalSectionLock hold(GetNotificationQueueLock());
    distributor.Swap(distributor_);
  }
  RCPtr<LPostingReceiver> receiver;
  receiver.Swap(postingReceiver_);
  RCPtr<LNotificationQueue> self;
  if (receiver) self.Swap(receiver->queue_);
  // Uncounted before the references go, so that giving them back does not look like the release of an
  // outside one. Either release may free this queue: nothing follows them.
  if (distributor && ownDistributor_) AdjustInternalRefCount(-1);
  ownDistributor_ = false;
  if (self) AdjustInternalRefCount(-1);
  distributor = nullptr;
  self = nullptr;
}

ConstRCPtr<LNotificationReceiver> LNotificationQueue::GetPostingReceiver() const {
  return ConstRCPtr<LNotificationReceiver>(postingReceiver_.Get());
}

int LNotificationQueue::GetCount() const { return ring_.GetCount(); }

HRESULT LNotificationQueue::ReleaseInternalReferences() {
  // Nobody outside holds the queue any more, so nobody can process it: drop what keeps it alive.
  Shutdown();
  return LRefCountedObject::ReleaseInternalReferences();
}

int LNotificationQueue::LPostingReceiver::ReceiveNotification(const ConstRCPtr<LNotificationDistributor>&,
                                                              const ConstRCPtr<LNotification>& notification) {
  if (!queue_ || !notification) return 1;
  return queue_->Post(LNotification::Create(notification->GetId(), notification->GetParameter()));
}

int LNotificationQueue::LPostingReceiver::OnUnregister(const ConstRCPtr<LNotificationDistributor>&, NotificationId) {
  return E_FAIL;
}

}  // namespace VL
