#include "Notification/Notification.h"

#include "Notification/NotificationStatics.h"
#include "Utilities/CriticalSectionLock.h"

namespace VL {

LNotification::LNotification(NotificationId id, const ConstRCPtr<LRefCountedObject>& parameter)
    : id_(id), parameter_(parameter) {}

ConstRCPtr<LNotification> LNotification::New(const WCHAR* name, const ConstRCPtr<LRefCountedObject>& parameter) {
  NotificationId id = NotificationIdFromName(name);
  if (!id) return nullptr;
  return ConstRCPtr<LNotification>(new LNotification(id, parameter));
}

ConstRCPtr<LNotification> LNotification::Create(const WCHAR* name, const ConstRCPtr<LRefCountedObject>& parameter) {
  NotificationId id = NotificationIdFromName(name);
  if (!id) return nullptr;
  RCPtr<LNotification> recycled;
  if (IsPoolEnabled()) {
    CriticalSectionLock hold(GetNotificationPoolLock());
    GetNotificationPool().RemoveLast(recycled);
  }
  if (!recycled) return New(id, parameter);
  // The pool's reference is now ours alone: no other thread can reach the notification.
  recycled->id_ = id;
  recycled->parameter_ = parameter;
  return recycled;
}

LONG LNotification::Release() {
  if (!recycling_ && GetRefCount() == 1) {
    // The last reference: nobody else can reach this notification, so its fields are ours to change.
    recycling_ = true;
    // A parameter's release may run any destructor: drop it before the pool's lock is taken.
    if (!IsQueued()) parameter_ = nullptr;
    if (ReturnToPool()) return 1;
    recycling_ = false;
  }
  return LRefCountedObject::Release();
}

bool LNotification::ReturnToPool() {
  CriticalSectionLock hold(GetNotificationPoolLock());
  if (!IsPoolEnabled()) return false;
  // The temporary holder's own release sees recycling_ set and leaves the pool alone.
  GetNotificationPool().Add(RCPtr<LNotification>(this));
  recycling_ = false;
  // Gives back the caller's reference; the pool's keeps the notification alive.
  LRefCountedObject::Release();
  return true;
}

void LNotification::EnablePool(bool on) {
  GetNotificationPoolSwitch().store(on, std::memory_order_release);
  if (on) return;
  // One at a time outside the lock: each release now frees its notification.
  for (;;) {
    RCPtr<LNotification> pooled;
    {
      CriticalSectionLock hold(GetNotificationPoolLock());
      if (GetNotificationPool().RemoveLast(pooled) < 0) return;
    }
  }
}

bool LNotification::IsPoolEnabled() { return GetNotificationPoolSwitch().load(std::memory_order_acquire); }

int LNotification::GetPoolCount() {
  CriticalSectionLock hold(GetNotificationPoolLock());
  return GetNotificationPool().GetCount();
}

}  // namespace VL
