// The notification system's process-wide objects. They are built together on first use and destroyed
// together at process exit, in an order that lets each one's teardown use the others: pooling is
// switched off, the center manager is released (centers let their clients go and shut their queues),
// then the registry of distributors, the notification pool, the name table and the two locks go.
// Everything reaches them through these accessors only, so the process's ordered static construction
// can take them over without touching their users.
//
// Locks, in the only order in which they nest: a caller's own lock (the engine's root lock), then the
// queue lock, then the pool lock or the name table's lock. The last two are leaves: nothing is locked,
// and no outside code runs, while either is held.
#pragma once

#include <atomic>

#include <synchapi.h>

#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

class LNotification;
class LNotificationCenterManager;
class LNotificationDistributor;
class NotificationNameTable;

NotificationNameTable& GetNotificationNameTable();

// Spent notifications waiting to be made again (pooling on), and their lock. Taking one out and putting
// one back must not reallocate the array, or pooling would cost what it saves: the storage grows in
// steps of 64 and never shrinks while the pool is in use.
using NotificationPoolArray = RCPtrArray<LNotification, 64, 0x10000>;
NotificationPoolArray& GetNotificationPool();
CRITICAL_SECTION* GetNotificationPoolLock();
std::atomic<bool>& GetNotificationPoolSwitch();

// The one lock of every notification queue's ring. It also guards what a post from another thread
// reads and writes outside the ring: a queue's distributor, the distributor's pools and registrations
// (changed only while it is held), the registrations' latest notifications, and the center manager.
CRITICAL_SECTION* GetNotificationQueueLock();

// Every distributor that holds at least one registration (one internal reference each).
RCPtrArray<LNotificationDistributor, 1, 0>& GetRegisteredDistributors();

// "application", the name of the default center.
const StringT<WCHAR, char>& GetDefaultNotificationCenterName();

// The center manager, null until first asked for; read and written under the queue lock.
RCPtr<LNotificationCenterManager>& GetNotificationCenterManagerSlot();

}  // namespace VL
