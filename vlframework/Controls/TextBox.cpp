#include "Controls/TextBox.h"

#include <wincrt.h>
#include <winuser.h>

#include <algorithm>
#include <cmath>

#include "Application/FrameworkApp.h"
#include "Application/KeyParam.h"
#include "Application/MouseButtonParam.h"
#include "ControlBase/ConditionsParam.h"
#include "ControlBase/ResultWords.h"
#include "ControlBase/StringTable.h"
#include "Controls/Label.h"
#include "Controls/MenuDescriptor.h"
#include "Notification/NotificationNames.h"
#include "ObjectBase/WrapperStringable.h"
#include "Renderer/MeasurementRendererSource.h"
#include "Renderer/Renderer.h"
#include "System/Clipboard.h"
#include "System/RootWindow.h"

namespace VL {

namespace {

// Where doubles become floats they stay inside what floats hold as whole pixels.
constexpr double kFloatLimit = 8388608.0;
// The caret shows for kCaretShown seconds and hides for kCaretHidden.
constexpr double kCaretShown = 0.5;
constexpr double kCaretHidden = 0.3;

// The edit requests, their menu labels' keys in the framework strings and the edit operations they stand
// for, in the context menu's order.
struct EditCommand {
  const WCHAR* id;
  const WCHAR* labelKey;
  int operation;
};
const EditCommand kEditCommands[] = {
    {NID_EDIT_CUT_REQ, u"EDIT_CUT", LClipboard::kEditCut},
    {NID_EDIT_COPY_REQ, u"EDIT_COPY", LClipboard::kEditCopy},
    {NID_EDIT_PASTE_REQ, u"EDIT_PASTE", LClipboard::kEditPaste},
    {NID_EDIT_DELETE_REQ, u"EDIT_DELETE", LClipboard::kEditDelete},
};

float ToFloat(double value) { return static_cast<float>(std::clamp(value, -kFloatLimit, kFloatLimit)); }

bool IsSpace(WCHAR c) { return iswspace(c) || iswblank(c); }

// Space, 0-9 and A-Z arrive again as characters; going down without Control, Alt or the Windows key
// they are taken so that nobody else acts on them.
bool IsCharacterKeyDown(int32_t code) {
  if (!KeyCode::IsVirtualKeyDown(code)) return false;
  if (code & (KeyCode::kControl | KeyCode::kAlt | KeyCode::kWindows)) return false;
  const uint32_t key = KeyCode::VirtualKeyOf(code);
  return key == VK_SPACE || (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z');
}

ConstRCPtr<LClipboard> AppClipboard() {
  LFrameworkApp* application = LFrameworkApp::GetInstance();
  return application ? application->GetClipboard() : nullptr;
}

const LStringWrapper* AsText(const ConstRCPtr<LTaggableObject>& value) {
  return dynamic_cast<const LStringWrapper*>(value.Get());
}

// The rectangle rounded to whole pixels.
RectList::Rect Rounded(double left, double top, double right, double bottom) {
  return {static_cast<LONG>(std::lround(left)), static_cast<LONG>(std::lround(top)),
          static_cast<LONG>(std::lround(right)), static_cast<LONG>(std::lround(bottom))};
}

// The rectangle rounded to whole pixels as the region of a look.
void SetRoundedRegion(LControl& control, int look, double left, double top, double right, double bottom) {
  RectList region;
  region.AddRect(Rounded(left, top, right, bottom));
  // A look the skin leaves out takes no region; the text box draws without it.
  (void)control.SetLookRegion(look, region);
}

// Walks look 0's laid-out lines over the text in order: where each line starts in the text, and its text.
// Lines are the text cut at line feeds, or wrapped with the blanks at each break dropped.
class LineWalk {
 public:
  using String = StringT<WCHAR, char>;
  LineWalk(LFontText& laid, const String& text) : laid_(laid), text_(text), count_(laid.GetLineCount()) {}

  // Steps to the first line, then to each next one; false past the last.
  bool Next() {
    if (line + 1 >= count_) return false;
    const WCHAR* units = text_.GetText();
    const int length = text_.GetLength();
    if (line >= 0) {
      position_ = std::min(position_ + lineText.GetLength(), length);
      if (position_ < length) {
        if (units[position_] == u'\n') {
          ++position_;
        } else {
          while (position_ < length && IsSpace(units[position_]) && units[position_] != u'\n') ++position_;
        }
      }
    }
    ++line;
    lineText = laid_.GetLine(line);
    const int found = lineText.IsEmpty() ? position_ : text_.Find(lineText, position_);
    if (found >= 0) position_ = found;
    start = std::min(position_, length);
    return true;
  }

  int line = -1;
  int start = 0;
  String lineText;

 private:
  LFontText& laid_;
  const String& text_;
  int count_;
  int position_ = 0;
};

}  // namespace

// ---- text and caret ----

const RCPtr<LLook>& LTextBox::LookAt(int index) const {
  static const RCPtr<LLook> none;
  return index >= 0 && index < GetLookCount() ? GetLook(index) : none;
}

int LTextBox::Length() const { return GetText().GetLength(); }

double LTextBox::Now() const {
  LFrameworkApp* application = LFrameworkApp::GetInstance();
  return application ? application->GetElapsedSeconds() : 0.0;
}

int LTextBox::SetText(const String& text) { return ApplyText(text, true); }

int LTextBox::ApplyText(const String& text, bool caretToStart) {
  ConstRCPtr<LControl> self(this);
  if (!SetTextImpl(text, true)) return kUnchanged;
  if (const RCPtr<LLook>& look = LookAt(0); look && look->GetLabel()) {
    const LFontText::Extent extent = look->GetLabel()->GetTextExtent();
    SetClientExtent(extent.width, extent.height);
  }
  ClearSelection();
  if (caretToStart) {
    // Index 0 is always a caret place: only 'moved or not' is dropped.
    (void)SetCaret(0, true);
  } else if (caret_ > Length()) {
    // A shorter text (a validator's) must not leave the caret past its end, where no key could move it.
    (void)SetCaret(Length(), true);
  }
  if (!label_.IsEmpty() && LookAt(kCueLabelLook)) {
    LookAt(kCueLabelLook)->SetText(label_);
    UpdateLooks();
  }
  Notify(LNotification::Create(NID_TEXTBOX_TEXT_CHANGE, self));
  return 0;
}

int LTextBox::SetCaret(int index, bool force) {
  if (index < 0 || index > Length()) return E_INVALIDARG;
  if (index == caret_ && !force) {
    if (selectionLength_ == 0) anchor_ = caret_;
    return kUnchanged;
  }
  const bool moved = index != caret_;
  caret_ = index;
  if (selectionLength_ == 0) anchor_ = index;
  UpdateCaretRect();
  caretOn_ = true;
  nextBlink_ = Now() + kCaretShown;
  InvalidateAll();
  return moved ? 0 : kUnchanged;
}

void LTextBox::SetSelectionRange(int from, int to) {
  const int length = Length();
  int start = 0;
  int count = 0;
  if (from == 0 && to == -1) {
    count = length;
  } else if (from == -1) {
    ClearSelection();
    return;
  } else if (from < 0 || from >= length || to < 0 || to >= length) {
    return;
  } else {
    start = std::min(from, to);
    count = std::abs(to - from) + 1;
  }
  const bool changed = start != selectionStart_ || count != selectionLength_;
  selectionStart_ = start;
  selectionLength_ = count;
  anchor_ = start;
  if (changed) UpdateLooks();
}

void LTextBox::SetSelection(int start, int count, int anchor) {
  if (count > 0) {
    SetSelectionRange(start, start + count - 1);
  } else if (start != selectionStart_ || selectionLength_ != 0) {
    selectionStart_ = start;
    selectionLength_ = 0;
    UpdateLooks();
  }
  anchor_ = anchor;
}

int LTextBox::ExtendSelectionTo(int index) {
  if (index < 0 || index > Length()) return E_INVALIDARG;
  const int start = std::min(anchor_, index);
  const int count = std::abs(index - anchor_);
  if (start != selectionStart_ || count != selectionLength_) {
    selectionStart_ = count > 0 ? start : selectionStart_;
    selectionLength_ = count;
    UpdateLooks();
  }
  return SetCaret(index, false);
}

void LTextBox::ClearSelection() {
  const bool had = selectionLength_ > 0;
  selectionStart_ = 0;
  selectionLength_ = 0;
  // With nothing selected the anchor follows the caret; left at 0, Shift+Home or Shift+End after a paste
  // or a validator's correction would select from the start of the text.
  anchor_ = caret_;
  if (had) UpdateLooks();
}

// ---- editing ----

int LTextBox::DeleteRange(int start, int count) {
  const int length = Length();
  if (start < 0 || count <= 0 || start >= length || start + count > length) return kUnchanged;
  const String& text = GetText();
  if (ApplyText(text.Left(start) + text.Mid(start + count), false) != 0) return kUnchanged;
  // start lay inside the old text, so it is a place in the shorter one.
  (void)SetCaret(start, true);
  return 0;
}

int LTextBox::DeleteSelection() {
  if (selectionLength_ <= 0) return kUnchanged;
  return DeleteRange(selectionStart_, selectionLength_);
}

int LTextBox::InsertCharacter(WCHAR character) {
  String copy = GetText();
  if (selectionLength_ > 0) {
    const int start = selectionStart_;
    copy = copy.Left(start) + copy.Mid(start + selectionLength_);
    // start is inside the text still shown, where the caret may stand.
    (void)SetCaret(start, false);
    ClearSelection();
  }
  const int at = std::min(caret_, copy.GetLength());
  copy = copy.Left(at) + String(character) + copy.Mid(at);
  if (ApplyText(copy, false) != 0) return kUnchanged;
  // The character was applied just after at, so at + 1 is inside the new text.
  (void)SetCaret(at + 1, true);
  return 0;
}

int LTextBox::ReplaceSelection(const String& text) {
  if (selectionLength_ <= 0) return E_FAIL;
  const int start = selectionStart_;
  const String& current = GetText();
  const int result = ApplyText(current.Left(start) + text + current.Mid(start + selectionLength_), false);
  // In the text just applied that index is a caret place; a text not applied keeps the caret where it was.
  (void)SetCaret(start + text.GetLength(), true);
  ClearSelection();
  return result;
}

bool LTextBox::PassesFilter(WCHAR character) const {
  if (!iswprint(character) || character == u'\t') return false;
  if (characterSet.IsEmpty()) return true;
  const bool found = characterSet.Find(String(character)) >= 0;
  return characterSetAllows ? found : !found;
}

LTextBox::String LTextBox::Filtered(const String& text) const {
  String kept;
  const WCHAR* units = text.GetText();
  for (int i = 0; i < text.GetLength(); ++i) {
    if (PassesFilter(units[i])) kept += units[i];
  }
  return kept;
}

int LTextBox::OnTypedCharacter(WCHAR character) {
  if (!iswprint(character) || character == u'\t') return kNotHandled;
  // A printable character the set refuses is swallowed, so that nobody else acts on it.
  if (PassesFilter(character)) InsertCharacter(character);
  return 0;
}

RCPtr<LTextValidationParams> LTextBox::Validate() {
  ConstRCPtr<LControl> self(this);
  RCPtr<LTextValidationParams> record = LTextValidationParams::Create(GetText());
  if (!record) return record;
  Notify(LNotification::Create(NID_TEXTBOX_VALIDATING, ConstRCPtr<LRefCountedObject>(record)));
  if (record->valid && !(record->text == GetText())) ApplyText(record->text, false);
  if (record->valid) Notify(LNotification::Create(NID_TEXTBOX_VALIDATED, ConstRCPtr<LRefCountedObject>(record)));
  return record;
}

bool LTextBox::CanLoseFocus() {
  RCPtr<LTextValidationParams> record = Validate();
  return !record || record->valid;
}

int LTextBox::SetFocus(bool forward) {
  ConstRCPtr<LControl> self(this);
  if (HasFocus()) Validate();
  return LScrollView::SetFocus(forward);
}

// ---- words ----

bool LTextBox::IsSpaceAt(int index) const { return IsSpace(GetText().GetText()[index]); }

int LTextBox::NextWordStart() const {
  const int length = Length();
  int i = caret_;
  // From inside blanks the next word starts where they end; walking on over it would skip a word.
  if (i < length && IsSpaceAt(i)) {
    while (i < length && IsSpaceAt(i)) ++i;
    return i;
  }
  while (i < length && !IsSpaceAt(i)) ++i;
  while (i < length && IsSpaceAt(i)) ++i;
  return i;
}

int LTextBox::PreviousWordStart() const {
  if (caret_ <= 0) return 0;
  int i = std::min(caret_, Length()) - 1;
  while (i > 0 && IsSpaceAt(i)) --i;
  while (i > 0 && !IsSpaceAt(i)) --i;
  return i >= 0 && i < Length() && IsSpaceAt(i) ? i + 1 : i;
}

// ---- measuring ----

double LTextBox::MeasureWidth(const String& text) const {
  if (text.IsEmpty()) return 0;
  ConstRCPtr<LMeasurementRenderer> measurer = GetMeasurementRenderer();
  return measurer ? measurer->MeasureText(text, GetFont()).width : 0;
}

RectT<double> LTextBox::GetTextRect() const {
  const RCPtr<LLook>& look = LookAt(0);
  if (!look || !look->GetDescriptor()) return {0, 0, 0, 0};
  const LTextProperties& p = look->GetDescriptor()->textProperties;
  const double w = GetFrame().width;
  const double h = GetFrame().height;
  const double x = p.leftRel * w + p.leftAbs;
  const double y = p.topRel * h + p.topAbs;
  return {x, y, p.rightRel * w + p.rightAbs - x, p.bottomRel * h + p.bottomAbs - y};
}

PointT<double> LTextBox::LineOrigin(int line) const {
  const RectT<double> rect = GetTextRect();
  PointT<double> origin{rect.x, rect.y};
  const RCPtr<LLook>& look = LookAt(0);
  if (look && look->GetLabel() && line < look->GetLabel()->GetLineCount()) {
    const RectT<float> placed = look->GetLabel()->GetLineRect(line);
    origin.x += placed.x;
    origin.y += placed.y;
  }
  return origin;
}

RectT<double> LTextBox::GetCharRect(int index) const {
  const String& text = GetText();
  if (index < 0 || index > text.GetLength()) return {0, 0, 0, 0};
  // Measured along the line that holds the character, from that line's own start and origin: measured
  // from the start of the whole text, a later line's character would sit on line 0, far to the right.
  int start = 0;
  String lineText;
  const PointT<double> origin = LineOrigin(LineOf(index, start, lineText));
  const String character = text.Mid(index, 1);
  ConstRCPtr<LMeasurementRenderer> measurer = GetMeasurementRenderer();
  const RectT<float> box = measurer ? measurer->MeasureText(character, GetFont()) : RectT<float>{};
  const double x = origin.x + MeasureWidth(lineText.Left(std::min(index - start, lineText.GetLength())));
  return {x, origin.y, box.width - 1.0, box.height};
}

RectT<double> LTextBox::GetRangeRect(int a, int b) const {
  const int length = Length();
  if (a < 0 || a > length || b < 0 || b > length) return {0, 0, 0, 0};
  if (a == b) return GetCharRect(a);
  const RectT<double> lo = GetCharRect(std::min(a, b));
  const RectT<double> hi = GetCharRect(std::max(a, b));
  return {lo.x, lo.y, hi.x + hi.width - lo.x, lo.height};
}

void LTextBox::UpdateCaretRect() {
  int start = 0;
  String lineText;
  const PointT<double> origin = LineOrigin(LineOf(caret_, start, lineText));
  const double width = MeasureWidth(lineText.Left(std::min(caret_ - start, lineText.GetLength())));
  const double height = GetFont() ? std::max(GetFont()->GetHeight(), 0) : 0;
  caretRect_ = {ToFloat(origin.x + width - 1), ToFloat(origin.y), 1.0f, ToFloat(height)};
}

int LTextBox::LineStart(int line, String& lineText) const {
  const RCPtr<LLook>& look = LookAt(0);
  if (!look || !look->GetLabel()) {
    lineText = GetText();
    return 0;
  }
  LineWalk walk(*look->GetLabel(), GetText());
  while (walk.line < line && walk.Next()) {
  }
  lineText = walk.lineText;
  return walk.start;
}

int LTextBox::LineOf(int index, int& start, String& lineText) const {
  const RCPtr<LLook>& look = LookAt(0);
  start = 0;
  lineText = GetText();
  if (!look || !look->GetLabel()) return 0;
  // The last line that starts at or before the index: a caret on a line feed or a dropped wrap blank ends
  // the line before it.
  LineWalk walk(*look->GetLabel(), GetText());
  int line = 0;
  while (walk.Next()) {
    if (walk.line > 0 && walk.start > index) break;
    line = walk.line;
    start = walk.start;
    lineText = walk.lineText;
  }
  return line;
}

int LTextBox::IndexFromPoint(const PointT<double>& point) const {
  const RectT<double> rect = GetTextRect();
  const double x = std::clamp(point.x, rect.x, std::max(rect.x, rect.x + rect.width)) + GetScrollOffset().x;
  const double y = std::clamp(point.y, rect.y, std::max(rect.y, rect.y + rect.height)) + GetScrollOffset().y;

  int line = 0;
  double lineX = LineOrigin(0).x;
  const RCPtr<LLook>& look = LookAt(0);
  if (look && look->GetLabel()) {
    LFontText& laid = *look->GetLabel();
    const int count = laid.GetLineCount();
    const double firstBottom = rect.y + laid.GetLineRect(0).height;
    const double lineHeight = GetFont() ? GetFont()->GetHeight() : 0;
    if (y >= firstBottom && lineHeight > 0) {
      line = std::min(1 + static_cast<int>((y - firstBottom) / lineHeight), count - 1);
    }
    lineX = rect.x + laid.GetLineRect(line).x;
  }
  // Each line measures from its own start, so a point on a later line lands on that line's character.
  String lineText;
  const int start = LineStart(line, lineText);
  ConstRCPtr<LMeasurementRenderer> measurer = GetMeasurementRenderer();
  int lo = 0;
  int hi = lineText.GetLength() - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const RectT<float> box = measurer ? measurer->MeasureText(lineText.Mid(mid, 1), GetFont()) : RectT<float>{};
    const double left = lineX + MeasureWidth(lineText.Left(mid));
    const double width = box.width - 1.0;
    if (x > left + width) {
      lo = mid + 1;
    } else if (x < left) {
      hi = mid - 1;
    } else {
      return start + mid + (x >= left + width / 2 ? 1 : 0);
    }
  }
  // Before the first character, after the last, or in the gap before character lo.
  return start + lo;
}

// ---- looks ----

bool LTextBox::InLeftDrag() const { return (GetConditionFlags() & LConditionsParam::kLeftDragging) != 0; }

void LTextBox::SelectionRegion(RectList& region) const {
  const RectT<double> text = GetTextRect();
  const PointT<double>& scroll = GetScrollOffset();
  const int end = selectionStart_ + selectionLength_;
  // One piece per line the selection touches, over that line's selected characters (not its line feed or
  // the blanks a wrap dropped), moved by the scroll offset and cut to the text rectangle.
  auto addPiece = [&](int from, int to) {
    const RectT<double> range = GetRangeRect(from, to - 1);
    const double left = std::max(range.x - scroll.x, text.x);
    const double top = std::max(range.y - scroll.y, text.y);
    const double right = std::min(range.x + range.width - scroll.x, text.x + text.width);
    const double bottom = std::min(range.y + range.height - scroll.y, text.y + text.height);
    region.AddRect(Rounded(left, top, right, bottom));
  };
  const RCPtr<LLook>& look = LookAt(0);
  if (!look || !look->GetLabel()) {
    addPiece(selectionStart_, end);
    return;
  }
  LineWalk walk(*look->GetLabel(), GetText());
  while (walk.Next() && walk.start < end) {
    const int from = std::max(selectionStart_, walk.start);
    const int to = std::min(end, walk.start + walk.lineText.GetLength());
    if (from < to) addPiece(from, to);
  }
}

void LTextBox::UpdateLooks() {
  if (!IsEnabled(true)) {
    ClearLookRegions();
    SelectLook(kDisabledLook, true);
    return;
  }
  const uint32_t word = GetConditionFlags();
  const bool h = (word & (LConditionsParam::kHover | LConditionsParam::kLeftDragging)) != 0;
  const bool f = HasFocus();
  if (!f && GetText().IsEmpty() && !label_.IsEmpty()) {
    const RCPtr<LLook>& cue = LookAt(kCueLabelLook);
    if (!cue || !cue->GetLabel() || cue->GetLabel()->GetLineCount() == 0 || !LookAt(kCueBaseLook)) return;
    // The label's first line, where the cue look draws it.
    const LTextProperties& p = cue->GetDescriptor() ? cue->GetDescriptor()->textProperties : LTextProperties{};
    const double w = GetFrame().width;
    const double hgt = GetFrame().height;
    const RectT<float> line = cue->GetLabel()->GetLineRect(0);
    const double left = p.leftRel * w + p.leftAbs + line.x;
    const double top = p.topRel * hgt + p.topAbs + line.y;
    const double height = GetFont() ? std::max(GetFont()->GetHeight(), 0) : line.height;
    ClearLookRegions();
    SetRoundedRegion(*this, kCueLabelLook, left, top, left + line.width, top + height);
    // As in SetRoundedRegion: a look the skin leaves out takes no region.
    (void)SetLookRegionFromLook(kCueBaseLook, kCueLabelLook);
    SelectLook(kCueBaseLook, true);
    // The cue look is there (tested above), so its weight has a slot.
    (void)SetLookWeight(kCueLabelLook, 1.0f, false);
    return;
  }
  const int base = f ? (h ? kFocusHoverLook : kFocusLook) : (h ? kHoverLook : kNormalLook);
  const int overlay = h ? kSelectionHoverLook : kSelectionLook;
  if (f && selectionLength_ > 0 && LookAt(overlay)) {
    RectList region;
    SelectionRegion(region);
    // An empty region would let the overlay paint everywhere: a selection of line ends only shows none.
    if (region.Count() > 0) {
      ClearLookRegions();
      // The overlay is there (tested); a base look the skin leaves out takes no region.
      (void)SetLookRegion(overlay, region);
      (void)SetLookRegionFromLook(base, overlay);
      SelectLook(base, true);
      (void)SetLookWeight(static_cast<uint32_t>(overlay), 1.0f, false);  // the overlay is there, as above
      return;
    }
  }
  ClearLookRegions();
  SelectLook(base, true);
}

int LTextBox::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  if (!conditions) return 0;
  ConstRCPtr<LControl> self(this);
  const LConditionsParam& c = *conditions;
  if (c.CameOn(LConditionsParam::kHasFocus)) {
    UpdateLooks();
    caretOn_ = true;
    nextBlink_ = Now() + kCaretShown;
    InvalidateAll();
    if (!holdsIdle_) holdsIdle_ = RequestIdle() >= 0;
  } else if (c.WentOff(LConditionsParam::kHasFocus)) {
    if (holdsIdle_) {
      holdsIdle_ = false;
      ReleaseIdleRequest();
    }
    caretOn_ = false;
    SetScrollOffset({0, 0});
    UpdateLooks();
    InvalidateAll();
  } else if (c.CameOn(LConditionsParam::kHoverOrOverride)) {
    SetCursor(GetAppCursor(u"UI_CURSOR_IBEAM"));
  }
  const uint32_t changed = c.oldConditions ^ c.newConditions;
  if ((changed & (LConditionsParam::kHoverOrOverride | LConditionsParam::kHasFocus | LConditionsParam::kEnabled)) ||
      c.WentOff(LConditionsParam::kLeftDragging)) {
    UpdateLooks();
  }
  return 0;
}

