// A scope in which an owner neither receives nor handles one notification from one sender: the
// constructor takes the owner's registration and the handler table's entry away, the destructor puts
// both back with the saved member function and mask. Every other registration is untouched. Failures
// throw the framework's failed-result exception naming the instance's constructor or destructor; when
// the destructor runs because an exception is already passing, a failure to restore is written to the
// debugger's output instead, so the passing exception is the one the caller gets.
#pragma once

#include "Notification/NotificationHandler.h"

namespace VL {

// The work of every CAutoNotificationDisabler, whatever its owner class.
class AutoNotificationDisablerCore {
 public:
  AutoNotificationDisablerCore(const AutoNotificationDisablerCore&) = delete;
  AutoNotificationDisablerCore& operator=(const AutoNotificationDisablerCore&) = delete;

 protected:
  AutoNotificationDisablerCore(LNotificationHandlerCore* handler, const ConstRCPtr<LNotificationDistributor>& sender,
                               const WCHAR* name, std::string_view ownerClass);
  ~AutoNotificationDisablerCore() noexcept(false);

 private:
  RCPtr<LNotificationHandlerCore> handler_;
  ConstRCPtr<LNotificationDistributor> sender_;
  NotificationId id_;
  LNotificationHandlerCore::Bound function_ = nullptr;
  int mask_ = 0;
  std::string_view ownerClass_;
  int exceptionsAtEntry_;
};

template <class T>
class CAutoNotificationDisabler : private AutoNotificationDisablerCore {
 public:
  CAutoNotificationDisabler(const RCPtr<LNotificationHandler<T>>& handler,
                            const ConstRCPtr<LNotificationDistributor>& sender, const WCHAR* name)
      : AutoNotificationDisablerCore(handler.Get(), sender, name, TypeName<T>::value) {}
};

}  // namespace VL
