/*
 * Offers the device's sample rates through a drop-down list, eight radio buttons with fixed rates,
 * or both, depending on which of these the skin provides, and raises NID_SAMPLE_RATE_CHANGE with a
 * double holder when the user picks a rate. SetRateList takes the device's list, current index and
 * lock state. SetCurrentRate and SetExternalClock decide whether the combo's field shows the
 * device's actual rate or the listed one. The updating_ flag marks the page's own writes to the
 * combo, so OnSelectionChange does not raise them back as choices.
 */
#include "Common/SampleRatePanel.h"

#include <stdexcept>

#include "Common/AppText.h"
#include "Common/FindChild.h"
#include "Controls/Button.h"
#include "Controls/ComboBox.h"
#include "Notification/NotificationNames.h"
#include "ObjectBase/Holder.h"
#include "Utilities/Exception.h"

namespace VL {
namespace {

constexpr ThrowSite Site(int line) {
  return ThrowSite{"VL::LSampleRatePanel::Initialize", "UI\\Common\\SampleRatePanel", line};
}

LControl::String RateText(double rate) { return LControl::String::FromDouble(rate, 0); }

}  // namespace

// Each entry pairs a button's skin name with the fixed rate it raises; a listed rate equal to one
// of these rates enables that button.
const LSampleRatePanel::RateButton LSampleRatePanel::kRateButtons[8] = {
    {u"button8000", 8000},   {u"button22050", 22050}, {u"button44100", 44100},   {u"button48000", 48000},
    {u"button88200", 88200}, {u"button96000", 96000}, {u"button176400", 176400}, {u"button192000", 192000},
};

LSampleRatePanel::LSampleRatePanel(const ConstRCPtr<LControl>& parent, const String& name) : LPanel(parent, name) {}

LSampleRatePanel::~LSampleRatePanel() {
  rates_.SetCount(0);
  for (int i = 7; i >= 0; --i) rateButtons_[i] = nullptr;
  combo_ = nullptr;
  handler_ = nullptr;
}

int LSampleRatePanel::Initialize() {
  const int base = LPanel::Initialize();
  if (base < 0) return base;
  handler_ = LNotificationHandler<LSampleRatePanel>::Create(this);
  // Without a handler the panel keeps the base result and looks for no children.
  if (!handler_) return base;
  try {
    // Every child here is optional, so a missing combo or button is skipped; a failed subscription
    // throws, and once caught it ends Initialize with the base result.
    combo_ = FindChildAs<LComboBox>(*this, u"comboBoxSampleRate");
    if (combo_) {
      const int subscribed = handler_->AddHandler(&LSampleRatePanel::OnSelectionChange, combo_, NID_SELECTION_CHANGE, 0);
      if (subscribed < 0) ThrowFailedResult(subscribed, Site(38));
    }
    for (int i = 0; i < 8; ++i) {
      rateButtons_[i] = FindChildAs<LButton>(*this, kRateButtons[i].name);
      if (!rateButtons_[i]) continue;
      rateButtons_[i]->isRadio = true;
      const int subscribed =
          handler_->AddHandler(&LSampleRatePanel::OnRateButtonClick, rateButtons_[i], NID_LEFT_CLICK, 0);
      if (subscribed < 0) ThrowFailedResult(subscribed, Site(45 + 7 * i));
    }
  } catch (const std::runtime_error&) {
    return base;
  }
  return 0;
}

bool LSampleRatePanel::HasRateButtons() const {
  for (const RCPtr<LButton>& button : rateButtons_)
    if (button) return true;
  return false;
}

int LSampleRatePanel::OnSelectionChange(const ConstRCPtr<LNotificationDistributor>& sender,
                                        const ConstRCPtr<LNotification>& /*notification*/) {
  // Writes made by the page itself, other senders and an index outside the list, such as -1 for no
  // selection, raise nothing.
  if (!combo_ || updating_ || !IsFrom(sender, combo_.Get())) return 1;
  const int index = combo_->GetSelectedIndex();
  if (index >= 0 && index < rates_.GetCount()) RaiseRateChange(rates_[index]);
  return 1;
}

int LSampleRatePanel::OnRateButtonClick(const ConstRCPtr<LNotificationDistributor>& sender,
                                        const ConstRCPtr<LNotification>& /*notification*/) {
  for (int i = 0; i < 8; ++i) {
    if (IsFrom(sender, rateButtons_[i].Get())) {
      RaiseRateChange(kRateButtons[i].rate);
      return 1;
    }
  }
  return 0;
}

void LSampleRatePanel::RaiseRateChange(double rate) {
  ConstRCPtr<LHolder<double>> holder = LHolder<double>::Create();
  holder->Value() = rate;
  Notify(LNotification::Create(NID_SAMPLE_RATE_CHANGE, holder));
}

// The field only: the combo box's own SetText would select the item of that rate, and with an external
// clock the device's rate is not a choice from the list.
void LSampleRatePanel::ShowRate(double rate) {
  // The previous flag is restored rather than cleared, so a call made while an update is already
  // running keeps the flag set.
  const bool wasUpdating = updating_;
  updating_ = true;
  combo_->LControl::SetText(RateText(rate));
  updating_ = wasUpdating;
}

int LSampleRatePanel::SetRateList(const Array<double>& rates, unsigned index, bool locked) {
  const int count = rates.GetCount();
  // An empty list or an out-of-range index is refused before anything changes, and so is a call
  // without a presentation, with E_NOTIMPL.
  if (count == 0 || index >= static_cast<unsigned>(count)) return E_INVALIDARG;
  if (!HasPresentation()) return E_NOTIMPL;
  bool listChanged = count != rates_.GetCount();
  // The lists are compared element by element: a new {44100, 48000} against a held {44100, 48000}
  // is unchanged, so with the same index and selection nothing is rewritten and the call returns
  // 1.
  for (int i = 0; !listChanged && i < count; ++i) listChanged = rates[i] != rates_[i];
  rates_ = rates;
  // A selection the user moved counts as a change too: the list then shows the unit's index again.
  const bool changed = listChanged || static_cast<int>(index) != currentIndex_ ||
                       (combo_ && combo_->GetSelectedIndex() != static_cast<int>(index));
  currentIndex_ = static_cast<int>(index);
  // In device-rate mode the last rate received is kept; otherwise, or before any rate has arrived,
  // the listed rate at the index becomes current.
  if (!showDeviceRate_ || currentRate_ == 0.0) currentRate_ = rates_[currentIndex_];
  if (combo_) {
    if (listChanged) {
      // Emptying and refilling the list is no choice of a rate.
      updating_ = true;
      combo_->SetSelectedIndex(-1);
      combo_->SetItemCount(0);
      combo_->SetItemCount(count);
      // Every index is inside the count just set; only a combo without its list refuses, and it shows nothing.
      for (int i = 0; i < count; ++i) (void)combo_->SetItemByValue(i, RateText(rates_[i]));
      updating_ = false;
    }
    if (changed) {
      // A selection that moves raises its rate: the main control's guard drops it when it is the rate
      // being applied, and passes it on while the list is.
      combo_->SetSelectedIndex(currentIndex_);
      ShowRate(currentRate_);
    }
    // The combo is usable only when the list is unlocked and offers at least two rates.
    combo_->SetEnabled(!locked && count >= 2);
  }
  if (HasRateButtons()) UpdateRateButtons(locked);
  return changed ? 0 : 1;
}

int LSampleRatePanel::SetCurrentRate(double rate) {
  currentRate_ = rate;
  // The rate is stored even without a presentation, but it is shown only in device-rate mode with
  // a list present.
  if (!HasPresentation()) return E_NOTIMPL;
  if (showDeviceRate_ && rates_.GetCount() > 0 && combo_) ShowRate(rate);
  return 0;
}

void LSampleRatePanel::SetExternalClock(bool external) {
  // Device-rate mode needs an external clock and no rate buttons; leaving it shows the listed rate
  // at the current index again.
  showDeviceRate_ = external && !HasRateButtons();
  if (showDeviceRate_) return;
  if (currentIndex_ >= 0 && currentIndex_ < rates_.GetCount()) {
    currentRate_ = rates_[currentIndex_];
    if (combo_) ShowRate(currentRate_);
  }
}

void LSampleRatePanel::DisableRateButtons() {
  for (const RCPtr<LButton>& button : rateButtons_)
    if (button) button->SetEnabled(false);
}

void LSampleRatePanel::UpdateRateButtons(bool locked) {
  if (!HasRateButtons()) return;
  // All buttons are disabled first. A button is then enabled when its rate is listed, or, when
  // locked, only for the current rate. Listed rates that match no button are ignored, and a listed
  // fixed rate whose button the skin lacks brings up a message box on every call.
  DisableRateButtons();
  for (int i = 0; i < rates_.GetCount(); ++i) {
    for (int b = 0; b < 8; ++b) {
      if (rates_[i] != kRateButtons[b].rate) continue;
      const RCPtr<LButton>& button = rateButtons_[b];
      if (!button) {
        ShowUnsupportedRateMessage(rates_[i]);
        continue;
      }
      if (!locked || i == currentIndex_) button->SetEnabled(true);
      if (i == currentIndex_) {
        button->SetValue(1.0);
        if (ContainsFocus()) (void)button->SetFocus(true);  // the rate is shown either way
      }
    }
  }
}

void LSampleRatePanel::ShowUnsupportedRateMessage(double rate) {
  // The message is segment 1, then the rate printed with %lf, then segment 2, with a space between
  // each part.
  String text = GetAppString(u"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_1");
  text += String(u" ");
  text += String::Format(u"%lf", rate);
  text += String(u" ");
  text += GetAppString(u"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_2");
  ShowApplicationMessageBox(text, GetAppString(u"PANEL_ERROR_CAPTION"), MB_ICONERROR);
}

int LSampleRatePanel::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                        const ConstRCPtr<LNotification>& notification) {
  // A nonzero handler result ends dispatch; zero lets the base panel handle the notification.
  const int result = handler_ ? handler_->Dispatch(sender, notification) : 0;
  return result != 0 ? result : LPanel::DispatchToHandler(sender, notification);
}

int LSampleRatePanel::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LPanel::OnUnregister(distributor, id);
}

}  // namespace VL