int LTextBox::OnIdleHook() {
  const double now = Now();
  if (now < nextBlink_) return 0;
  caretOn_ = !caretOn_;
  nextBlink_ = now + (caretOn_ ? kCaretShown : kCaretHidden);
  InvalidateAll();
  return 0;
}

int LTextBox::DrawContent(const ConstRCPtr<LRenderer>& renderer) {
  if (!renderer || !HasFocus() || !caretOn_) return 0;
  const PointT<double>& scroll = GetScrollOffset();
  const float x = ToFloat(caretRect_.x - scroll.x);
  const float top = ToFloat(caretRect_.y - scroll.y);
  const float bottom = ToFloat(caretRect_.y + caretRect_.height - scroll.y);
  RCPtr<LRenderer>(renderer)->DrawLine({x, top}, {x, bottom}, Color().FromARGB(kCaretColor), 1.0f);
  return 0;
}

LControl::String LTextBox::GetToolTipText() const { return LLabel::TruncatedTextToolTip(*this); }

// ---- mouse and scrolling ----

int LTextBox::OnLeftButtonDown(const ConstRCPtr<LMouseButtonParam>& button) {
  if (!button) return 0;
  const int index = IndexFromPoint({double(button->x), double(button->y)});
  if (button->modifiers & InputModifiers::kShift) {
    // IndexFromPoint gives a caret place: neither move below can be refused.
    (void)ExtendSelectionTo(index);
  } else {
    ClearSelection();
    (void)SetCaret(index, false);
    anchor_ = index;
  }
  return 0;
}

