#include "Notification/NotificationStatics.h"

#include "Notification/Notification.h"
#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationDistributor.h"
#include "Notification/NotificationNameTable.h"

namespace VL {

namespace {

class Section {
 public:
  Section() { InitializeCriticalSection(&section_); }
  ~Section() { DeleteCriticalSection(&section_); }
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;
  CRITICAL_SECTION* Get() { return &section_; }

 private:
  CRITICAL_SECTION section_;
};

// Members are destroyed bottom-up; the destructor's body runs first.
struct Objects {
  Section poolLock;
  Section queueLock;
  NotificationNameTable names;
  NotificationPoolArray pool;
  std::atomic<bool> poolSwitch{false};
  RCPtrArray<LNotificationDistributor, 1, 0> distributors;
  StringT<WCHAR, char> defaultCenterName{u"application"};
  RCPtr<LNotificationCenterManager> centerManager;

  ~Objects() {
    // Pooled notifications and those released from here on are freed, not pooled again.
    poolSwitch.store(false, std::memory_order_release);
    centerManager = nullptr;
    pool.Clear();
  }
};

Objects& Get() {
  static Objects objects;
  return objects;
}

}  // namespace

NotificationNameTable& GetNotificationNameTable() { return Get().names; }
NotificationPoolArray& GetNotificationPool() { return Get().pool; }
CRITICAL_SECTION* GetNotificationPoolLock() { return Get().poolLock.Get(); }
std::atomic<bool>& GetNotificationPoolSwitch() { return Get().poolSwitch; }
CRITICAL_SECTION* GetNotificationQueueLock() { return Get().queueLock.Get(); }
RCPtrArray<LNotificationDistributor, 1, 0>& GetRegisteredDistributors() { return Get().distributors; }
const StringT<WCHAR, char>& GetDefaultNotificationCenterName() { return Get().defaultCenterName; }
RCPtr<LNotificationCenterManager>& GetNotificationCenterManagerSlot() { return Get().centerManager; }

}  // namespace VL
