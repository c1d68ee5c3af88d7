// The registrations of one identifier at one distributor, in registration order, and their delivery.
// The rules of the bus are in NotificationDistributor.h.
#pragma once

#include "Notification/NotificationDistributor.h"
#include "Utilities/Storage/ConstRCPtrArray.h"

namespace VL {

// One (receiver, identifier) registration.
class LNotificationDistributor::LNotificationRegisteredClientInfo : public LRefCountedObject {
 public:
  LNotificationRegisteredClientInfo(LNotificationReceiver* client, int mask) : client(client), mask(mask) {}

  RCPtr<LNotificationReceiver> client;
  // For a latest-only registration, the newest notification of the identifier posted through a queue
  // and not yet delivered to it; null otherwise. Read and written under the queue lock only.
  ConstRCPtr<LNotification> latest;
  int mask;

 private:
  ~LNotificationRegisteredClientInfo() override = default;
};

class LNotificationDistributor::LNotificationClientPool : public LRefCountedObject {
  using Record = LNotificationRegisteredClientInfo;

 public:
  explicit LNotificationClientPool(NotificationId id) : id_(id) {}

  NotificationId GetId() const { return id_; }
  // The OR of the registrations' masks (recomputed when a mask changes, not when one is removed).
  int GetMask() const { return mask_; }
  int GetCount() const { return clients_.GetCount(); }
  const LNotificationReceiver* GetClient(int index) const { return clients_[static_cast<uint32_t>(index)]->client.Get(); }

  // The index of the client's registration (searched from the last), or -1.
  int FindClient(const LNotificationReceiver* client) const;
  // 0 with the registration's mask, or E_FAIL when the client is not registered here.
  int GetClientMask(const LNotificationReceiver* client, int& mask) const;
  // Removes the client's registration: 0, or 1 when there was none. Passes running over this pool keep
  // their place.
  int RemoveClient(const LNotificationReceiver* client);
  // Stores the mask of the client's registration, appending a new registration when there is none:
  // 0, or E_INVALIDARG for a null client.
  int SetClientMask(LNotificationReceiver* client, int mask);

  // Delivers notification from sender to every registration, the last first: 0, or 1 when the pool is
  // empty.
  int Dispatch(const LNotificationDistributor* sender, const ConstRCPtr<LNotification>& notification);
  // One step of a pass for the registration at index: returns the position after the call (moved down
  // by removals below it), or index when the registration was passed by or index is out of range.
  int DispatchToClient(const LNotificationDistributor* sender, int index, const ConstRCPtr<LNotification>& notification);
  // Calls OnUnregister of every registration, the last first.
  void AskToUnregister(const ConstRCPtr<LNotificationDistributor>& sender);
  // Under the queue lock: notification becomes the latest of every latest-only registration; the
  // notifications it replaces go to spent, for the caller to release once the lock is left.
  void MarkLatest(const ConstRCPtr<LNotification>& notification, ConstRCPtrArray<LNotification, 1, 0>& spent);

 private:
  // The position of one pass over this pool; passes nest, innermost first.
  struct Pass {
    explicit Pass(LNotificationClientPool& pool) : pool(pool), outer(pool.passes_) { pool.passes_ = this; }
    ~Pass() { pool.passes_ = outer; }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    LNotificationClientPool& pool;
    Pass* outer;
    int cursor = -1;
  };

  ~LNotificationClientPool() override = default;

  // Calls the registration at index unless it is latest-only and notification is not its latest;
  // false when it was passed by.
  bool Deliver(const ConstRCPtr<LNotificationDistributor>& sender, int index,
               const ConstRCPtr<LNotification>& notification);

  NotificationId id_;
  int mask_ = 0;
  RCPtrArray<Record, 1, 0> clients_;
  Pass* passes_ = nullptr;
};

}  // namespace VL

VL_CLASS_NAME(VL::LNotificationDistributor::LNotificationRegisteredClientInfo);
VL_CLASS_NAME(VL::LNotificationDistributor::LNotificationClientPool);