int LTextBox::OnMouseMoveHook(const ConstRCPtr<LPointWithModifiersParam>& point) {
  if (!point || !InLeftDrag()) return 0;
  // IndexFromPoint gives a caret place, so the selection takes it.
  (void)ExtendSelectionTo(IndexFromPoint({double(point->x), double(point->y)}));
  return 0;
}

int LTextBox::OnLeftClicked(const ConstRCPtr<LMouseButtonParam>& button) {
  if (!button || !(button->doubleClick || (button->modifiers & InputModifiers::kControl))) return 0;
  ClearSelection();
  // The word finders give caret places: neither move can be refused.
  (void)SetCaret(PreviousWordStart(), false);
  int end = NextWordStart();
  while (end > caret_ && IsSpaceAt(end - 1)) --end;
  (void)ExtendSelectionTo(end);
  return 0;
}

void LTextBox::SetScrollOffset(const PointT<double>& offset) {
  if (inScrollUpdate_) return;
  ConstRCPtr<LControl> self(this);
  inScrollUpdate_ = true;
  LScrollView::SetScrollOffset(offset);
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  if (InLeftDrag() && window) {
    const PointT<LONG> cursor = window->GetCursorPos();
    const PointT<double> at = GetPositionInRoot();
    // As on a mouse move: a caret place, which the selection takes.
    (void)ExtendSelectionTo(IndexFromPoint({cursor.x - at.x, cursor.y - at.y}));
  } else {
    UpdateLooks();
  }
  inScrollUpdate_ = false;
}

