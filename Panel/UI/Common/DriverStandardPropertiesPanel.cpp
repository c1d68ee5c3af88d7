/*
 * Routes the device's seven driver parameters to this page's children and sends the user's choices
 * back to the device. SetParamValueLocal maps each identifier, taken relative to the first, to the
 * buffer-size page, the sample-rate page, the clock drop-down list or the clock warnings.
 * Notifications from the sub-pages and the clock list reach the handler built in Initialize and go
 * to the main control through NotifyTop, which drops empty values. Initialize must find every
 * child before it subscribes; one missing child stops all subscriptions and leaves the base
 * panel's result.
 */
#include "Common/DriverStandardPropertiesPanel.h"

#include <stdexcept>

#include "Common/AppText.h"
#include "Common/BufferSizePanel.h"
#include "Common/FindChild.h"
#include "Common/SampleRatePanel.h"
#include "Controls/ComboBox.h"
#include "Controls/Label.h"
#include "HalvernInterface.h"
#include "MainControl.h"
#include "Notification/NotificationNames.h"
#include "ObjectBase/Holder.h"
#include "RootModuleEngine.h"
#include "Utilities/Exception.h"

namespace VL {
namespace {

// Builds the throw site reported for a child that is not found or a subscription that fails; only
// the line differs between callers.
constexpr ThrowSite Site(int line) {
  return ThrowSite{"VL::LDriverStandardPropertiesPanel::Initialize", "UI\\Common\\DriverStandardPropertiesPanel", line};
}

constexpr const WCHAR* kOwner = u"LDriverStandardPropertiesPanel";

constexpr const WCHAR* kLatencyLabelNames[LDriverStandardPropertiesPanel::kLatencyLabels] = {
    u"labelInputLatencyLabel",  u"labelInputLatency",          u"labelOutputLatencyLabel",
    u"labelOutputLatency",      u"labelRoundTripLatencyLabel", u"labelRoundTripLatency",
};

// The clock sources the device may list, by type code, and the text each shows.
const struct {
  int32_t typeCode;
  const WCHAR* stringId;
} kClockSourceTexts[] = {
    {0, u"CLOCK_SOURCE_INTERNAL"},
    {0x73706466, u"CLOCK_SOURCE_SPDIF"},      // 'spdf'
    {0x7370646F, u"CLOCK_SOURCE_SPDIF"},      // 'spdo'
    {0x77726463, u"CLOCK_SOURCE_WORDCLOCK"},  // 'wrdc'
    {0x6164746F, u"CLOCK_SOURCE_ADAT"},       // 'adto'
    {0x61647439, u"CLOCK_SOURCE_ADAT"},       // 'adt9'
    {0x61736275, u"CLOCK_SOURCE_AES"},        // 'asbu'
};

// Searches the table in order and returns the matching string identifier, or null for a code the
// table lacks, which FillClockList treats as a failure.
const WCHAR* ClockSourceText(int32_t typeCode) {
  for (const auto& row : kClockSourceTexts)
    if (row.typeCode == typeCode) return row.stringId;
  return nullptr;
}

// Relative identifiers of the page's block (the device's parameters 2 to 8).
enum : int {
  kRange = PARAM_BUFFER_SIZE_RANGE - 2,
  kBufferSize = PARAM_BUFFER_SIZE - 2,
  kRateList = PARAM_SAMPLE_RATE_LIST - 2,
  kRate = PARAM_SAMPLE_RATE - 2,
  kClockSource = PARAM_CLOCK_SOURCE - 2,
  kClockStatus = PARAM_CLOCK_STATUS - 2,
  kClockList = PARAM_CLOCK_SOURCE_LIST - 2,
};

int32_t ElementInt32(const Variant& list, uint32_t index) {
  Variant element;
  list.GetListElement(index, element);
  return element.ToInt32();
}

double ElementDouble(const Variant& list, uint32_t index) {
  Variant element;
  list.GetListElement(index, element);
  return element.ToDouble();
}

}  // namespace

LDriverStandardPropertiesPanel::LDriverStandardPropertiesPanel(const ConstRCPtr<LControl>& parent, const String& name)
    : LPanel(parent, name), IDriverStandardProperties(7) {}

LDriverStandardPropertiesPanel::~LDriverStandardPropertiesPanel() {
  bufferSizePage_ = nullptr;
  sampleRatePage_ = nullptr;
  for (RCPtr<LLabel>& label : latencyLabels_) label = nullptr;
  bufferInfo_ = nullptr;
  externalAbsent_ = nullptr;
  rateMismatch_ = nullptr;
  clockCombo_ = nullptr;
  handler_ = nullptr;
}

int LDriverStandardPropertiesPanel::Initialize() {
  int result = LPanel::Initialize();
  if (result < 0) return result;
  // Without a handler the result becomes E_FAIL and nothing is found or subscribed; the latency
  // labels are still hidden below, and null labels are skipped there.
  handler_ = LNotificationHandler<LDriverStandardPropertiesPanel>::Create(this);
  if (!handler_) {
    result = E_FAIL;
  } else {
    try {
      FindChildren();
      const struct {
        LNotificationHandler<LDriverStandardPropertiesPanel>::Handler function;
        ConstRCPtr<LNotificationDistributor> sender;
        const WCHAR* name;
        int line;
      } subscriptions[] = {
          {&LDriverStandardPropertiesPanel::OnBufferSizeChange, bufferSizePage_, NID_BUFFER_SIZE_CHANGE, 76},
          {&LDriverStandardPropertiesPanel::OnSampleRateChange, sampleRatePage_, NID_SAMPLE_RATE_CHANGE, 77},
          {&LDriverStandardPropertiesPanel::OnClockSourceSelection, clockCombo_, NID_SELECTION_CHANGE, 78},
          {&LDriverStandardPropertiesPanel::OnGlobalStreamingStatusChanged, GetApplicationCenter(),
           NID_GLOBAL_STREAMING_STATUS_CHANGED, 79},
      };
      // Each entry routes that sender's named notification to the member; the first failure throws
      // with its own site, and the subscriptions made before it stay registered.
      for (const auto& s : subscriptions) {
        const int subscribed = handler_->AddHandler(s.function, s.sender, s.name, 0);
        if (subscribed < 0) ThrowFailedResult(subscribed, Site(s.line));
      }
      // Reached only when every child was found and every subscription succeeded.
      result = 0;
    } catch (const std::runtime_error&) {
      // A skin without one of the children keeps the panel's result.
    }
  }
  HideLatencyLabels();
  return result;
}

void LDriverStandardPropertiesPanel::FindChildren() {
  // Children are found in this order and the first missing one throws; those after it stay null,
  // so the rest of the page checks each pointer before use.
  clockCombo_ = FindChildOrThrow<LComboBox>(*this, u"comboBoxClockSource", kOwner, Site(40));
  bufferSizePage_ = FindChildOrThrow<LBufferSizePanel>(*this, u"panelBufferSize", kOwner, Site(43));
  sampleRatePage_ = FindChildOrThrow<LSampleRatePanel>(*this, u"panelSampleRate", kOwner, Site(46));
  bufferInfo_ = FindChildOrThrow<LLabel>(*this, u"labelBufferInfo", kOwner, Site(49));
  externalAbsent_ = FindChildOrThrow<LLabel>(*this, u"labelClockExternalAbsent", kOwner, Site(52));
  rateMismatch_ = FindChildOrThrow<LLabel>(*this, u"labelClockRateMismatch", kOwner, Site(55));
  for (int i = 0; i < kLatencyLabels; ++i)
    latencyLabels_[i] = FindChildOrThrow<LLabel>(*this, kLatencyLabelNames[i], kOwner, Site(58 + 3 * i));
}

void LDriverStandardPropertiesPanel::HideLatencyLabels() {
  for (const RCPtr<LLabel>& label : latencyLabels_)
    if (label) label->SetVisible(false);
}

int LDriverStandardPropertiesPanel::PostInitialize() {
  // Without a root engine the clock warnings keep the state the skin gave them.
  if (RCPtr<LRootModuleEngine> engine{LRootModuleEngine::GetRootModuleEngine()}) {
    Variant status;
    engine->GetParamValue(PARAM_CLOCK_STATUS, status);
    SetClockStatus(status.ToInt32());
  }
  if (bufferInfo_) bufferInfo_->SetVisible(true);
  return 0;
}

int LDriverStandardPropertiesPanel::SetParamValueLocal(int id, const Variant& value) {
  // The difference is taken in 64 bits so that an identifier far from the first cannot overflow
  // int before it reaches the default case.
  switch (int64_t{id} - GetFirstParamID()) {
    case kRange: {
      // A missing page counts as a refusal; a refused range changes nothing, so a waiting size
      // keeps waiting for a valid range.
      const int taken = bufferSizePage_ ? bufferSizePage_->SetBufferSizeRange(value) : E_FAIL;
      if (taken < 0) return 0;
      // On the first valid range, a positive waiting size goes to the page, which exists because
      // it just took the range; a later range answered with 1 (the same range) changes nothing.
      if (!rangeReceived_) {
        if (pendingBufferSize_ > 0) bufferSizePage_->SetBufferSize(static_cast<unsigned>(pendingBufferSize_));
      } else if (taken == 0) {
        // The new list may have moved the page off the size the unit holds: show that size again, and
        // where the list cannot, have the unit take the size the page shows.
        ShowHeldBufferSize();
      }
      rangeReceived_ = true;
      return 0;
    }
    case kBufferSize:
      // Before any range the size is only stored; the engine's latencies are read again after
      // every size either way.
      if (rangeReceived_ && bufferSizePage_) {
        bufferSizePage_->SetBufferSize(static_cast<unsigned>(value.ToInt32()));
      } else {
        pendingBufferSize_ = value.ToInt32();
      }
      RefreshLatencies();
      return 0;
    case kRateList: {
      // {current index, locked index, rates...}: a list without a rate has nothing to show.
      const int count = value.GetListCount();
      if (count < 3) return E_INVALIDARG;
      if (!sampleRatePage_) return 0;
      const unsigned rateCount = static_cast<unsigned>(count - 2);
      const unsigned lockedIndex = static_cast<unsigned>(ElementInt32(value, 1));
      // Element 1 locks the list only when it indexes a rate: for {1, 5, 44100, 48000} rateCount
      // is 2 and 5 is out of range, so the list stays unlocked and index 1 (48000) is selected.
      const bool locked = lockedIndex < rateCount;
      Array<double> rates;
      for (unsigned i = 0; i < rateCount; ++i) rates.InsertAt(i, ElementDouble(value, i + 2));
      sampleRatePage_->SetRateList(rates, locked ? lockedIndex : static_cast<unsigned>(ElementInt32(value, 0)), locked);
      return 0;
    }
    case kRate: {
      // Every incoming rate, even an unchanged one, is passed to the page, refreshes the latencies
      // and raises NID_SAMPLE_RATE_CHANGED to this page's own listeners.
      const double rate = value.ToDouble();
      if (sampleRatePage_) sampleRatePage_->SetCurrentRate(rate);
      RefreshLatencies();
      RaiseSampleRateChanged(rate);
      return 0;
    }
    case kClockSource:
      if (clockListReceived_) {
        SetClockSourceIndex(value.ToInt32());
      } else {
        pendingClockIndex_ = value.ToInt32();
      }
      return 0;
    case kClockStatus:
      SetClockStatus(value.ToInt32());
      return 0;
    case kClockList:
      // A list that fails leaves clockListReceived_ false, so the waiting index keeps waiting; the
      // first good list applies it only when it indexes an entry, and later indices arrive through
      // kClockSource.
      if (FillClockList(value) < 0) return 0;
      if (!clockListReceived_ && pendingClockIndex_ >= 0 && pendingClockIndex_ < clockSources_.GetCount())
        SetClockSourceIndex(pendingClockIndex_);
      clockListReceived_ = true;
      return 0;
    default:
      Throw<std::logic_error>(ThrowSite{"VL::LDriverStandardPropertiesPanel::SetParamValueLocal",
                                        "UI\\Common\\DriverStandardPropertiesPanel", 338});
  }
}

int LDriverStandardPropertiesPanel::FillClockList(const Variant& value) {
  // A value that is not a list, or one too small by GetSize, counts as empty: the stored entries
  // and the drop-down list are both cleared.
  const int count = value.GetType() == Variant::kList && value.GetSize() > 4 ? value.GetListCount() : 0;
  clockSources_.SetCount(0);
  for (int i = 0; i < count; ++i) {
    Variant entry;
    value.GetListElement(static_cast<uint32_t>(i), entry);
    // Each entry is itself a list: element 0 is the type code and element 1 the second value; the
    // position is the entry's index.
    clockSources_.InsertAt(static_cast<uint32_t>(i), {i, ElementInt32(entry, 0), ElementInt32(entry, 1)});
  }
  // Entries are stored before the combo is checked, so GetClockSources reflects the list even when
  // this call returns E_FAIL.
  if (!clockCombo_) return E_FAIL;
  clockCombo_->SetItemCount(count);
  for (int i = 0; i < count; ++i) {
    // The first type code without a text ends the filling with E_FAIL.
    const WCHAR* text = ClockSourceText(clockSources_[i].typeCode);
    if (!text) return E_FAIL;
    // The index is inside the count just set; only a combo without its list refuses, and it shows nothing.
    (void)clockCombo_->SetItemByValue(i, GetAppString(text));
  }
  return 0;
}

void LDriverStandardPropertiesPanel::SetClockSourceIndex(int index) {
  // A selection that moves is written, unless the index itself is the value being applied (the main
  // control's guard): a pending index that waited for its list does reach the unit.
  if (clockCombo_) clockCombo_->SetSelectedIndex(index);
  if (!sampleRatePage_) return;
  // Index 0 counts as the internal clock; any other index puts the rate page into external mode
  // and disables it.
  const bool external = index != 0;
  sampleRatePage_->SetExternalClock(external);
  sampleRatePage_->SetEnabled(!external);
}

void LDriverStandardPropertiesPanel::ShowHeldBufferSize() {
  RCPtr<LRootModuleEngine> engine{LRootModuleEngine::GetRootModuleEngine()};
  if (!engine) return;
  Variant held;
  engine->GetParamValue(PARAM_BUFFER_SIZE, held);
  // An empty or non-positive stored size is not shown; the page pointer goes unchecked because the
  // only caller runs after the page has taken a range.
  if (held.GetType() != Variant::kEmpty && held.ToInt32() > 0)
    bufferSizePage_->SetBufferSize(static_cast<unsigned>(held.ToInt32()));
}

void LDriverStandardPropertiesPanel::SetClockStatus(int status) {
  // Status 0: the external clock is absent; 2: its rate does not match; 1: all is well.
  if (status < 0 || status > 2) return;
  if (externalAbsent_) externalAbsent_->SetVisible(status == 0);
  if (rateMismatch_) rateMismatch_->SetVisible(status == 2);
}

void LDriverStandardPropertiesPanel::RefreshLatencies() {
  RCPtr<LRootModuleEngine> engine{LRootModuleEngine::GetRootModuleEngine()};
  if (!engine) return;
  Variant latencies;
  engine->GetParamValue(PARAM_LATENCIES, latencies);
  // Element 0 is the input latency and element 1 the output; the round trip is their sum, so 64
  // and 96 give 160. Only the value labels at odd indices are written, with no decimals.
  const double input = ElementDouble(latencies, 0);
  const double output = ElementDouble(latencies, 1);
  const double values[3] = {input, output, input + output};
  for (int i = 0; i < 3; ++i)
    if (latencyLabels_[2 * i + 1]) latencyLabels_[2 * i + 1]->SetText(String::FromDouble(values[i], 0));
}

void LDriverStandardPropertiesPanel::RaiseSampleRateChanged(double rate) {
  ConstRCPtr<LHolder<double>> holder = LHolder<double>::Create();
  holder->Value() = rate;
  Notify(LNotification::Create(NID_SAMPLE_RATE_CHANGED, holder));
}

void LDriverStandardPropertiesPanel::NotifyTop(int offset, const Variant& value) {
  // A value of a kind the device does not take is never written.
  if (value.GetType() == Variant::kEmpty) return;
  // Nothing is sent when the top-level control is not a main control.
  RCPtr<LMainControl> top{ConstRCPtr<LMainControl>(GetTopLevelControl())};
  if (top) top->NotifyParamValueChange(GetFirstParamID() + offset, value);
}

int LDriverStandardPropertiesPanel::OnBufferSizeChange(const ConstRCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification) {
  // A notification from another sender, or one without a LONG holder, becomes an empty value,
  // which NotifyTop drops.
  const auto* size = dynamic_cast<const LHolder<LONG>*>(notification ? notification->GetParameter().Get() : nullptr);
  const bool fromPage = IsFrom(sender, bufferSizePage_.Get());
  NotifyTop(kBufferSize, fromPage && size ? Int32Variant(size->Value()) : Variant());
  return 1;
}

int LDriverStandardPropertiesPanel::OnSampleRateChange(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                                       const ConstRCPtr<LNotification>& notification) {
  // Without a double holder nothing is sent; the sender is not checked, so only the subscription
  // ties this to the rate page.
  const auto* rate = dynamic_cast<const LHolder<double>*>(notification ? notification->GetParameter().Get() : nullptr);
  NotifyTop(kRate, rate ? DoubleVariant(rate->Value()) : Variant());
  return 1;
}

int LDriverStandardPropertiesPanel::OnClockSourceSelection(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                                           const ConstRCPtr<LNotification>& /*notification*/) {
  // Sends the combo's current selection, including one that SetClockSourceIndex has just written.
  if (clockCombo_) NotifyTop(kClockSource, Int32Variant(clockCombo_->GetSelectedIndex()));
  return 1;
}

int LDriverStandardPropertiesPanel::OnGlobalStreamingStatusChanged(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                                                   const ConstRCPtr<LNotification>& notification) {
  const auto* streaming = dynamic_cast<const LHolder<bool>*>(notification ? notification->GetParameter().Get() : nullptr);
  // Only a holder that says true counts as streaming, which disables the rate page and the clock
  // list; a missing holder enables both again.
  const bool enable = !(streaming && streaming->Value());
  if (sampleRatePage_) sampleRatePage_->SetEnabled(enable);
  if (clockCombo_) clockCombo_->SetEnabled(enable);
  return 1;
}

int LDriverStandardPropertiesPanel::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                                      const ConstRCPtr<LNotification>& notification) {
  // A nonzero result from this page's handler is final; zero falls back to the base panel's
  // dispatch.
  const int result = handler_ ? handler_->Dispatch(sender, notification) : 0;
  return result != 0 ? result : LPanel::DispatchToHandler(sender, notification);
}

int LDriverStandardPropertiesPanel::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor,
                                                 NotificationId id) {
  // The handler drops its entry before the base class unregisters, so it holds no entry for a
  // removed subscription.
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LPanel::OnUnregister(distributor, id);
}

}  // namespace VL
