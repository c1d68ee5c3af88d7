// The sample-rate page: the device's rates in a drop-down list "comboBoxSampleRate" and, where the skin
// gives them, radio buttons for the well-known rates ("button8000" ... "button192000"); every child is
// optional. A user's choice is raised as "NID_SAMPLE_RATE_CHANGE" with a VL::LHolder<double>; the
// driver-properties page feeds back the device's list, its rate and the clock mode. With an external
// clock the list's field shows the device's current rate rather than the selected list rate.
//
// Threads: the UI thread only.
#pragma once

#include "Controls/Panel.h"
#include "Utilities/Storage/Array.h"

namespace VL {

class LButton;
class LComboBox;

class LSampleRatePanel : public LPanel {
 public:
  // The rate buttons, by child name, in the order the page keeps them.
  struct RateButton {
    const WCHAR* name;
    double rate;
  };
  static const RateButton kRateButtons[8];

  LSampleRatePanel(const ConstRCPtr<LControl>& parent, const String& name);

  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  // Finds the optional children and subscribes to them; 0 (the panel's result after a runtime error).
  int Initialize() override;

  // 0 when the list or the index changed, 1 when nothing did; E_INVALIDARG for an empty list or an index
  // outside it; E_NOTIMPL without the list and without rate buttons.
  int SetRateList(const Array<double>& rates, unsigned index, bool locked);
  // 0, or E_NOTIMPL without the list and without rate buttons.
  int SetCurrentRate(double rate);
  void SetExternalClock(bool external);

  int OnSelectionChange(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification);
  int OnRateButtonClick(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification);

  const Array<double>& GetRates() const { return rates_; }
  int GetCurrentIndex() const { return currentIndex_; }
  double GetCurrentRate() const { return currentRate_; }
  bool ShowsDeviceRate() const { return showDeviceRate_; }

 protected:
  ~LSampleRatePanel() override;

  int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification) override;

 private:
  bool HasRateButtons() const;
  bool HasPresentation() const { return combo_ || HasRateButtons(); }
  void UpdateRateButtons(bool locked);
  void DisableRateButtons();
  void ShowUnsupportedRateMessage(double rate);
  void RaiseRateChange(double rate);
  // The list's field shows the rate; the page's own write, so the field's notifications are not the user's.
  void ShowRate(double rate);

  RCPtr<LNotificationHandler<LSampleRatePanel>> handler_;
  RCPtr<LComboBox> combo_;
  RCPtr<LButton> rateButtons_[8];
  Array<double> rates_;
  int currentIndex_ = 0;
  double currentRate_ = 0.0;
  bool showDeviceRate_ = true;
  bool updating_ = false;
};

}  // namespace VL

VL_CLASS_NAME(VL::LSampleRatePanel);
