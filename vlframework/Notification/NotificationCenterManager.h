// The process-wide owner of the notification centers, made on first use. Centers are made on first
// request by name and kept, in creation order, for the manager's life; the UI thread's idle processing
// drains them all.
//
// Finding and making centers is safe on any thread (the engine posts to the default center from the
// device library's thread); the center list is guarded by the queue lock. A thread other than the UI
// thread must not copy holders of centers: a center's references are released from the UI thread only
// (its internal references make a concurrent release unsafe), so GetDefaultNotificationCenter hands out
// the manager's own holder. The manager must outlive every thread that posts.
#pragma once

#include "Notification/NotificationCenter.h"
#include "Utilities/Storage/RCPtrArray.h"

namespace VL {

class LNotificationCenterManager : public virtual LRefCountedObject {
 public:
  // The manager, made on first use.
  static RCPtr<LNotificationCenterManager> GetInstance();
  // Takes the manager out of its process-wide holder and releases it (the application does this when it
  // is destroyed); its centers shut down. A later GetInstance makes a new manager.
  static void ReleaseInstance();

  // The center of that name (same buffer or equal text, case-sensitive), or null.
  RCPtr<LNotificationCenter> FindCenter(const StringT<WCHAR, char>& name) const;
  // The center of that name, made and appended when missing; null for an empty name.
  RCPtr<LNotificationCenter> GetCenter(const StringT<WCHAR, char>& name);
  // The default center, "application", made when missing. The holder is the manager's own and lives
  // as long as the manager.
  const RCPtr<LNotificationCenter>& GetDefaultCenter();
  // Processes every center's queue, the last created first (sendIdle passed on): true while any of
  // them still holds notifications.
  bool ProcessAll(bool sendIdle);
  int GetCenterCount() const;

 private:
  LNotificationCenterManager() = default;
  ~LNotificationCenterManager() override = default;

  int FindLocked(const StringT<WCHAR, char>& name) const;

  RCPtrArray<LNotificationCenter, 1, 0> centers_;  // guarded by the queue lock
  RCPtr<LNotificationCenter> defaultCenter_;       // set once, under the queue lock
};

// The default center of the process's manager (see GetDefaultCenter).
const RCPtr<LNotificationCenter>& GetDefaultNotificationCenter();

}  // namespace VL

VL_CLASS_NAME(VL::LNotificationCenterManager);
