/*
 * Defines the accessors of the notification system's process-wide objects. Each accessor keeps a
 * function-local ProcessObject for its row, built on the first call. The VL_BUILD_PROCESS_OBJECT
 * lines tie each accessor to its row of static construction. The pool switch alone is a plain
 * atomic outside those rows.
 */
#include "Notification/NotificationStatics.h"

#include "Notification/Notification.h"
#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationDistributor.h"
#include "Notification/NotificationNameTable.h"
#include "Utilities/ProcessObject.h"

namespace VL {

namespace {

// A constinit atomic with no destructor, so a release late in exit can still read it; pooling
// starts off.
constinit std::atomic<bool> g_poolSwitch{false};

struct NotificationPool {
  NotificationPoolArray notifications;

  // The switch goes off before Clear, so a notification released while the array empties is freed
  // and is not added back into it.
  ~NotificationPool() {
    // Pooled notifications and those released from here on are freed, not pooled again.
    g_poolSwitch.store(false, std::memory_order_release);
    notifications.Clear();
  }
};

}  // namespace

NotificationNameTable& GetNotificationNameTable() {
  static ProcessObject<NotificationNameTable> names(ProcessObjectRow::kNotificationNames);
  return *names;
}

NotificationPoolArray& GetNotificationPool() {
  static ProcessObject<NotificationPool> pool(ProcessObjectRow::kNotificationPool);
  return pool->notifications;
}

std::atomic<bool>& GetNotificationPoolSwitch() { return g_poolSwitch; }

RCPtrArray<LNotificationDistributor, 1, 0>& GetRegisteredDistributors() {
  static ProcessObject<RCPtrArray<LNotificationDistributor, 1, 0>> distributors(
      ProcessObjectRow::kRegisteredDistributors);
  return *distributors;
}

const StringT<WCHAR, char>& GetDefaultNotificationCenterName() {
  // The default center's name, built once from the literal.
  static ProcessObject<const StringT<WCHAR, char>> name(ProcessObjectRow::kDefaultCenterName, u"application");
  return *name;
}

RCPtr<LNotificationCenterManager>& GetNotificationCenterManagerSlot() {
  static ProcessObject<RCPtr<LNotificationCenterManager>> manager(
      ProcessObjectRow::kNotificationCenterManagerReference);
  return *manager;
}

// One registration per accessor above, each under its own row.
VL_BUILD_PROCESS_OBJECT(kNotificationNames, GetNotificationNameTable);
VL_BUILD_PROCESS_OBJECT(kNotificationPool, GetNotificationPool);
VL_BUILD_PROCESS_OBJECT(kRegisteredDistributors, GetRegisteredDistributors);
VL_BUILD_PROCESS_OBJECT(kDefaultCenterName, GetDefaultNotificationCenterName);
VL_BUILD_PROCESS_OBJECT(kNotificationCenterManagerReference, GetNotificationCenterManagerSlot);

}  // namespace VL
