/*
 * Connects the up-down's parts to its range value. Initialize finds the text box and the two
 * buttons, makes the buttons auto-repeat, reads the skin's step and decimals and subscribes to the
 * box's validation and the buttons' repeat notifications; PostInitialize then shows the value.
 * Every change of value rewrites the text through FormatValue, which maps the normalized value
 * back into the range. Validation turns typed text into a number, clamps it into the range and
 * writes it back formatted. The characters the box accepts follow the decimals and the sign of the
 * lower limit.
 */
#include "Controls/NumericUpDown.h"

#include <algorithm>

#include <wincrt.h>
#include <winuser.h>

#include "Application/KeyParam.h"
#include "ControlBase/ResultWords.h"
#include "Controls/TextValidationParams.h"
#include "Controls/ValueSteps.h"
#include "Notification/NotificationNames.h"

namespace VL {

namespace {

// Up and Down pressed without modifiers, as whole key words.
constexpr int32_t kUpDown = KeyCode::KeyDownWord(VK_UP);
constexpr int32_t kDownDown = KeyCode::KeyDownWord(VK_DOWN);

// Null without a notification, or when its parameter is not a text validation record.
LTextValidationParams* RecordOf(const ConstRCPtr<LNotification>& notification) {
  // The record travels as a const payload, but validating receivers are meant to correct it.
  return notification ? const_cast<LTextValidationParams*>(
                            dynamic_cast<const LTextValidationParams*>(notification->GetParameter().Get()))
                      : nullptr;
}

// The text's leading number; 0 when it has none (and for "nan", which no range can hold).
double NumberOf(const StringT<WCHAR, char>& text) {
  const double v = _wtof(text.GetText());
  // NaN is the only value unequal to itself.
  return v == v ? v : 0.0;
}

}  // namespace

int LNumericUpDown::Initialize() {
  const int result = LPanel::Initialize();
  // A part the skin lacks stays null, and every later use checks for it.
  textBox_ = RCPtr<LTextBox>(ConstRCPtr<LTextBox>(FindChildByName(u"textBox")));
  buttonUp_ = RCPtr<LButton>(ConstRCPtr<LButton>(FindChildByName(u"buttonUp")));
  buttonDown_ = RCPtr<LButton>(ConstRCPtr<LButton>(FindChildByName(u"buttonDown")));
  for (const RCPtr<LButton>* button : {&buttonUp_, &buttonDown_}) {
    if (!*button) continue;
    (*button)->autoRepeat = true;
    (*button)->repeating = false;
  }
  ReadNumberProperty(u"STEP", step_);
  double decimals = 0;
  // The skin's number is clamped before truncation: 20 gives 15, -2 gives 0, 2.7 gives 2.
  if (ReadNumberProperty(u"DECIMALS", decimals)) decimals_ = static_cast<int>(std::clamp(decimals, 0.0, double(kMaxDecimals)));
  // Needs the text box found above, so it comes after the lookups.
  UpdateAcceptedCharacters();
  handler_ = LNotificationHandler<LNumericUpDown>::Create(this);
  // Without a handler there are no subscriptions, but the panel's result still stands.
  if (!handler_) return result;
  if (textBox_) {
    handler_->AddHandler(&LNumericUpDown::OnTextValidating, textBox_, NID_TEXTBOX_VALIDATING, 0);
    handler_->AddHandler(&LNumericUpDown::OnTextValidated, textBox_, NID_TEXTBOX_VALIDATED, 0);
  }
  for (const RCPtr<LButton>* button : {&buttonUp_, &buttonDown_}) {
    if (*button) handler_->AddHandler(&LNumericUpDown::OnStepButton, *button, NID_BUTTON_AUTOREPEAT, 0);
  }
  return result;
}

int LNumericUpDown::PostInitialize() {
  SetNotFocusable(false);
  if (buttonUp_) buttonUp_->SetNotFocusable(true);
  if (buttonDown_) buttonDown_->SetNotFocusable(true);
  // A value the skin gave arrived before the text box was known.
  ShowValue();
  return 0;
}

LControl::String LNumericUpDown::FormatValue() const {
  // GetValue is normalized, so the range value is rebuilt before printing.
  return String::FromDouble(ValueFromNormalized(GetValue()), decimals_);
}

void LNumericUpDown::ShowValue() {
  if (textBox_) textBox_->SetText(FormatValue());
}

void LNumericUpDown::SetDecimals(int value) {
  decimals_ = std::clamp(value, 0, kMaxDecimals);
  UpdateAcceptedCharacters();
  ShowValue();
}

void LNumericUpDown::UpdateAcceptedCharacters() {
  if (!textBox_) return;
  String set(u"0123456789");
  if (decimals_ > 0) set = set + String(u".");
  // The smaller limit decides, whichever order they are in: a range of -5 to 10 with 2 decimals
  // accepts "0123456789.-".
  if (std::min(Minimum(), Maximum()) < 0) set = set + String(u"-");
  textBox_->characterSet = set;
  textBox_->characterSetAllows = true;
}

int LNumericUpDown::SetText(const String& text) {
  // Text without a leading number reads as 0, then goes through the range's own normalization.
  SetValue(NormalizedFromValue(NumberOf(text)));
  return 0;
}

int LNumericUpDown::OnValueChanged() {
  if (!textBox_) return 0;
  // Keeps a reference to the up-down while the text box's calls run.
  ConstRCPtr<LControl> self(this);
  ShowValue();
  textBox_->CanLoseFocus();
  return 0;
}

int LNumericUpDown::SetValueRange(double minimum, double maximum, int scale) {
  const int result = LPanel::SetValueRange(minimum, maximum, scale);
  // On failure the accepted characters and the text stay as they were.
  if (result < 0) return result;
  UpdateAcceptedCharacters();
  ShowValue();
  return 0;
}

int LNumericUpDown::OnUnhandledKey(const ConstRCPtr<LKeyParam>& key) {
  if (!key) return E_INVALIDARG;
  // The key is taken either way: a disabled button ignores the click, which its answer does not tell.
  const RCPtr<LButton>& button = key->key.code == kUpDown ? buttonUp_ : buttonDown_;
  if ((key->key.code == kUpDown || key->key.code == kDownDown) && button) {
    (void)SendNotificationTo(button.Get(), NID_SIMULATE_CLICK, nullptr);
  }
  return 0;
}

int LNumericUpDown::OnStepButton(const ConstRCPtr<LNotificationDistributor>& sender,
                                 const ConstRCPtr<LNotification>& /*notification*/) {
  const LNotificationDistributor* from = sender.Get();
  // Matched by pointer identity; a notification from any other sender steps nothing but still
  // counts as handled.
  if (buttonUp_ && from == static_cast<const LNotificationDistributor*>(buttonUp_.Get())) {
    StepRangeValue(*this, step_);
  } else if (buttonDown_ && from == static_cast<const LNotificationDistributor*>(buttonDown_.Get())) {
    StepRangeValue(*this, -step_);
  }
  return kHandled;
}

int LNumericUpDown::OnTextValidating(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                     const ConstRCPtr<LNotification>& notification) {
  LTextValidationParams* record = RecordOf(notification);
  if (!record) return kHandled;
  ConstRCPtr<LControl> self(this);
  // The owner sees the record first: it may correct the text or refuse it.
  Notify(LNotification::Create(NID_TEXTBOX_VALIDATING, notification->GetParameter()));
  // An owner that refused the text leaves the record as it set it.
  if (!record->valid) return kHandled;
  const double minimum = Minimum();
  const double maximum = Maximum();
  // Range 0 to 10, 1 decimal, value 4: typed "12" clamps to 10, differs from 4, so the value
  // becomes 10 and the text "10.0".
  double v = NumberOf(record->text);
  if (v < minimum) {
    v = minimum;
  } else if (v > maximum) {
    v = maximum;
  }
  const double r = ValueFromNormalized(GetValue());
  if (r != v) {
    SetValue(NormalizedFromValue(v));
    record->text = FormatValue();
    record->valid = true;
  } else if (v == minimum || v == maximum) {
    record->text = FormatValue();
    record->valid = true;
  }
  return kHandled;
}

int LNumericUpDown::OnTextValidated(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                    const ConstRCPtr<LNotification>& notification) {
  Notify(LNotification::Create(NID_TEXTBOX_VALIDATED, notification ? notification->GetParameter() : nullptr));
  return kHandled;
}

int LNumericUpDown::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                      const ConstRCPtr<LNotification>& notification) {
  // Handlers run only after initialization; a zero answer falls through to the panel.
  const int result = IsInitialized() && handler_ ? handler_->Dispatch(sender, notification) : 0;
  return result != 0 ? result : LPanel::DispatchToHandler(sender, notification);
}

int LNumericUpDown::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  // Drops the handler's entry for that distributor and id before the panel does its own cleanup.
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LPanel::OnUnregister(distributor, id);
}

}  // namespace VL
