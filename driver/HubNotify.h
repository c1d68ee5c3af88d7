// What the stream hub reports upward to its device: the device context implements it.
#pragma once

#include <winnt.h>

class HubNotify {
 public:
  // The count of active hub clients left or returned to zero. May run at DISPATCH_LEVEL.
  virtual void OnClientsActiveChanged(bool anyActive) = 0;
  // The ring switched to another rate under configuration `sequence`. May run at DISPATCH_LEVEL.
  virtual void OnRateChanged(ULONG sequence, ULONG rate) = 0;

 protected:
  ~HubNotify() = default;
};