// ---- keys ----

// Each action's result is OnKey's: 0 handled, 1 for the control core to go on.
// Every caret index below is checked against 0 .. Length or comes from the word finders, so the caret moves
// are not refused: their (void) drops only whether the caret moved.
struct LTextBox::Keys {
  using Action = int (*)(LTextBox& box);
  struct Row {
    int32_t code;  // the whole key word: virtual key going down with exactly these modifiers
    Action action;
  };
  static const Row kTable[];

  static int Left(LTextBox& box) {
    box.ClearSelection();
    if (box.caret_ > 0) (void)box.SetCaret(box.caret_ - 1, false);
    return 0;
  }
  static int Right(LTextBox& box) {
    box.ClearSelection();
    if (box.caret_ < box.Length()) (void)box.SetCaret(box.caret_ + 1, false);
    return 0;
  }
  // The selection grows or shrinks at the caret's end, the anchor staying.
  static int ShiftLeft(LTextBox& box) {
    if (box.caret_ <= 0) return 0;
    if (box.selectionLength_ == 0) {
      const int at = box.caret_;
      box.SetSelectionRange(at - 1, at - 1);
      box.anchor_ = at;
    } else if (box.anchor_ < box.caret_) {
      box.SetSelection(box.selectionStart_, box.selectionLength_ - 1, box.anchor_);
    } else {
      box.SetSelection(box.selectionStart_ - 1, box.selectionLength_ + 1, box.anchor_);
    }
    (void)box.SetCaret(box.caret_ - 1, false);
    return 0;
  }
  static int ShiftRight(LTextBox& box) {
    if (box.caret_ >= box.Length()) return 0;
    if (box.selectionLength_ == 0) {
      const int at = box.caret_;
      box.SetSelectionRange(at, at);
      box.anchor_ = at;
    } else if (box.caret_ < box.anchor_) {
      box.SetSelection(box.selectionStart_ + 1, box.selectionLength_ - 1, box.anchor_);
    } else {
      box.SetSelection(box.selectionStart_, box.selectionLength_ + 1, box.anchor_);
    }
    (void)box.SetCaret(box.caret_ + 1, false);
    return 0;
  }
  static int WordLeft(LTextBox& box) {
    box.ClearSelection();
    (void)box.SetCaret(box.PreviousWordStart(), false);
    return 0;
  }
  static int WordRight(LTextBox& box) {
    box.ClearSelection();
    (void)box.SetCaret(box.NextWordStart(), false);
    return 0;
  }
  static int SelectWordLeft(LTextBox& box) {
    (void)box.ExtendSelectionTo(box.PreviousWordStart());
    return 0;
  }
  static int SelectWordRight(LTextBox& box) {
    (void)box.ExtendSelectionTo(box.NextWordStart());
    return 0;
  }
  static int Home(LTextBox& box) {
    box.ClearSelection();
    (void)box.SetCaret(0, false);
    return 0;
  }
  static int End(LTextBox& box) {
    box.ClearSelection();
    (void)box.SetCaret(box.Length(), false);
    return 0;
  }
  static int SelectToHome(LTextBox& box) {
    if (box.caret_ > 0) {
      box.SetSelection(0, box.anchor_, box.anchor_);
      (void)box.SetCaret(0, false);
    }
    return 0;
  }
  static int SelectToEnd(LTextBox& box) {
    const int length = box.Length();
    if (box.caret_ < length) {
      box.SetSelection(box.anchor_, length - box.anchor_, box.anchor_);
      (void)box.SetCaret(length, false);
    }
    return 0;
  }
  // The selection, else the character before the caret.
  static int Backspace(LTextBox& box) {
    if (box.selectionLength_ > 0) {
      box.DeleteRange(box.selectionStart_, box.selectionLength_);
    } else if (box.caret_ > 0) {
      box.DeleteRange(box.caret_ - 1, 1);
    }
    return 0;
  }
  // The selection, else the character after the caret.
  static int Delete(LTextBox& box) {
    if (box.selectionLength_ > 0) {
      box.DeleteRange(box.selectionStart_, box.selectionLength_);
    } else if (box.caret_ < box.Length()) {
      box.DeleteRange(box.caret_, 1);
    }
    return 0;
  }
  // The selection, else everything from the caret on.
  static int DeleteToEnd(LTextBox& box) {
    if (box.selectionLength_ > 0) {
      box.DeleteRange(box.selectionStart_, box.selectionLength_);
    } else {
      box.DeleteRange(box.caret_, box.Length() - box.caret_);
    }
    return 0;
  }
  // Validation; a refused text counts as handled, so the box keeps the key (and the focus).
  static int Enter(LTextBox& box) {
    RCPtr<LTextValidationParams> record = box.Validate();
    return !record || record->valid ? kNotHandled : 0;
  }
  // Up and Down with any of the box's modifiers are never the box's.
  static int NotHandled(LTextBox& /*box*/) { return kNotHandled; }
};

