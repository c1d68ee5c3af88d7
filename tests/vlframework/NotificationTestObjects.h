// Small objects for the notification tests: a distributor, and a client that logs what it receives and
// can act while it is being called.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Notification/NotificationClient.h"
#include "Notification/NotificationDistributor.h"

namespace test {

class Source : public VL::LNotificationDistributor {
 public:
  explicit Source(bool* destroyed = nullptr) : destroyed_(destroyed) {}

 protected:
  ~Source() override {
    if (destroyed_) *destroyed_ = true;
  }

 private:
  bool* destroyed_;
};

// What a recorder was handed: the notification itself may be pooled or freed afterwards.
struct Received {
  const VL::LNotification* address;
  VL::NotificationId id;
  VL::ConstRCPtr<VL::LRefCountedObject> parameter;
};

class Recorder : public VL::LNotificationClient {
 public:
  using Action = std::function<void(Recorder& self, const VL::ConstRCPtr<VL::LNotificationDistributor>& sender,
                                    const VL::ConstRCPtr<VL::LNotification>& notification)>;

  Recorder(std::string name, std::vector<std::string>* log, bool* destroyed = nullptr)
      : name(std::move(name)), log(log), destroyed_(destroyed) {}

  int ReceiveNotification(const VL::ConstRCPtr<VL::LNotificationDistributor>& sender,
                          const VL::ConstRCPtr<VL::LNotification>& notification) override {
    ++calls;
    if (log) log->push_back(name);
    received.push_back(Received{notification.Get(), notification->GetId(), notification->GetParameter()});
    if (onReceive) onReceive(*this, sender, notification);
    return 0;
  }

  std::string name;
  std::vector<std::string>* log;
  Action onReceive;
  int calls = 0;
  std::vector<Received> received;

 private:
  ~Recorder() override {
    if (destroyed_) *destroyed_ = true;
  }
  bool* destroyed_;
};

}  // namespace test

VL_CLASS_NAME(test::Source);
VL_CLASS_NAME(test::Recorder);
