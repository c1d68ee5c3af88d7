/*
 * Takes one notification's registration and handler entry away for a scope and puts them back
 * afterwards. Failures become failed-result exceptions named after the instance's class.
 */
#include "Notification/AutoNotificationDisabler.h"

#include <exception>
#include <string>

#include <winbase.h>

#include "Utilities/Exception.h"

namespace VL {

namespace {

// The source and the three site values written into each ThrowSite: entry lookup, removal and
// restore.
constexpr std::string_view kSource = "Notification\\NotificationHandler";
constexpr int kGetEntryLine = 249;
constexpr int kRemoveLine = 250;
constexpr int kRestoreLine = 255;

// Builds the name as the template instance reads, for example
// VL::CAutoNotificationDisabler<Owner>::method.
std::string MethodName(std::string_view ownerClass, std::string_view method) {
  std::string text("VL::CAutoNotificationDisabler<");
  return text.append(ownerClass).append(">::").append(method);
}

// Non-negative results pass; a negative one throws with the method's name and site.
void ThrowIfFailed(int result, std::string_view ownerClass, std::string_view method, int line) {
  if (result >= 0) return;
  std::string name = MethodName(ownerClass, method);
  ThrowFailedResult(result, ThrowSite{name, kSource, line});
}

}  // namespace

// Records the uncaught-exception count at entry so the destructor can tell whether it runs during
// unwinding.
AutoNotificationDisablerCore::AutoNotificationDisablerCore(LNotificationHandlerCore* handler,
                                                           const ConstRCPtr<LNotificationDistributor>& sender,
                                                           const WCHAR* name, std::string_view ownerClass)
    : handler_(handler),
      sender_(sender),
      id_(NotificationIdFromName(name)),
      ownerClass_(ownerClass),
      exceptionsAtEntry_(std::uncaught_exceptions()) {
  constexpr std::string_view kConstructor = "CAutoNotificationDisabler";
  // Saves the bound member function and mask first; the destructor needs both to restore the
  // entry.
  ThrowIfFailed(handler_->GetBound(sender_, id_, function_, mask_), ownerClass_, kConstructor, kGetEntryLine);
  // Both removal steps run before a single check; a failed table removal overrides the
  // unregistration result with E_FAIL.
  int result = handler_->GetOwnerClient()->UnregisterNotification(sender_, id_);
  if (!handler_->RemoveEntry(sender_, id_)) result = E_FAIL;
  ThrowIfFailed(result, ownerClass_, kConstructor, kRemoveLine);
}

AutoNotificationDisablerCore::~AutoNotificationDisablerCore() noexcept(false) {
  int result = handler_->AddBound(function_, sender_, id_, mask_);
  if (result >= 0) return;
  // Throws only when no new exception has begun since construction. Otherwise a second throw
  // during unwinding would end the process, so the failure goes to the debugger's output instead.
  if (std::uncaught_exceptions() == exceptionsAtEntry_) {
    ThrowIfFailed(result, ownerClass_, "~CAutoNotificationDisabler", kRestoreLine);
  }
  std::string name = MethodName(ownerClass_, "~CAutoNotificationDisabler");
  std::string text = ComposeExceptionMessage(ExceptionKind<FailedResultException>(), FormatVLResult(result),
                                             ThrowSite{name, kSource, kRestoreLine});
  OutputDebugStringA(text.append("\n").c_str());
}

}  // namespace VL