const LTextBox::Keys::Row LTextBox::Keys::kTable[] = {
    {KeyCode::KeyDownWord(VK_LEFT), &Keys::Left},
    {KeyCode::KeyDownWord(VK_RIGHT), &Keys::Right},
    {KeyCode::KeyDownWord(VK_UP), &Keys::NotHandled},
    {KeyCode::KeyDownWord(VK_DOWN), &Keys::NotHandled},
    {KeyCode::KeyDownWord(VK_LEFT, KeyCode::kShift), &Keys::ShiftLeft},
    {KeyCode::KeyDownWord(VK_RIGHT, KeyCode::kShift), &Keys::ShiftRight},
    {KeyCode::KeyDownWord(VK_UP, KeyCode::kShift), &Keys::NotHandled},
    {KeyCode::KeyDownWord(VK_DOWN, KeyCode::kShift), &Keys::NotHandled},
    {KeyCode::KeyDownWord(VK_LEFT, KeyCode::kControl), &Keys::WordLeft},
    {KeyCode::KeyDownWord(VK_RIGHT, KeyCode::kControl), &Keys::WordRight},
    {KeyCode::KeyDownWord(VK_UP, KeyCode::kControl), &Keys::NotHandled},
    {KeyCode::KeyDownWord(VK_DOWN, KeyCode::kControl), &Keys::NotHandled},
    {KeyCode::KeyDownWord(VK_LEFT, KeyCode::kControl | KeyCode::kShift), &Keys::SelectWordLeft},
    {KeyCode::KeyDownWord(VK_RIGHT, KeyCode::kControl | KeyCode::kShift), &Keys::SelectWordRight},
    {KeyCode::KeyDownWord(VK_UP, KeyCode::kControl | KeyCode::kShift), &Keys::NotHandled},
    {KeyCode::KeyDownWord(VK_DOWN, KeyCode::kControl | KeyCode::kShift), &Keys::NotHandled},
    {KeyCode::KeyDownWord(VK_HOME), &Keys::Home},
    {KeyCode::KeyDownWord(VK_END), &Keys::End},
    {KeyCode::KeyDownWord(VK_HOME, KeyCode::kShift), &Keys::SelectToHome},
    {KeyCode::KeyDownWord(VK_END, KeyCode::kShift), &Keys::SelectToEnd},
    {KeyCode::KeyDownWord(VK_BACK), &Keys::Backspace},
    {KeyCode::KeyDownWord(VK_DELETE, KeyCode::kShift), &Keys::Backspace},
    {KeyCode::KeyDownWord(VK_DELETE), &Keys::Delete},
    {KeyCode::KeyDownWord(VK_DELETE, KeyCode::kControl), &Keys::DeleteToEnd},
    {KeyCode::KeyDownWord(VK_RETURN), &Keys::Enter},
};

