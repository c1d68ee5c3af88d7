// The panel engine: it creates the process's root module and turns every parameter change the root
// reports, from the device library or from a local write, into a queued "NID_PARAM_MODULE_STATE_CHANGE"
// on the default notification center, with a VL::LVariantPair of the identifier (relative to the first
// identifier) and the value. The pages read, write and re-send parameters through it, and post
// "NID_PARAM_MODULE_CHANGE_REQ" with such a pair to write one.
//
// Threads: everything runs on the UI thread except PostParamStateChange, which runs on the device
// library's thread under the root lock and only creates objects and posts (lock order: root lock, then
// the queue lock).
#pragma once

#include "Notification/NotificationClient.h"
#include "Notification/NotificationHandler.h"
#include "RootModule.h"

class LRootModuleEngine : public VL::LNotificationClient {
 public:
  // Not initialised: it ignores notifications, and its three calls must wait for Initialize.
  static VL::RCPtr<LRootModuleEngine> Create();

  // Subscribes to "NID_PARAM_MODULE_CHANGE_REQ" at the default center (a failure throws the failed-result
  // exception of "LRootModuleEngine::Initialize"), creates the root module with the first identifier
  // (its result is not checked: a root that exists already stays) and returns 0.
  int Initialize(int firstParamID);

  // Once initialised, hands the notification to the handler table.
  int ReceiveNotification(const VL::ConstRCPtr<VL::LNotificationDistributor>& sender,
                          const VL::ConstRCPtr<VL::LNotification>& notification) override;
  int OnUnregister(const VL::ConstRCPtr<VL::LNotificationDistributor>& distributor, VL::NotificationId id) override;

  // The root's GetModuleParamValue of id; 0 (E_FAIL before Initialize).
  int GetParamValue(int id, VL::Variant& value);
  // The root's SetModuleParamValue of id: 0 or more applied, negative refused (E_FAIL before Initialize).
  int SetParamValue(int id, const VL::Variant& value);
  // Posts every value from start to start + count - 1 again, the attached state read live.
  int BroadcastParamValues(int start, int count);

  // Queues "NID_PARAM_MODULE_STATE_CHANGE" with (id, a copy of value); the post's result.
  int PostParamStateChange(int id, const VL::Variant& value);

  // The engine the running application holds (a new reference); null when it holds none. The application
  // hands its engine in when it makes it and takes it back (null) before it goes; the reference left at
  // exit is released with the process-wide objects. UI thread only.
  static VL::ConstRCPtr<LRootModuleEngine> GetRootModuleEngine();
  static void SetRootModuleEngine(const VL::ConstRCPtr<LRootModuleEngine>& engine);

 private:
  LRootModuleEngine() = default;
  ~LRootModuleEngine() override;

  // "NID_PARAM_MODULE_CHANGE_REQ": a VL::LVariantPair parameter is written as SetParamValue; any other is
  // ignored. 1 (handled).
  int OnParamChangeRequest(const VL::ConstRCPtr<VL::LNotificationDistributor>& sender,
                           const VL::ConstRCPtr<VL::LNotification>& notification);
  // The root's change callback; context is the engine.
  static void OnParamValueChange(void* context, int id, const VL::Variant* value);

  VL::RCPtr<VL::LNotificationHandler<LRootModuleEngine>> handler_;
  bool initialized_ = false;
  int firstParamID_ = 0;  // written before the root exists, so the library's thread only reads it
};

VL_CLASS_NAME(LRootModuleEngine);
