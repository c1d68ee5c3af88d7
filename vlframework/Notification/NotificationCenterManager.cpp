/*
 * Keeps the process's single manager and its named centers, guarded by the notification queue
 * lock. GetInstance and ReleaseInstance manage the process-wide holder. GetCenter and
 * GetDefaultCenter search by name and create a center on a miss within one locked section, so
 * concurrent requests share one center. ProcessAll copies each center out under the lock and
 * processes it outside the lock, newest first.
 */
#include "Notification/NotificationCenterManager.h"

#include "Notification/NotificationStatics.h"
#include "Utilities/CriticalSectionLock.h"

namespace VL {

// Creating under the queue lock gives two simultaneous first callers the same manager.
RCPtr<LNotificationCenterManager> LNotificationCenterManager::GetInstance() {
  CriticalSectionLock hold(GetNotificationQueueLock());
  RCPtr<LNotificationCenterManager>& slot = GetNotificationCenterManagerSlot();
  if (!slot) slot = new LNotificationCenterManager;
  return slot;
}

void LNotificationCenterManager::ReleaseInstance() {
  RCPtr<LNotificationCenterManager> taken;  // released after the lock: its centers shut down
  // Declared after taken, so the lock is released before taken drops the old manager.
  CriticalSectionLock hold(GetNotificationQueueLock());
  taken.Swap(GetNotificationCenterManagerSlot());
}

// Linear scan in creation order that callers must run under the queue lock; -1 when no center has
// the name.
int LNotificationCenterManager::FindLocked(const StringT<WCHAR, char>& name) const {
  for (int i = 0; i < centers_.GetCount(); ++i) {
    if (centers_[static_cast<uint32_t>(i)]->GetName() == name) return i;
  }
  return -1;
}

RCPtr<LNotificationCenter> LNotificationCenterManager::FindCenter(const StringT<WCHAR, char>& name) const {
  CriticalSectionLock hold(GetNotificationQueueLock());
  int index = FindLocked(name);
  return index < 0 ? nullptr : centers_[static_cast<uint32_t>(index)];
}

RCPtr<LNotificationCenter> LNotificationCenterManager::GetCenter(const StringT<WCHAR, char>& name) {
  // Empty names are refused before the lock is taken.
  if (name.IsEmpty()) return nullptr;
  // Made under the lock, so that two threads asking at once get one center.
  CriticalSectionLock hold(GetNotificationQueueLock());
  int index = FindLocked(name);
  // An existing center is returned, so repeated requests for one name share it.
  if (index >= 0) return centers_[static_cast<uint32_t>(index)];
  RCPtr<LNotificationCenter> center = LNotificationCenter::Create(name);
  centers_.Add(center);
  return center;
}

const RCPtr<LNotificationCenter>& LNotificationCenterManager::GetDefaultCenter() {
  CriticalSectionLock hold(GetNotificationQueueLock());
  // Once set, defaultCenter_ is returned without another search.
  if (defaultCenter_) return defaultCenter_;
  // No temporary holders: this may run on another thread, which must not release a center reference.
  const StringT<WCHAR, char>& name = GetDefaultNotificationCenterName();
  // A default-named center made earlier through GetCenter is reused rather than duplicated.
  int index = FindLocked(name);
  if (index >= 0) {
    defaultCenter_ = centers_[static_cast<uint32_t>(index)];
  } else {
    defaultCenter_ = LNotificationCenter::Create(name);
    centers_.Add(defaultCenter_);
  }
  return defaultCenter_;
}

bool LNotificationCenterManager::ProcessAll(bool sendIdle) {
  bool pending = false;
  // The count is read once, and the walk runs backward, so the last created center is processed
  // first.
  for (int i = GetCenterCount() - 1; i >= 0; --i) {
    RCPtr<LNotificationCenter> center;
    {
      CriticalSectionLock hold(GetNotificationQueueLock());
      // Only the holder copy happens under the lock; processing runs outside it.
      center = centers_[static_cast<uint32_t>(i)];
    }
    // Any center with remaining notifications makes the result true, and every center is still
    // processed.
    if (center->ProcessNotifications(sendIdle)) pending = true;
  }
  return pending;
}

int LNotificationCenterManager::GetCenterCount() const {
  CriticalSectionLock hold(GetNotificationQueueLock());
  return centers_.GetCount();
}

// Returns the manager's own holder rather than a copy, so threads other than the UI thread release
// no center reference.
const RCPtr<LNotificationCenter>& GetDefaultNotificationCenter() {
  return LNotificationCenterManager::GetInstance()->GetDefaultCenter();
}

}  // namespace VL