int LTextBox::OnKey(const ConstRCPtr<LKeyParam>& key) {
  if (!key) return kNotHandled;
  ConstRCPtr<LControl> self(this);
  const int32_t code = key->key.code;
  for (const Keys::Row& row : Keys::kTable) {
    if (KeyCode::Equals(row.code, code)) return row.action(*this);
  }
  if (code >= 0 && !KeyCode::HasVirtualKey(code)) {
    return OnTypedCharacter(static_cast<WCHAR>(code & KeyCode::kCharacterMask));
  }
  if (!KeyCode::IsVirtualKeyDown(code)) return 0;
  return IsCharacterKeyDown(code) ? 0 : kNotHandled;
}

// ---- clipboard ----

bool LTextBox::CanPerformEdit(int operation) const {
  switch (operation) {
    case LClipboard::kEditDelete:
    case LClipboard::kEditCut:
    case LClipboard::kEditCopy:
      return selectionLength_ > 0;
    default: {
      ConstRCPtr<LClipboard> clipboard = AppClipboard();
      return clipboard && AsText(RCPtr<LClipboard>(clipboard)->ReadSystemClipboard()) != nullptr;
    }
  }
}

int LTextBox::PerformEdit(int operation) {
  ConstRCPtr<LControl> self(this);
  switch (operation) {
    case LClipboard::kEditCopy:
    case LClipboard::kEditCut: {
      ConstRCPtr<LClipboard> clipboard = AppClipboard();
      if (selectionLength_ <= 0 || !clipboard) return E_FAIL;
      const String selected = GetText().Mid(selectionStart_, selectionLength_);
      // Cut removes the text only once it is safely on the clipboard.
      if (RCPtr<LClipboard>(clipboard)->WriteSystemClipboard(MakeStringable(selected)) != 0) return E_FAIL;
      if (operation == LClipboard::kEditCut) DeleteSelection();
      return 0;
    }
    case LClipboard::kEditDelete:
      if (selectionLength_ <= 0) return E_FAIL;
      DeleteSelection();
      return 0;
    case LClipboard::kEditPaste:
      return Paste();
    default:
      return E_FAIL;
  }
}

