// The notification system's process-wide objects, rows of the process's static construction
// (Utilities/ProcessObject.h): built before main, or on first use when that comes earlier, and destroyed
// in the reverse order at exit, so each one's teardown can use the others: the center manager is
// released first (centers let their clients go and shut their queues), then the registry of
// distributors; the pool switches pooling off and frees what it holds; the name table goes, and the two
// locks (Utilities/ProcessObjects.h) outlive them all. Everything reaches them through these accessors.
//
// Locks, in the only order in which they nest: a caller's own lock (the engine's root lock), then the
// queue lock, then the pool lock or the name table's lock. The last two are leaves: nothing is locked,
// and no outside code runs, while either is held.
#pragma once

#include <atomic>

#include <synchapi.h>

#include "ObjectBase/RCPtr.h"
#include "Utilities/ProcessObjects.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

class LNotification;
class LNotificationCenterManager;
class LNotificationDistributor;
class NotificationNameTable;

NotificationNameTable& GetNotificationNameTable();

// Spent notifications waiting to be made again (pooling on), under GetNotificationPoolLock. Taking one
// out and putting one back must not reallocate the array, or pooling would cost what it saves: the
// storage grows in steps of 64 and never shrinks while the pool is in use.
using NotificationPoolArray = RCPtrArray<LNotification, 64, 0x10000>;
NotificationPoolArray& GetNotificationPool();
// Never destroyed: a notification released at exit after the pool has gone reads it as off.
std::atomic<bool>& GetNotificationPoolSwitch();

// GetNotificationQueueLock, the one lock of every notification queue's ring, also guards what a post
// from another thread reads and writes outside the ring: a queue's distributor, the distributor's pools
// and registrations (changed only while it is held), the registrations' latest notifications, and the
// center manager.

// Every distributor that holds at least one registration (one internal reference each).
RCPtrArray<LNotificationDistributor, 1, 0>& GetRegisteredDistributors();

// "application", the name of the default center.
const StringT<WCHAR, char>& GetDefaultNotificationCenterName();

// The center manager, null until first asked for; read and written under the queue lock.
RCPtr<LNotificationCenterManager>& GetNotificationCenterManagerSlot();

}  // namespace VL
