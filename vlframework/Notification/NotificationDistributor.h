// A distributor raises notifications: Notify calls, at once, every receiver registered at it for the
// notification's identifier, the most recently registered first. Registrations are kept per identifier
// in pools (LNotificationClientPool), which live as long as the distributor.
//
// Re-entrancy rules of the notification bus, kept by Notify and the pools:
// - While it is being called, a receiver may register and unregister (itself or anyone else, here or
//   anywhere) and raise notifications, also the same notification from the same distributor.
// - A registration added during a pass is not called in that pass; it is called first in the next.
// - A registration removed during a pass is not called afterwards in it; every other registration the
//   pass has not reached yet is still called exactly once, and none twice. Each pass keeps its own
//   position, so nested passes of one pool do not disturb one another.
// - A distributor is never destroyed under a pass. One whose last outside reference goes during a pass
//   stays alive, and its registrations are still served, until the pass is over; then it goes (a class
//   whose ReleaseInternalReferences clears its clients is freed right there). One whose clients are
//   cleared during a pass (UnregisterAllClients) has nobody left to call: the pass ends.
// - An exception from a receiver leaves the pass unchanged; the pass gives back its references and its
//   position on the way out, and the registrations it had not reached are not called.
//
// References: each registration holds one on the receiver and one on the distributor; while the
// distributor holds any registration, the process-wide registry holds one more. The distributor's
// references are internal (LRefCountedObject), so a distributor is freed once its last outside reference
// and, for classes whose ReleaseInternalReferences clears their clients, its registrations are gone.
//
// A LNotificationClient keeps a book of where it is registered: it registers and unregisters through
// its own operations (RegisterNotification, UnregisterNotification, UnregisterAll), never through the
// distributor's RegisterClient and UnregisterClient, which serve receivers that keep no book (a queue's
// posting receiver).
//
// Threads: registration, unregistration and delivery run on the UI thread. A queue's Post may run on any
// thread; it reads the pools of the queue's distributor and writes the registrations' latest
// notifications under the queue lock. So the pools and registrations are changed only under that lock,
// a latest notification is read only under it, and no receiver is called while it is held.
//
// The registration book is bookkeeping, not the distributor's value: it lives in mutable members, so
// receivers, which are handed their senders as ConstRCPtr, can register and unregister there.
#pragma once

#include "Notification/NotificationReceiver.h"
#include "Utilities/Storage/RCPtrArray.h"

namespace VL {

class LNotificationDistributor : public virtual LRefCountedObject {
 public:
  class LNotificationClientPool;
  class LNotificationRegisteredClientInfo;

  // Mask bit 0: the registration is called only for the newest notification of its identifier posted
  // to a queue that delivers through this distributor; every other one (also any raised at once by
  // Notify) passes it by. Other bits are kept and reported, without effect on delivery.
  static constexpr int kLatestOnly = 1;

  // 0 when the identifier's pool had registrations, 1 when there is no pool or it is empty,
  // E_INVALIDARG for a null notification.
  int Notify(const ConstRCPtr<LNotification>& notification) const;
  // 0 for a new registration; 1 when the client was registered for the name already (its mask is then
  // updated) or the name does not intern; E_INVALIDARG for a null client.
  int RegisterClient(LNotificationReceiver* client, const WCHAR* name, int mask) const;
  // 0 when a registration was removed, 1 when there was none, E_INVALIDARG for a null client or a name
  // that does not intern.
  int UnregisterClient(const LNotificationReceiver* client, const WCHAR* name) const;
  // The number of registrations removed, or E_INVALIDARG for a null client.
  int UnregisterClientFromAll(const LNotificationReceiver* client) const;
  // Asks every registered receiver, pools and registrations from the last to the first, to unregister
  // (OnUnregister); a receiver may refuse and stay. Returns 0.
  int UnregisterAllClients() const;
  // 0 with the registration's mask, or E_FAIL when the name does not intern or the client is not
  // registered for it.
  int GetClientMask(const LNotificationReceiver* client, const WCHAR* name, int& mask) const;

  LNotificationClientPool* FindPool(NotificationId id) const;
  bool HasClient(const LNotificationReceiver* client) const;
  int GetRegistrationCount() const { return registrations_; }

 protected:
  LNotificationDistributor();
  ~LNotificationDistributor() override;

 private:
  // A reference that keeps this distributor alive through a call that may drop its registrations;
  // null for an object nobody holds yet.
  ConstRCPtr<LNotificationDistributor> KeepAlive() const;
  void AddRegistration() const;
  // Gives back one registration's reference (and the registry's with the last); may free this object,
  // so it is always the caller's last use of it.
  void DropRegistration() const;

  mutable RCPtrArray<LNotificationClientPool, 1, 0> pools_;
  mutable int registrations_ = 0;
};

}  // namespace VL

VL_CLASS_NAME(VL::LNotificationDistributor);
