// A named notification center: a distributor with its own queue, which delivers through the center
// itself. Centers are made and kept by the center manager; application-wide notifications go through
// the default center, "application".
#pragma once

#include "Notification/NotificationDistributor.h"
#include "Notification/NotificationQueue.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

class LNotificationCenter : public LNotificationDistributor, public LNotificationQueue {
 public:
  static RCPtr<LNotificationCenter> Create(const StringT<WCHAR, char>& name);

  const StringT<WCHAR, char>& GetName() const { return name_; }

  // Clears the center's clients and shuts its queue down; S_OK when no internal reference remains and
  // the count is 1, else E_FAIL.
  HRESULT ReleaseInternalReferences() override;

 private:
  explicit LNotificationCenter(const StringT<WCHAR, char>& name) : name_(name) {}
  ~LNotificationCenter() override = default;

  StringT<WCHAR, char> name_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LNotificationCenter);