int LTextBox::Paste() {
  ConstRCPtr<LClipboard> clipboard = AppClipboard();
  if (!clipboard) return E_FAIL;
  const LStringWrapper* value = AsText(RCPtr<LClipboard>(clipboard)->ReadSystemClipboard());
  if (!value) return E_FAIL;
  // Pasted text goes through the typing filter, character by character, as if it were typed.
  const String text = Filtered(*value);
  if (text.IsEmpty()) return E_FAIL;
  if (selectionLength_ > 0) return ReplaceSelection(text);
  const int at = caret_;
  const String& current = GetText();
  if (ApplyText(current.Left(at) + text + current.Mid(at), false) != 0) return E_FAIL;
  // The pasted text was applied after at, so the caret's new place is inside it.
  (void)SetCaret(at + text.GetLength(), true);
  return 0;
}

int LTextBox::EditCommandState(NotificationId id, bool& enabled) const {
  for (const EditCommand& command : kEditCommands) {
    if (id != NotificationIdFromName(command.id)) continue;
    ConstRCPtr<LClipboard> clipboard = AppClipboard();
    enabled = clipboard && clipboard->CanPerformEdit(command.operation);
    return 0;
  }
  return kNotHandled;
}

int LTextBox::UpdateMenuItemState(const ConstRCPtr<LMenuDescriptor>& /*menu*/, int /*index*/,
                                  const String& commandId, MenuItemState& state) {
  bool enabled = false;
  if (EditCommandState(NotificationIdFromName(commandId.GetText()), enabled) != 0) return kNotHandled;
  state.enabled = enabled;
  return 0;
}

