// The driver-properties page: the device's parameters 2 to 8 (buffer-size range and size, sample-rate
// list and rate, clock source, clock status, clock-source list) spread over its two sub-pages, its clock
// drop-down list and its two clock warnings; the sub-pages' and the clock list's choices go back to the
// device through the main control. In the pages' mirror of the engine's module tree it is the
// driver-standard-properties module. It also keeps the latency texts up to date; their labels stay hidden.
//
// A value that arrives before the list it indexes (a buffer size before its range, a clock index before
// the clock list) waits and is applied with the list.
//
// Threads: the UI thread only.
#pragma once

#include "Controls/Panel.h"
#include "IDriverStandardProperties.h"
#include "Utilities/Storage/Array.h"

namespace DeviceValue {

// One entry of the device's clock-source list.
struct ClockSourceID {
  int32_t position;
  int32_t typeCode;
  int32_t secondValue;
};

}  // namespace DeviceValue

namespace VL {

class LBufferSizePanel;
class LComboBox;
class LLabel;
class LSampleRatePanel;

class LDriverStandardPropertiesPanel : public LPanel, public IDriverStandardProperties {
 public:
  // The six latency labels, in the order the page finds them.
  static constexpr int kLatencyLabels = 6;

  LDriverStandardPropertiesPanel(const ConstRCPtr<LControl>& parent, const String& name);

  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  // Finds the twelve children and subscribes to the sub-pages, the clock list and the default center;
  // hides the latency labels.
  int Initialize() override;
  // The clock status from the engine; shows "labelBufferInfo"; 0.
  int PostInitialize() override;

  // A device value of identifiers first to first + 6 to its presentation; 0. E_INVALIDARG for a
  // sample-rate list without rates. Any other identifier throws the logic error.
  int SetParamValueLocal(int id, const Variant& value) override;

  int OnBufferSizeChange(const ConstRCPtr<LNotificationDistributor>& sender,
                         const ConstRCPtr<LNotification>& notification);
  int OnSampleRateChange(const ConstRCPtr<LNotificationDistributor>& sender,
                         const ConstRCPtr<LNotification>& notification);
  int OnClockSourceSelection(const ConstRCPtr<LNotificationDistributor>& sender,
                             const ConstRCPtr<LNotification>& notification);
  int OnGlobalStreamingStatusChanged(const ConstRCPtr<LNotificationDistributor>& sender,
                                     const ConstRCPtr<LNotification>& notification);

  const Array<DeviceValue::ClockSourceID>& GetClockSources() const { return clockSources_; }

 protected:
  ~LDriverStandardPropertiesPanel() override;

  int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification) override;

 private:
  void FindChildren();
  void SetClockSourceIndex(int index);
  void SetClockStatus(int status);
  // After a new buffer-size range: the size the unit holds (the engine's stored value) to the page.
  void ShowHeldBufferSize();
  int FillClockList(const Variant& value);
  void RefreshLatencies();
  void HideLatencyLabels();
  void RaiseSampleRateChanged(double rate);
  // The main control's NotifyParamValueChange of first + offset.
  void NotifyTop(int offset, const Variant& value);

  RCPtr<LNotificationHandler<LDriverStandardPropertiesPanel>> handler_;
  RCPtr<LComboBox> clockCombo_;
  RCPtr<LLabel> bufferInfo_;
  RCPtr<LLabel> externalAbsent_;
  RCPtr<LLabel> rateMismatch_;
  // Input label, input value, output label, output value, round-trip label, round-trip value.
  RCPtr<LLabel> latencyLabels_[kLatencyLabels];
  RCPtr<LSampleRatePanel> sampleRatePage_;
  RCPtr<LBufferSizePanel> bufferSizePage_;
  int32_t pendingBufferSize_ = 0;
  bool rangeReceived_ = false;
  int32_t pendingClockIndex_ = 20;
  bool clockListReceived_ = false;
  Array<DeviceValue::ClockSourceID> clockSources_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LDriverStandardPropertiesPanel);
