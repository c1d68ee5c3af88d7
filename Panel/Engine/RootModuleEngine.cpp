/*
 * Connects the root module to the notification center. Initialize subscribes the engine to change
 * requests, then creates the root with OnParamValueChange as its callback and the engine as its
 * context. Requests that arrive through ReceiveNotification reach OnParamChangeRequest and become
 * writes through SetParamValue. Changes the root reports come back through OnParamValueChange and
 * are posted as state changes. Callers use relative identifiers: firstParamID_ is added on the way
 * in and subtracted on the way out. A process-wide slot holds the engine that the application
 * hands in.
 */
#include "RootModuleEngine.h"

#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationNames.h"
#include "Utilities/ProcessObject.h"
#include "Utilities/VariantPair.h"

VL::RCPtr<LRootModuleEngine> LRootModuleEngine::Create() { return VL::RCPtr<LRootModuleEngine>(new LRootModuleEngine); }

LRootModuleEngine::~LRootModuleEngine() {
  // Only an engine whose Initialize got past its subscription releases the process's root; one
  // never initialised leaves any root alone.
  if (initialized_) LRootModule::ReleaseRootModule();
  handler_ = nullptr;
}

int LRootModuleEngine::Initialize(int firstParamID) {
  handler_ = VL::LNotificationHandler<LRootModuleEngine>::Create(this);
  int result = handler_->AddHandler(&LRootModuleEngine::OnParamChangeRequest, VL::GetDefaultNotificationCenter(),
                                    VL::NID_PARAM_MODULE_CHANGE_REQ);
  // A failed subscription throws before the root is created, so initialized_ stays false and the
  // destructor releases nothing.
  if (result < 0) VL::ThrowFailedResult(result, {"LRootModuleEngine::Initialize", "Engine\\RootModuleEngine", 38});
  firstParamID_ = firstParamID;
  // The callback converts absolute identifiers back by subtracting firstParamID_, so that field is
  // set before the root can call it.
  LRootModule::CreateRootModule(&OnParamValueChange, this, firstParamID);
  initialized_ = true;
  return 0;
}

int LRootModuleEngine::ReceiveNotification(const VL::ConstRCPtr<VL::LNotificationDistributor>& sender,
                                           const VL::ConstRCPtr<VL::LNotification>& notification) {
  // Before Initialize there is no handler table, and 1 reports the notification as handled without
  // dispatching it.
  if (!initialized_) return 1;
  return handler_->Dispatch(sender, notification);
}

int LRootModuleEngine::OnUnregister(const VL::ConstRCPtr<VL::LNotificationDistributor>& distributor,
                                    VL::NotificationId id) {
  // Drops the table's entry for this distributor and identifier so nothing more is dispatched from
  // it; handler_ is null before Initialize.
  if (handler_) handler_->RemoveEntry(distributor, id);
  return UnregisterNotification(distributor, id);
}

int LRootModuleEngine::OnParamChangeRequest(const VL::ConstRCPtr<VL::LNotificationDistributor>&,
                                            const VL::ConstRCPtr<VL::LNotification>& notification) {
  // The dynamic_cast makes any parameter other than a variant pair a no-op; the unsigned key is
  // cast back to the relative identifier, and SetParamValue's result is not used.
  const auto* pair = dynamic_cast<const VL::LVariantPair*>(notification->GetParameter().Get());
  if (pair) SetParamValue(static_cast<int>(pair->key), pair->value);
  return 1;
}

int LRootModuleEngine::GetParamValue(int id, VL::Variant& value) {
  auto root = LRootModule::GetRootModule();
  if (!root) return E_FAIL;
  // The relative identifier is shifted to the root's: with firstParamID_ 100, id 3 asks the root
  // for identifier 103.
  value = root->GetModuleParamValue(id + firstParamID_);
  return 0;
}

int LRootModuleEngine::SetParamValue(int id, const VL::Variant& value) {
  auto root = LRootModule::GetRootModule();
  return root ? root->SetModuleParamValue(id + firstParamID_, value) : E_FAIL;
}

int LRootModuleEngine::BroadcastParamValues(int start, int count) {
  auto root = LRootModule::GetRootModule();
  // Only the start is shifted; count passes through unchanged.
  return root ? root->BroadcastParamValues(start + firstParamID_, count) : E_FAIL;
}

int LRootModuleEngine::PostParamStateChange(int id, const VL::Variant& value) {
  auto pair = VL::LVariantPair::Create(static_cast<unsigned>(id), value);
  // The center's holder is the manager's own: a copy must not be made on the library's thread.
  return VL::GetDefaultNotificationCenter()->Post(VL::LNotification::Create(VL::NID_PARAM_MODULE_STATE_CHANGE, pair));
}

void LRootModuleEngine::OnParamValueChange(void* context, int id, const VL::Variant* value) {
  auto* engine = static_cast<LRootModuleEngine*>(context);
  // Runs on the library's thread under the root lock and only converts and posts: with
  // firstParamID_ 100, identifier 105 is posted as 5.
  engine->PostParamStateChange(id - engine->firstParamID_, *value);
}

namespace {

// The function-local static builds the slot on first use, and its row registers it with the
// process-wide objects.
VL::ConstRCPtr<LRootModuleEngine>& ApplicationEngine() {
  static VL::ProcessObject<VL::ConstRCPtr<LRootModuleEngine>> engine(VL::ProcessObjectRow::kEngineRootModuleReference);
  return *engine;
}
VL_BUILD_PROCESS_OBJECT(kEngineRootModuleReference, ApplicationEngine);

}  // namespace

// Returns a copy of the held reference, so the caller keeps the engine even if the slot is cleared
// later.
VL::ConstRCPtr<LRootModuleEngine> LRootModuleEngine::GetRootModuleEngine() { return ApplicationEngine(); }

void LRootModuleEngine::SetRootModuleEngine(const VL::ConstRCPtr<LRootModuleEngine>& engine) {
  // Replaces the held reference; handing in null lets go of the previous engine.
  ApplicationEngine() = engine;
}