int LTextBox::OnAttachedToRootWindow() {
  LFrameworkApp* application = LFrameworkApp::GetInstance();
  const ConstRCPtr<LStringTable>* strings = application ? &application->GetFrameworkStringTable() : nullptr;
  if (strings && *strings) {
    RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    for (const EditCommand& command : kEditCommands) {
      String label;
      (*strings)->GetString(command.labelKey, label);
      // Appended at the end: only a failed allocation refuses, and the menu is then shorter.
      (void)menu->InsertNewItem(static_cast<uint32_t>(menu->GetItemCount()), label, String(command.id), true, false);
    }
    SetContextMenu(ConstRCPtr<LMenuDescriptor>(menu));
  }
  return LScrollView::OnAttachedToRootWindow();
}

// ---- creation ----

int LTextBox::Initialize() {
  const int result = LScrollView::Initialize();
  if (result < 0) return result;
  SetScrolledLabel(true);
  UpdateCaretRect();
  return 0;
}

int LTextBox::CreateFromDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) {
  ConstRCPtr<LControl> self(this);
  const String kept = GetText();
  const int result = LScrollView::CreateFromDescriptor(descriptor);
  String label;
  const RCPtr<LStringTable>& strings = GetStringTable();
  if (strings && strings->GetString(u"LABEL", label)) {
    SetText(kept);
    label_ = label;
    if (!label_.IsEmpty() && LookAt(kCueLabelLook)) {
      LookAt(kCueLabelLook)->SetText(label_);
      UpdateLooks();
    }
  }
  return result;
}

}  // namespace VL
