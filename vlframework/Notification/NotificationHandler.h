// Per-class handler tables: LNotificationHandler<T> binds (sender, identifier) pairs to member functions
// of its owner T (a LNotificationClient), registers the owner at the sender when an entry is added, and
// calls the bound member function when the owner hands it a matching notification. Each class level of
// an object owns one table and offers a received notification to the most derived table first, going
// on to the base class's table only while Dispatch returns 0.
//
// The work is done once, in LNotificationHandlerCore; the template only restores the owner's member
// function type. Tables are used on the UI thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "Notification/NotificationClient.h"

namespace VL {

// The key of an entry: the distributor that raises the notification (null for notifications handed
// straight to the owner) and the identifier. Ordered by sender, then identifier.
struct Receivable {
  const LNotificationDistributor* sender;
  NotificationId id;

  bool operator<(const Receivable& other) const;
};

class LNotificationHandlerCore : public virtual LRefCountedObject {
 public:
  class AnyOwner;
  // Every owner's member functions are kept in this one type; converting a pointer to member function
  // to another such type and back gives the original.
  using Bound = int (AnyOwner::*)(const ConstRCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&);

  // Removes the entry for (sender, name) and returns true when there was one; the owner's registration
  // at the sender is not touched.
  bool RemoveEntry(const ConstRCPtr<LNotificationDistributor>& sender, const WCHAR* name);
  bool HasEntry(const ConstRCPtr<LNotificationDistributor>& sender, const WCHAR* name) const;

  // The owner's registration of an entry is made here: AddHandler's and AddDirectHandler's work.
  int AddBound(Bound function, const ConstRCPtr<LNotificationDistributor>& sender, const WCHAR* name, int mask);
  int AddDirectBound(Bound function, const WCHAR* name);
  // GetEntry's work: 0, or E_FAIL when there is no entry or the owner is not registered at the sender;
  // function is set whenever there is an entry.
  int GetBound(const ConstRCPtr<LNotificationDistributor>& sender, const WCHAR* name, Bound& function,
               int& mask) const;
  LNotificationClient* GetOwnerClient() const { return owner_; }

 protected:
  explicit LNotificationHandlerCore(LNotificationClient* owner) : owner_(owner) {}
  ~LNotificationHandlerCore() override = default;

  // The entry for the notification from sender, if any.
  bool FindBound(const LNotificationDistributor* sender, const ConstRCPtr<LNotification>& notification,
                 Bound& function) const;

 private:
  LNotificationClient* owner_;
  std::map<Receivable, Bound> entries_;
};

template <class T>
class LNotificationHandler : public LNotificationHandlerCore {
 public:
  using Handler = int (T::*)(const ConstRCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&);

  // The owner keeps the table (an RCPtr: entries are added and removed through it); the table keeps a
  // plain pointer to the owner and never outlives it.
  static RCPtr<LNotificationHandler> Create(T* owner) { return RCPtr<LNotificationHandler>(new LNotificationHandler(owner)); }

  // Registers the owner at sender for name with mask and binds function to (sender, identifier); an
  // existing entry keeps its function (the registration takes the new mask all the same). 0,
  // E_INVALIDARG for a null sender, E_FAIL when the registration yields no identifier.
  int AddHandler(Handler function, const ConstRCPtr<LNotificationDistributor>& sender, const WCHAR* name,
                 int mask = 0) {
    return AddBound(reinterpret_cast<Bound>(function), sender, name, mask);
  }
  // Binds function to (no sender, name) for notifications handed straight to the owner: 0, or E_FAIL
  // when the name does not intern.
  int AddDirectHandler(Handler function, const WCHAR* name) {
    return AddDirectBound(reinterpret_cast<Bound>(function), name);
  }
  // The bound function's result, or 0 when no entry matches.
  int Dispatch(const ConstRCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification) const {
    Bound function;
    if (!FindBound(sender.Get(), notification, function)) return 0;
    return (owner_->*reinterpret_cast<Handler>(function))(sender, notification);
  }
  // 0 with the entry's function and the registration's mask; E_FAIL when there is no entry or the
  // owner is not registered at the sender.
  int GetEntry(const ConstRCPtr<LNotificationDistributor>& sender, const WCHAR* name, Handler& function,
               int& mask) const {
    Bound bound = nullptr;
    int result = GetBound(sender, name, bound, mask);
    if (bound) function = reinterpret_cast<Handler>(bound);
    return result;
  }
  T* GetOwner() const { return owner_; }

 private:
  explicit LNotificationHandler(T* owner) : LNotificationHandlerCore(owner), owner_(owner) {}
  ~LNotificationHandler() override = default;

  T* owner_;
};

// "class VL::LNotificationHandler<class X>" for an owner class X.
std::string NotificationHandlerTypeName(std::string_view ownerClass);

}  // namespace VL

VL_CLASS_NAME(VL::LNotificationHandlerCore);

template <class T>
struct VL::TypeName<VL::LNotificationHandler<T>> {
  struct Text {
    operator std::string_view() const {
      static const std::string text = NotificationHandlerTypeName(TypeName<T>::value);
      return text;
    }
  };
  static constexpr Text value{};
};
