// A control's text, value and range, the descriptor's properties it reads at creation, and the edit target
// that clipboard edits go to.
#include <cmath>
#include <cstdlib>
#include <string>

#include "ControlBase/Control.h"
#include "ControlBase/Look.h"
#include "ControlBase/ResultWords.h"
#include "ControlBase/StringTable.h"
#include "ControlBase/ValueParam.h"
#include "Notification/NotificationNames.h"
#include "System/RootWindow.h"
#include "Utilities/Exception.h"

namespace VL {

int LControl::SetText(const String& text) { return SetTextImpl(text, true) ? 0 : kUnchanged; }

bool LControl::SetTextImpl(const String& text, bool relayout) {
  if (text == text_) return false;
  if (rootWindow_ && !parent_) RCPtr<LRootWindow>(rootWindow_)->SetTitle(text);
  text_ = text;
  for (int i = looks_.GetCount() - 1; i >= 0; --i) {
    if (const RCPtr<LLook>& look = looks_[static_cast<uint32_t>(i)]) look->SetText(text);
  }
  // Only a control whose size follows its own text has a frame that the new text can change.
  if (relayout && layout_) {
    const bool grows = (layout_->textOverflowX != kOverflowClip && !layout_->xMinimum.relativeToControl) ||
                       (layout_->textOverflowY != kOverflowClip && !layout_->yMinimum.relativeToControl);
    // layout_ is there; a top without a window takes the text's size when it reaches one.
    if (grows) (void)RelayoutFromRules();
  }
  InvalidateAll();
  return true;
}

LControl::String LControl::GetString(const WCHAR* identifier) const {
  String text;
  if (stringTable_) stringTable_->GetString(identifier, text);
  return text;
}

double LControl::SetValue(double value) {
  const double t = std::fmax(0.0, std::fmin(1.0, value));
  if (t == value_) return value_;
  value_ = t;
  OnValueChanged();
  // OnValueChanged set another value meanwhile (a numeric field rounding to what it shows): that change
  // has been announced, and announcing this one after it would leave listeners with a stale value.
  if (value_ != t) return value_;
  ConstRCPtr<LValueParam> parameter = LValueParam::Create(t, ValueFromNormalized(t));
  Notify(LNotification::Create(NID_VALUE_CHANGE, parameter));
  return t;
}

int LControl::SetValueRange(double minimum, double maximum, int scale) {
  if (scale != 0 && scale != 1) return E_INVALIDARG;
  if (scale == 1 && !(minimum > 0 && maximum > 0)) return E_INVALIDARG;
  scale_ = scale;
  minimum_ = minimum;
  maximum_ = maximum;
  return 0;
}

double LControl::ValueFromNormalized(double t) const {
  if (scale_ == 1) return minimum_ * std::pow(maximum_ / minimum_, t);
  return minimum_ + (maximum_ - minimum_) * t;
}

double LControl::NormalizedFromValue(double value) const {
  const double v = std::fmax(std::fmin(minimum_, maximum_), std::fmin(std::fmax(minimum_, maximum_), value));
  if (minimum_ == maximum_) return 0.0;
  if (scale_ == 1) return std::log(v / minimum_) / std::log(maximum_ / minimum_);
  return (v - minimum_) / (maximum_ - minimum_);
}

ConstRCPtr<LControl> LControl::GetEditTarget() const {
  if (IsEditTarget()) return Self();
  return parent_ ? parent_->GetEditTarget() : nullptr;
}

int LControl::PerformEdit(int /*edit*/) {
  Throw<std::logic_error>("LControl::PerformEdit must be overridden",
                          ThrowSite{"VL::LControl::PerformEdit", "ControlBase\\Control", 582});
}

namespace {

// "true" in any letter case, with surrounding blanks and line ends ignored.
bool IsTrueText(const StringT<WCHAR, char>& text) { return text.ToLower().TrimChars() == u"true"; }

// The leading decimal number of the text (blanks before it allowed), 0 when it has none.
double LeadingNumber(const StringT<WCHAR, char>& text) {
  std::string narrow;
  const WCHAR* chars = text.GetText();
  for (int i = 0; i < text.GetLength(); ++i) narrow.push_back(chars[i] < 0x80 ? static_cast<char>(chars[i]) : '?');
  const double number = std::strtod(narrow.c_str(), nullptr);
  return std::isfinite(number) ? number : 0.0;
}

}  // namespace

bool LControl::ReadBoolProperty(const WCHAR* name, bool& value) const {
  StringT<WCHAR, char> text;
  if (!descriptor_ || !descriptor_->properties || !descriptor_->properties->GetString(name, text)) return false;
  value = IsTrueText(text);
  return true;
}

bool LControl::ReadNumberProperty(const WCHAR* name, double& value) const {
  StringT<WCHAR, char> text;
  if (!descriptor_ || !descriptor_->properties || !descriptor_->properties->GetString(name, text)) return false;
  value = LeadingNumber(text);
  return true;
}

int LControl::ApplyProperties() {
  const int32_t tabStop = layout_ ? layout_->tabStop : 0;
  if (!descriptor_ || !descriptor_->properties) {
    SetNotFocusable(tabStop < 0);
    return 0;
  }
  const RCPtr<LStringTable>& properties = descriptor_->properties;
  String text;
  if (properties->GetString(u"INITIAL_VALUE", text)) SetValue(LeadingNumber(text));
  if (properties->GetString(u"NOT_FOCUSABLE", text)) {
    SetNotFocusable(IsTrueText(text));
  } else {
    SetNotFocusable(tabStop < 0);
  }
  if (properties->GetString(u"USE_PARENT_TOOLTIP", text)) useParentToolTip_ = IsTrueText(text);
  if (properties->GetString(u"WANTS_TAB", text)) wantsTab_ = IsTrueText(text);
  return 0;
}

}  // namespace VL
