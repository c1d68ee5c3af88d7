// The framework's numeric entry field: a panel whose skin gives a "textBox" that shows and edits the range
// value and two auto-repeating buttons, "buttonUp" and "buttonDown", that step it (Up and Down click them
// too). The text always shows the range value with a fixed number of decimals; typed text takes effect
// when the text box validates it: read as a number, clamped into the range and written back formatted,
// unless it already says the current value inside the range. The box's validation notifications are
// raised again as the up-down's, with the same record.
//
// The step and the number of decimals come from the skin ("STEP", "DECIMALS") or from their setters.
// Parts a skin leaves out are simply missing: without a text box nothing is shown or typed, without a
// button there is nothing to click.
//
// Threads: the UI thread only.
#pragma once

#include "Controls/Button.h"
#include "Controls/Panel.h"
#include "Controls/TextBox.h"
#include "Notification/NotificationHandler.h"

namespace VL {

class LNumericUpDown : public LPanel {
 public:
  LNumericUpDown(const ConstRCPtr<LControl>& parent, const String& name) : LPanel(parent, name) {}

  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  // The text read as a number becomes the range value (clamped); 0.
  int SetText(const String& text) override;
  // The formatted value into the text box, then the box's validation.
  int OnValueChanged() override;
  // E_INVALIDARG for a scale other than 0 and 1, or 1 with a limit not above 0; else 0, with the accepted
  // characters and the text redone for the unchanged normalized value.
  [[nodiscard]] int SetValueRange(double minimum, double maximum, int scale) override;
  // Up and Down click the step buttons; every key ends here.
  int OnUnhandledKey(const ConstRCPtr<LKeyParam>& key) override;
  // The parts, the skin's step and decimals, the subscriptions; the panel's result.
  int Initialize() override;
  // The up-down takes the focus (its text box holds it), the buttons do not; the text shows the value; 0.
  int PostInitialize() override;

  // The range value printed with the decimals.
  String FormatValue() const;
  // The range-value step of the buttons.
  void SetStep(double value) { step_ = value; }
  double GetStep() const { return step_; }
  // Decimals shown (0 .. kMaxDecimals); the accepted characters and the text follow.
  void SetDecimals(int value);
  int GetDecimals() const { return decimals_; }
  const RCPtr<LTextBox>& GetTextBox() const { return textBox_; }

  // Handlers of the parts' notifications.
  int OnStepButton(const ConstRCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification);
  int OnTextValidating(const ConstRCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification);
  int OnTextValidated(const ConstRCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification);

  // More decimals than a double carries say nothing more.
  static constexpr int kMaxDecimals = 15;

 protected:
  ~LNumericUpDown() override = default;

  int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification) override;

 private:
  void UpdateAcceptedCharacters();
  void ShowValue();
  double Minimum() const { return ValueFromNormalized(0.0); }
  double Maximum() const { return ValueFromNormalized(1.0); }

  RCPtr<LNotificationHandler<LNumericUpDown>> handler_;
  RCPtr<LTextBox> textBox_;
  RCPtr<LButton> buttonUp_;
  RCPtr<LButton> buttonDown_;
  double step_ = 1.0;
  int decimals_ = 0;
};

}  // namespace VL

VL_CLASS_NAME(VL::LNumericUpDown);
