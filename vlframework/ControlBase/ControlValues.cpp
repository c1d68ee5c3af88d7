// Text, values, properties, notifications, menus, idle requests and deferred closes: the base answers of a
// control.
#include <cmath>

#include "ControlBase/Control.h"
#include "ControlBase/Look.h"
#include "Notification/NotificationNames.h"
#include "System/RootWindow.h"
#include "Utilities/Exception.h"

namespace VL {

int LControl::ReceiveNotification(const ConstRCPtr<LNotificationDistributor>& sender,
                                  const ConstRCPtr<LNotification>& notification) {
  // Nothing reaches a control before its creator has run the whole creation sequence.
  if (!initialized_) return 0;
  return DispatchToHandler(sender, notification);
}

int LControl::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                const ConstRCPtr<LNotification>& notification) {
  return handler_ ? handler_->Dispatch(sender, notification) : 0;
}

int LControl::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  return LNotificationClient::OnUnregister(distributor, id);
}

int LControl::SendNotificationTo(LNotificationReceiver* receiver, const WCHAR* name,
                                 const ConstRCPtr<LRefCountedObject>& parameter) {
  if (!receiver) return E_INVALIDARG;
  ConstRCPtr<LNotification> notification = LNotification::Create(name, parameter);
  if (!notification) return E_INVALIDARG;
  return receiver->ReceiveNotification(ConstRCPtr<LNotificationDistributor>(this), notification);
}

int LControl::SetText(const String& text) { return SetTextImpl(text, true) ? 0 : 1; }

bool LControl::SetTextImpl(const String& text, bool relayout) {
  if (text == text_) return false;
  text_ = text;
  for (int i = 0; i < looks_.GetCount(); ++i) {
    if (const RCPtr<LLook>& look = looks_[static_cast<uint32_t>(i)]) look->SetText(text);
  }
  if (rootWindow_ && !parent_) RCPtr<LRootWindow>(rootWindow_)->SetTitle(text);
  if (relayout) RelayoutFromRules();
  InvalidateAll();
  return true;
}

LControl::String LControl::GetString(const WCHAR* identifier) const {
  String text;
  if (stringTable_) stringTable_->GetString(identifier, text);
  return text;
}

double LControl::SetValue(double value) {
  const double clamped = std::fmax(0.0, std::fmin(1.0, value));
  if (clamped != value_) {
    value_ = clamped;
    OnValueChanged();
    Notify(LNotification::Create(NID_VALUE_CHANGE, nullptr));
  }
  return value_;
}

int LControl::SetValueRange(double minimum, double maximum, int scale) {
  minimum_ = minimum;
  maximum_ = maximum;
  scale_ = scale;
  return 0;
}

double LControl::ValueFromNormalized(double t) const { return minimum_ + t * (maximum_ - minimum_); }

double LControl::NormalizedFromValue(double value) const {
  return maximum_ == minimum_ ? 0.0 : (value - minimum_) / (maximum_ - minimum_);
}

ConstRCPtr<LControl> LControl::GetEditTarget() const {
  if (IsEditTarget()) return Self();
  return parent_ ? parent_->GetEditTarget() : nullptr;
}

int LControl::PerformEdit(int /*edit*/) {
  throw Exception<std::logic_error>("LControl::PerformEdit must be overridden");
}

int LControl::ApplyProperties() {
  if (!descriptor_ || !descriptor_->properties) return 0;
  auto flag = [this](const WCHAR* name) {
    String text;
    return descriptor_->properties->GetString(name, text) && text.ToLower().TrimChars() == u"true";
  };
  if (flag(u"NOT_FOCUSABLE")) SetNotFocusable(true);
  useParentToolTip_ = flag(u"USE_PARENT_TOOLTIP");
  wantsTab_ = flag(u"WANTS_TAB");
  return 0;
}

int LControl::ShowToolTip(bool /*show*/) { return 0; }

int LControl::ReadMenuDescriptors(RCPtrArray<LMenuDescriptor>& /*menus*/) { return 1; }
int LControl::SetContextMenu(const ConstRCPtr<LMenuDescriptor>& /*menu*/) { return E_NOTIMPL; }
int LControl::RegisterMenuAccelerators(const ConstRCPtr<LMenuDescriptor>& /*menu*/, bool /*add*/) { return E_NOTIMPL; }
int LControl::ShowContextMenu(const ConstRCPtr<LMenuDescriptor>& /*menu*/) { return E_NOTIMPL; }

int LControl::OnAttachedToRootWindow() {
  for (int i = 0; i < children_.GetCount(); ++i) {
    RCPtr<LControl> child = children_.GetAt(static_cast<uint32_t>(i), kCreationOrder);
    child->OnAttachedToRootWindow();
  }
  return 0;
}

int LControl::RequestIdle() {
  ++idleRequests_;
  return 0;
}

int LControl::ReleaseIdleRequest() {
  if (idleRequests_ <= 0) return 1;
  --idleRequests_;
  return 0;
}

int LControl::CloseChildOnIdle(const ConstRCPtr<LControl>& child) {
  if (!child || child->parent_.Get() != this) return E_INVALIDARG;
  deferredCloses_.Add(RCPtr<LControl>(child));
  return 0;
}

int LControl::ProcessDeferredCloses() {
  while (deferredCloses_.GetCount() > 0) {
    RCPtr<LControl> child;
    deferredCloses_.RemoveItem(0, child);
    if (child->parent_.Get() == this) child->Close();
  }
  return 0;
}

}  // namespace VL
