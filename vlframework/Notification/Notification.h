// A notification: an identifier and an optional parameter object, passed from a distributor to its
// receivers at once or through a queue.
//
// With pooling on, a notification whose last reference goes is kept, without its parameter, in a
// process-wide pool, and Create hands it out again under another identifier; so steady traffic
// allocates no notifications. The pool has its own lock: notifications are made and released on any
// thread. The last reference is handed to the pool inside the pool's lock, so no other thread can take
// the notification out before its release is complete.
#pragma once

#include <atomic>

#include "Notification/NotificationId.h"
#include "ObjectBase/ConstRCPtr.h"

namespace VL {

class LNotification : public virtual LRefCountedObject {
 public:
  // A notification of the interned name with a reference to parameter (which may be null), taken from
  // the pool when pooling is on and the pool has one; null when the name does not intern (the pool is
  // then not touched).
  static ConstRCPtr<LNotification> Create(const WCHAR* name, const ConstRCPtr<LRefCountedObject>& parameter);
  // The same as Create, always freshly allocated.
  static ConstRCPtr<LNotification> New(const WCHAR* name, const ConstRCPtr<LRefCountedObject>& parameter);

  // Switching pooling off empties the pool, destroying every pooled notification.
  static void EnablePool(bool on);
  static bool IsPoolEnabled();
  // The number of notifications resting in the pool.
  static int GetPoolCount();

  NotificationId GetId() const { return id_; }
  const ConstRCPtr<LRefCountedObject>& GetParameter() const { return parameter_; }
  // True from a successful Post until the queue has delivered or flushed it.
  bool IsQueued() const { return queued_.load(std::memory_order_acquire); }

  // The release of the last reference hands the notification to the pool (pooling on) after dropping
  // its parameter unless it is queued; returns the remaining count like the base operation.
  LONG Release() override;

 private:
  friend class LNotificationQueue;

  LNotification(NotificationId id, const ConstRCPtr<LRefCountedObject>& parameter);
  ~LNotification() override = default;

  void SetQueued(bool queued) const { queued_.store(queued, std::memory_order_release); }
  // Hands this notification, held only by the caller, to the pool; false when pooling is off.
  bool ReturnToPool();

  NotificationId id_;
  ConstRCPtr<LRefCountedObject> parameter_;
  mutable std::atomic<bool> queued_{false};
  bool recycling_ = false;
};

}  // namespace VL

VL_CLASS_NAME(VL::LNotification);
