/*
 * Ties the pages' mirror to the engine in both directions. Initialize subscribes
 * OnParamStateChange to the application center's state changes and asks the engine to broadcast
 * the attached state, then every device value. Each incoming pair is routed by ApplyDeviceValue,
 * while writes from the pages pass through NotifyParamValueChange to the engine. idBeingApplied_
 * and showingHeldValues_ are the shared state that keeps values being shown from being written
 * back.
 */
#include "MainControl.h"

#include "Common/AppText.h"
#include "DeviceView.h"
#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationNames.h"
#include "RootModuleEngine.h"
#include "Utilities/Exception.h"
#include "Utilities/VariantPair.h"

namespace VL {

LMainControl::LMainControl(const ConstRCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}

LMainControl::~LMainControl() {
  deviceView_ = nullptr;
  handler_ = nullptr;
}

int LMainControl::Initialize() {
  int result = LControl::Initialize();
  if (result < 0) return result;
  handler_ = LNotificationHandler<LMainControl>::Create(this);
  if (!handler_) return E_FAIL;
  deviceView_ = RCPtr<LDeviceView>(ConstRCPtr<LDeviceView>(FindChildByName(u"viewDevice")));
  // Without a device view the result is E_FAIL, yet the subscription and the broadcasts below
  // still take place.
  result = deviceView_ ? 0 : E_FAIL;
  const int subscribed =
      handler_->AddHandler(&LMainControl::OnParamStateChange, GetApplicationCenter(), NID_PARAM_MODULE_STATE_CHANGE, 0);
  if (subscribed < 0) ThrowFailedResult(subscribed, ThrowSite{"VL::LMainControl::Initialize", "UI\\MainControl", 41});
  SetFirstParamID(nullptr, 0, 0);
  if (RCPtr<LRootModuleEngine> engine{LRootModuleEngine::GetRootModuleEngine()}) {
    engine->BroadcastParamValues(GetFirstParamID() + PARAM_ATTACHED_STATE, 1);
    engine->BroadcastParamValues(GetFirstParamID(), kDeviceParamCount);
  }
  return result;
}

int LMainControl::OnParamStateChange(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                     const ConstRCPtr<LNotification>& notification) {
  // A notification without a key-value pair is ignored and still answered with 1.
  const auto* pair = dynamic_cast<const LVariantPair*>(notification ? notification->GetParameter().Get() : nullptr);
  if (!pair) return 1;
  ConstRCPtr<LControl> self(this);
  const int id = static_cast<int>(pair->key);
  idBeingApplied_ = id;
  // A page that throws (an identifier it does not own) must not leave the guard up for good.
  struct Restore {
    int& id;
    ~Restore() { id = -1; }
  } restore{idBeingApplied_};
  ApplyDeviceValue(id, pair->value);
  return 1;
}

void LMainControl::ApplyDeviceValue(int id, const Variant& value) {
  // Compared in 64 bits so the sum cannot overflow; the attached state goes to the device view
  // alone, never through FindModule.
  if (int64_t{id} == int64_t{GetFirstParamID()} + PARAM_ATTACHED_STATE) {
    if (deviceView_) deviceView_->SetAttachedState(value.ToBool());
    if (value.GetType() == Variant::kEmpty) {
      ShowApplicationMessageBox(GetAppString(u"HARDWARE_CONFIG_ERROR_MESSAGE"),
                                GetAppString(u"HARDWARE_CONFIG_ERROR_TITLE"), MB_ICONERROR);
      GetDefaultNotificationCenter()->PostByName(NID_APP_EXIT_REQ, nullptr);
    }
    return;
  }
  // An empty value for any other identifier leaves the pages as they are.
  if (value.GetType() == Variant::kEmpty) return;
  if (RCPtr<LParameterizedModule> module = FindModule(id)) module->SetParamValueLocal(id, value);
}

int LMainControl::NotifyParamValueChange(int id, const Variant& value) {
  // A suppressed write returns 1 without reaching the engine; E_FAIL comes only when there is no
  // engine.
  if (id == idBeingApplied_ || showingHeldValues_) return 1;
  RCPtr<LRootModuleEngine> engine{LRootModuleEngine::GetRootModuleEngine()};
  if (!engine) return E_FAIL;
  const int result = engine->SetParamValue(id, value);
  // Only a negative result puts the pages back to the engine's value.
  if (result < 0) ShowHeldValue(id);
  return result;
}

void LMainControl::ShowHeldValue(int id) {
  RCPtr<LRootModuleEngine> engine{LRootModuleEngine::GetRootModuleEngine()};
  if (!engine) return;
  ConstRCPtr<LControl> self(this);
  // Putting the pages back is no choice of the user's: nothing is written meanwhile.
  showingHeldValues_ = true;
  struct Restore {
    bool& flag;
    // Reset on every exit, so a throwing page cannot leave writes blocked.
    ~Restore() { flag = false; }
  } restore{showingHeldValues_};
  // The rate list's selection shows a chosen rate: the list goes back first, then the rate.
  const int relative = static_cast<int>(int64_t{id} - GetFirstParamID());
  // A refused rate write applies the held rate list first, then the held rate; any other
  // identifier applies its held value alone.
  if (relative == PARAM_SAMPLE_RATE) ShowHeldValue(*engine, GetFirstParamID() + PARAM_SAMPLE_RATE_LIST);
  ShowHeldValue(*engine, id);
}

void LMainControl::ShowHeldValue(LRootModuleEngine& engine, int id) {
  Variant held;
  // The read's result is not checked: whatever held contains afterwards is applied.
  engine.GetParamValue(id, held);
  ApplyDeviceValue(id, held);
}

RCPtr<IDevice> LMainControl::GetDevice() { return deviceView_ ? RCPtr<IDevice>(deviceView_.Get()) : nullptr; }

int LMainControl::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                    const ConstRCPtr<LNotification>& notification) {
  const int result = handler_ ? handler_->Dispatch(sender, notification) : 0;
  return result != 0 ? result : LControl::DispatchToHandler(sender, notification);
}

int LMainControl::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LControl::OnUnregister(distributor, id);
}

}  // namespace VL
