/*
 * Lets the user pick a buffer size from a range the unit reports as a minimum, maximum and step. A
 * step of -1 lists sizes that double from the minimum, shown in a combo box; a positive step lists
 * evenly spaced sizes, chosen with a slider and plus and minus buttons. Sizes are handled as
 * indexes into that list: NextSize and GetSizeCount define the list, IndexToSize and SizeToIndex
 * convert, and currentIndex_ holds the index of the current size. User input goes through MoveTo,
 * which updates the controls with their own notifications muted and can raise
 * NID_BUFFER_SIZE_CHANGE; SetBufferSizeRange and SetBufferSize change the range or size from
 * outside.
 */
#include "Common/BufferSizePanel.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "Common/FindChild.h"
#include "ControlBase/ValueParam.h"
#include "Controls/Button.h"
#include "Controls/ComboBox.h"
#include "Controls/Label.h"
#include "Controls/Slider.h"
#include "Notification/AutoNotificationDisabler.h"
#include "Notification/NotificationNames.h"
#include "ObjectBase/Holder.h"
#include "Utilities/Exception.h"
#include "Utilities/Rounding.h"

namespace VL {
namespace {

constexpr ThrowSite Site(int line) {
  return ThrowSite{"VL::LBufferSizePanel::Initialize", "UI\\Common\\BufferSizePanel", line};
}

LControl::String SizeText(unsigned size) { return LControl::String::Format(u"%u", size); }

}  // namespace

LBufferSizePanel::LBufferSizePanel(const ConstRCPtr<LControl>& parent, const String& name) : LPanel(parent, name) {}

LBufferSizePanel::~LBufferSizePanel() {
  caption_ = nullptr;
  secondCaption_ = nullptr;
  value_ = nullptr;
  minus_ = nullptr;
  plus_ = nullptr;
  slider_ = nullptr;
  combo_ = nullptr;
  handler_ = nullptr;
}

int LBufferSizePanel::Initialize() {
  int result = LPanel::Initialize();
  if (result >= 0) handler_ = LNotificationHandler<LBufferSizePanel>::Create(this);
  // Children are looked up only when the base panel initialised and the handler table was created.
  if (result >= 0 && handler_) {
    try {
      FindChildren();
      // Holding either button repeats its step: first after 0.3, then every 0.25, in the button's
      // own time settings.
      for (const RCPtr<LButton>& button : {plus_, minus_}) {
        button->autoRepeat = true;
        button->repeating = false;
        button->repeatInterval = 0.25;
        button->firstRepeatDelay = 0.3;
      }
      slider_->applyPendingAtDragEnd = true;
      slider_->notifyPendingIfUnchanged = true;
      slider_->SetSquareLaw(true);
      const struct {
        LNotificationHandler<LBufferSizePanel>::Handler function;
        ConstRCPtr<LNotificationDistributor> sender;
        const WCHAR* name;
        int line;
      } subscriptions[] = {
          {&LBufferSizePanel::OnSelectionChange, combo_, NID_SELECTION_CHANGE, 67},
          {&LBufferSizePanel::OnButtonAutoRepeat, plus_, NID_BUTTON_AUTOREPEAT, 68},
          {&LBufferSizePanel::OnButtonAutoRepeat, minus_, NID_BUTTON_AUTOREPEAT, 69},
          {&LBufferSizePanel::OnSliderValueChange, slider_, NID_VALUE_CHANGE, 70},
      };
      for (const auto& s : subscriptions) {
        const int subscribed = handler_->AddHandler(s.function, s.sender, s.name, 0);
        // Each subscription carries its own site, so a failure reports which one failed.
        if (subscribed < 0) ThrowFailedResult(subscribed, Site(s.line));
      }
      // 0 is reached only when every child was found and all four subscriptions succeeded.
      result = 0;
    } catch (const std::runtime_error&) {
      // A skin without one of the children keeps the panel's result; the page shows what it has.
    }
  }
  // Runs whether or not the children were found: the panel starts in doubling mode with minimum
  // and maximum 0, a one-size list whose size IndexToSize(0) is 0, and raises that size.
  stepMode_ = kDoubling;
  step_ = 0;
  minimum_ = 0;
  maximum_ = 0;
  // Until the unit's range comes the list stays empty: a "0" would be a size no unit holds.
  rangeTaken_ = false;
  SetSizeCount(1);
  const unsigned size = IndexToSize(0);
  currentIndex_ = SizeToIndex(size);
  UpdateControls(0);
  RaiseBufferSizeChange(size);
  return result;
}

// Throws at the first missing child; the children found before it stay set, so later code checks
// each one for null.
void LBufferSizePanel::FindChildren() {
  combo_ = FindChildOrThrow<LComboBox>(*this, u"comboBoxBuffer", u"LBufferSizePanel", Site(41));
  value_ = FindChildOrThrow<LLabel>(*this, u"labelValue", u"LBufferSizePanel", Site(44));
  caption_ = FindChildOrThrow<LLabel>(*this, u"labelBufferSize", u"LBufferSizePanel", Site(47));
  secondCaption_ = FindChildOrThrow<LLabel>(*this, u"labelBufferSizePow2", u"LBufferSizePanel", Site(50));
  plus_ = FindChildOrThrow<LButton>(*this, u"buttonInc", u"LBufferSizePanel", Site(53));
  minus_ = FindChildOrThrow<LButton>(*this, u"buttonDec", u"LBufferSizePanel", Site(58));
  slider_ = FindChildOrThrow<LSlider>(*this, u"slider", u"LBufferSizePanel", Site(63));
}

int LBufferSizePanel::PostInitialize() {
  ApplyDisplayMode();
  return 0;
}

// Doubling mode shows the combo box and the size caption; stepping mode shows the slider, both
// buttons, the value label and the second caption.
void LBufferSizePanel::ApplyDisplayMode() {
  const bool doubling = stepMode_ == kDoubling;
  const struct {
    LControl* child;
    bool shownWhenDoubling;
  } rows[] = {
      {combo_.Get(), true},  {slider_.Get(), false},        {plus_.Get(), false},   {minus_.Get(), false},
      {value_.Get(), false}, {caption_.Get(), true}, {secondCaption_.Get(), false},
  };
  for (const auto& row : rows)
    if (row.child) row.child->SetVisible(row.shownWhenDoubling == doubling);
}

uint64_t LBufferSizePanel::NextSize(uint64_t size) const {
  // Capped at the maximum so the list ends exactly on it: doubling 48 with maximum 64 gives 64,
  // not 96. The 64-bit type keeps size * 2 from wrapping at 32 bits.
  return std::min<uint64_t>(stepMode_ == kDoubling ? size * 2 : size + step_, maximum_);
}

unsigned LBufferSizePanel::GetSizeCount() const {
  // Worked example for stepping: minimum 64, maximum 200 and step 64 give (136 + 63) / 64 + 1 = 4
  // sizes, namely 64, 128, 192 and 200; doubling over the same range gives 3 sizes, namely 64, 128
  // and 200.
  if (minimum_ >= maximum_) return 1;
  // A step of 1 over the whole 32-bit range has one size more than a count holds; its last is the maximum.
  if (stepMode_ == kStepping)
    return static_cast<unsigned>(std::min<uint64_t>((uint64_t{maximum_} - minimum_ + step_ - 1) / step_ + 1, UINT32_MAX));
  unsigned count = 1;
  for (uint64_t size = minimum_; size < maximum_; size = NextSize(size)) ++count;
  return count;
}

unsigned LBufferSizePanel::IndexToSize(unsigned index) const {
  if (minimum_ >= maximum_) return minimum_;
  // An index past the end yields the maximum in both modes: stepping caps the product, and the
  // doubling walk stops once it reaches the maximum.
  if (stepMode_ == kStepping) return static_cast<unsigned>(std::min<uint64_t>(minimum_ + uint64_t{index} * step_, maximum_));
  uint64_t size = minimum_;
  for (unsigned i = 0; i < index && size < maximum_; ++i) size = NextSize(size);
  return static_cast<unsigned>(size);
}

unsigned LBufferSizePanel::SizeToIndex(unsigned size) const {
  // Rounds up to the next listed size: stepping with minimum 64 and step 64 turns 100 into index
  // (36 + 63) / 64 = 1, which is 128.
  if (minimum_ >= maximum_ || size <= minimum_) return 0;
  if (stepMode_ == kStepping) {
    const uint64_t index = (uint64_t{size} - minimum_ + step_ - 1) / step_;
    return static_cast<unsigned>(std::min<uint64_t>(index, GetSizeCount() - 1));
  }
  unsigned index = 0;
  // Doubling steps through the list until a listed size reaches size or the list reaches the
  // maximum: with 64, 128 and 200, a size of 100 gives index 1, and 300 gives the last index, 2.
  for (uint64_t listSize = minimum_; size > listSize && listSize < maximum_; ++index) listSize = NextSize(listSize);
  return index;
}

int LBufferSizePanel::SetBufferSizeRange(const Variant& range) {
  // The size shown before the change is kept so that the new list can settle on the nearest listed
  // size at or above it.
  const unsigned remembered = IndexToSize(currentIndex_);
  // Accepted only as a list of exactly three elements whose GetSize is above 4.
  if (range.GetType() != Variant::kList || range.GetSize() <= 4 || range.GetListCount() != 3) return E_INVALIDARG;
  Variant element;
  int32_t values[3];
  for (uint32_t i = 0; i < 3; ++i) {
    range.GetListElement(i, element);
    values[i] = element.ToInt32();
  }
  // Minimum and maximum are read as unsigned, so a negative value becomes a large one: -1 becomes
  // 4294967295.
  const unsigned minimum = static_cast<unsigned>(values[0]);
  const unsigned maximum = static_cast<unsigned>(values[1]);
  const int32_t step = values[2];
  if ((step < 0 && step != -1) || minimum > maximum) return E_INVALIDARG;
  // Below the maximum, a step of 0 or a doubling from 0 would never get there.
  if (minimum < maximum && (step == 0 || (step == -1 && minimum == 0))) return E_INVALIDARG;
  // An unchanged range returns 1 and keeps the list and the selection; step -1 matches doubling
  // mode, and any other step must equal step_.
  if (minimum == minimum_ && maximum == maximum_ &&
      ((step == -1 && stepMode_ == kDoubling) || static_cast<unsigned>(step) == step_)) {
    return 1;
  }
  minimum_ = minimum;
  maximum_ = maximum;
  rangeTaken_ = true;
  stepMode_ = step == -1 ? kDoubling : kStepping;
  step_ = step == -1 ? 0 : static_cast<unsigned>(step);
  const unsigned count = GetSizeCount();
  // A one-size list, where minimum equals maximum, falls back to doubling so that the combo box
  // shows that single size.
  if (count == 1) {
    stepMode_ = kDoubling;
    step_ = 0;
  }
  SetSizeCount(count);
  const unsigned index = SizeToIndex(remembered);
  // Going from index to size and back keeps currentIndex_ on a listed size: a remembered 100 in
  // the list 64, 128, 192 and 200 lands on index 1, which is 128.
  currentIndex_ = SizeToIndex(IndexToSize(index));
  // Only the controls move here; SetBufferSizeRange raises no size change.
  UpdateControls(index);
  return 0;
}

void LBufferSizePanel::SetSizeCount(unsigned count) {
  // Visibility follows the mode first, because the caller may just have changed it.
  ApplyDisplayMode();
  if (stepMode_ == kDoubling) {
    if (!combo_) return;
    std::optional<CAutoNotificationDisabler<LBufferSizePanel>> quiet;
    // Combo notifications are muted while the list is rebuilt, so filling it is not handled as a
    // user selection; they are muted only when that subscription exists.
    if (handler_ && handler_->HasEntry(combo_, NID_SELECTION_CHANGE)) quiet.emplace(handler_, combo_, NID_SELECTION_CHANGE);
    // Before any range has come, the combo box is left with no items.
    if (!rangeTaken_) count = 0;
    combo_->SetItemCount(static_cast<int>(count));
    // Every index is inside the count just set; only a combo without its list refuses, and it shows nothing.
    for (unsigned i = 0; i < count; ++i) (void)combo_->SetItemByValue(static_cast<int>(i), SizeText(IndexToSize(i)));
  } else if (slider_) {
    // pageStep is 1 / count, for example 0.25 for four sizes, and the value range runs over the
    // indexes 0 to count - 1.
    slider_->pageStep = 1.0 / count;
    (void)slider_->SetValueRange(0.0, static_cast<double>(count) - 1.0, 0);  // linear: any ends are taken
  }
}

void LBufferSizePanel::UpdateControls(unsigned index) {
  if (slider_) {
    std::optional<CAutoNotificationDisabler<LBufferSizePanel>> quiet;
    if (handler_ && handler_->HasEntry(slider_, NID_VALUE_CHANGE)) quiet.emplace(handler_, slider_, NID_VALUE_CHANGE);
    // The index is mapped to the slider's normalised position and clamped to 0 to 1, with slider
    // notifications muted so that the update does not come back as a user move.
    slider_->SetValue(std::clamp(slider_->NormalizedFromValue(static_cast<double>(index)), 0.0, 1.0));
  }
  if (value_) value_->SetText(rangeTaken_ ? SizeText(IndexToSize(index)) : String());
  // The combo box is left alone while the slider is being dragged.
  if (combo_ && !(slider_ && slider_->dragging)) {
    std::optional<CAutoNotificationDisabler<LBufferSizePanel>> quiet;
    if (handler_ && handler_->HasEntry(combo_, NID_SELECTION_CHANGE)) quiet.emplace(handler_, combo_, NID_SELECTION_CHANGE);
    // -1 clears the selection, and the text is blanked as well, until a range has been taken.
    combo_->SetSelectedIndex(rangeTaken_ ? static_cast<int>(index) : -1);
    if (!rangeTaken_) combo_->SetText(String());
  }
}

void LBufferSizePanel::MoveTo(unsigned index, bool raise) {
  const unsigned size = IndexToSize(index);
  // currentIndex_ is taken from the size rather than from the index: plus pressed at the last size
  // passes count, whose size is the maximum, so the last index is stored while the controls get
  // the index as given.
  currentIndex_ = SizeToIndex(size);
  UpdateControls(index);
  if (raise) RaiseBufferSizeChange(size);
}

void LBufferSizePanel::RaiseBufferSizeChange(unsigned size) {
  ConstRCPtr<LHolder<LONG>> holder = LHolder<LONG>::Create();
  holder->Value() = static_cast<LONG>(size);
  // The size goes as a LONG in a holder to this panel's own subscribers through Notify.
  Notify(LNotification::Create(NID_BUFFER_SIZE_CHANGE, holder));
}

int LBufferSizePanel::SetBufferSize(unsigned size) {
  const unsigned index = SizeToIndex(size);
  // Returns 1 when the size is already current and listed; an unlisted size moves to the next
  // listed one, so 100 becomes 128, and the call returns 0.
  if (index == currentIndex_ && IndexToSize(index) == size) return 1;
  MoveTo(index);
  return 0;
}

int LBufferSizePanel::OnSelectionChange(const ConstRCPtr<LNotificationDistributor>& sender,
                                        const ConstRCPtr<LNotification>& /*notification*/) {
  if (combo_ && IsFrom(sender, combo_.Get())) {
    const int selected = combo_->GetSelectedIndex();
    // The check on the sender ignores selection changes from any other distributor, and a
    // selection of -1 (none) is ignored.
    if (selected >= 0) MoveTo(static_cast<unsigned>(selected));
  }
  return 1;
}

int LBufferSizePanel::OnButtonAutoRepeat(const ConstRCPtr<LNotificationDistributor>& sender,
                                         const ConstRCPtr<LNotification>& /*notification*/) {
  // The buttons act only in stepping mode, the only mode that shows them.
  if (stepMode_ != kStepping) return 1;
  if (plus_ && IsFrom(sender, plus_.Get())) {
    MoveTo(currentIndex_ + 1);
  } else if (minus_ && IsFrom(sender, minus_.Get()) && currentIndex_ > 0) {
    MoveTo(currentIndex_ - 1);
  }
  return 1;
}

int LBufferSizePanel::OnSliderValueChange(const ConstRCPtr<LNotificationDistributor>& sender,
                                          const ConstRCPtr<LNotification>& notification) {
  const auto* value = dynamic_cast<const LValueParam*>(notification ? notification->GetParameter().Get() : nullptr);
  if (!slider_ || !value || !IsFrom(sender, slider_.Get())) return 1;
  const bool dragging = slider_->dragging;
  const double position = RoundHalfAwayFromZero(value->value);
  // The slider's value is an index: it is rounded half away from zero (2.5 becomes 3), negatives
  // become 0, and values are clamped to 32 bits. During a drag the controls follow but no size is
  // raised.
  MoveTo(position <= 0 ? 0u : static_cast<unsigned>(std::min(position, 4294967295.0)), !dragging);
  return 1;
}

int LBufferSizePanel::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                        const ConstRCPtr<LNotification>& notification) {
  const int result = handler_ ? handler_->Dispatch(sender, notification) : 0;
  // A result of 0 from the handler table means not handled, and the notification then goes to the
  // base panel.
  return result != 0 ? result : LPanel::DispatchToHandler(sender, notification);
}

int LBufferSizePanel::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  // Drops the table's entry so that nothing more is dispatched from a distributor that is
  // unregistering.
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LPanel::OnUnregister(distributor, id);
}

}  // namespace VL
