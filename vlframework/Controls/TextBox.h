// The framework's editable text field. It keeps a caret between characters and a selection of characters
// (indices in UTF-16 units), edits from the keyboard (typing through its character filter, deleting,
// moving the caret and the selection by character and by word), selects with the mouse (press, drag,
// double-click or Ctrl+click for a word), exchanges text with the application's clipboard through the four
// edit operations, blinks its caret while it has the focus, shows its cue label while it is empty and
// unfocused, and validates its text on Enter and on focus changes. Every change of the text raises
// "NID_TEXTBOX_TEXT_CHANGE"; validation raises "NID_TEXTBOX_VALIDATING" and "NID_TEXTBOX_VALIDATED" with
// one LTextValidationParams record that a receiver may correct or refuse.
//
// Look 0's text rectangle and laid-out text are what the caret and the hit test measure, with the
// application's measurement renderer in the control's font. The text scrolls with the scroll offset; the
// box never scrolls to follow the caret, and it scrolls back to the start when it loses the focus.
//
// Typed and pasted text pass one filter: printable characters (classified in the platform's wide C
// run-time, a Unicode locale) other than Tab, allowed or refused by characterSet. Word moves stop at
// blanks of the same classification.
//
// The context menu (cut, copy, paste, delete, labelled from the framework string table) is made when the
// box joins a window; while it is shown the box enables each edit item as the clipboard could perform it.
//
// Threads: the UI thread only; the caret blinks on the idle pass on the application clock.
#pragma once

#include "Controls/ScrollView.h"
#include "Controls/TextValidationParams.h"
#include "Notification/NotificationId.h"

namespace VL {

class LTextBox : public LScrollView {
 public:
  // The box's look slots; 5, 7 and 8 are not used. kNormalLook also lays out the text the caret and
  // the hit test measure.
  enum Look : int {
    kNormalLook = 0,           // no focus, the pointer elsewhere
    kHoverLook = 1,            // no focus, the pointer over it or a left drag on it
    kCueBaseLook = 2,          // under the cue label: empty, unfocused, with a label
    kFocusLook = 3,            // the focus, the pointer elsewhere
    kFocusHoverLook = 4,       // the focus, the pointer over it or a left drag on it
    kDisabledLook = 6,         // it or an ancestor disabled
    kCueLabelLook = 9,         // over kCueBaseLook: its text is the cue label, drawn on the label's first line
    kSelectionLook = 10,       // over the base look, inside the selection
    kSelectionHoverLook = 11,  // kSelectionLook with the pointer over it or a left drag on it
    kLookCount = 12,           // the length of the list
  };
  // The skin supplies no caret colour: the caret is a one-pixel line of this (opaque black).
  static constexpr uint32_t kCaretColor = 0xFF000000;

  LTextBox(const ConstRCPtr<LControl>& parent, const String& name) : LScrollView(parent, name) {}

  // ---- overrides ----
  // ApplyText with the caret to the start: 0 changed, 1 equal.
  int SetText(const String& text) override;
  // The scroll view's; a drag in progress extends the selection to the pointer, else the looks follow.
  void SetScrollOffset(const PointT<double>& offset) override;
  bool IsEditTarget() const override { return true; }
  // Delete, cut, copy: something is selected; paste (and anything else): the clipboard holds a text.
  bool CanPerformEdit(int operation) const override;
  // 0, or E_FAIL when there is nothing to act on (no selection, no text on the clipboard, nothing pasted).
  int PerformEdit(int operation) override;
  // Validates first while the box has the focus (the result is not used), then the control core's.
  [[nodiscard]] int SetFocus(bool forward) override;
  int OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  [[nodiscard]] int CreateFromDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) override;
  int OnLeftButtonDown(const ConstRCPtr<LMouseButtonParam>& button) override;
  int OnMouseMoveHook(const ConstRCPtr<LPointWithModifiersParam>& point) override;
  int OnLeftClicked(const ConstRCPtr<LMouseButtonParam>& button) override;
  // 0 handled, 1 not (see the key table in TextBox.cpp).
  int OnKey(const ConstRCPtr<LKeyParam>& key) override;
  // The caret blink.
  int OnIdleHook() override;
  // The caret.
  int DrawContent(const ConstRCPtr<LRenderer>& renderer) override;
  // The scroll view's; then the looks' text scrolls with the offset and the caret is placed. Always 0.
  int Initialize() override;
  // Builds the edit context menu, then attaches as every control does.
  int OnAttachedToRootWindow() override;
  // The edit items' enabled flags (0); 1 for other commands.
  int UpdateMenuItemState(const ConstRCPtr<LMenuDescriptor>& menu, int index, const String& commandId,
                          MenuItemState& state) override;
  // The whole text while it does not fit its look, else the tooltip string.
  String GetToolTipText() const override;
  // Whether the pending text is acceptable: Validate, then the record's verdict. Asked before the focus
  // leaves the box and by owners before they take the text.
  bool CanLoseFocus() override;

  // ---- its own operations ----
  // 0 when the text changed, 1 when it was equal.
  int ApplyText(const String& text, bool caretToStart);
  // 0 moved, 1 not moved; E_INVALIDARG outside 0 .. length.
  [[nodiscard]] int SetCaret(int index, bool force);
  void SetSelectionRange(int from, int to);
  void SetSelection(int start, int count, int anchor);
  [[nodiscard]] int ExtendSelectionTo(int index);
  void ClearSelection();
  int DeleteRange(int start, int count);
  int DeleteSelection();
  int InsertCharacter(WCHAR character);
  // E_FAIL without a selection, else ApplyText's result.
  [[nodiscard]] int ReplaceSelection(const String& text);
  RCPtr<LTextValidationParams> Validate();
  // x, y, width, height in control coordinates before the scroll offset.
  RectT<double> GetTextRect() const;
  RectT<double> GetCharRect(int index) const;
  RectT<double> GetRangeRect(int a, int b) const;
  // The caret index nearest the point (control coordinates).
  int IndexFromPoint(const PointT<double>& point) const;
  void UpdateCaretRect();
  void UpdateLooks();
  int PreviousWordStart() const;
  int NextWordStart() const;
  String GetLabel() const { return label_; }
  // The typing filter: whether the character may be typed or pasted.
  bool PassesFilter(WCHAR character) const;
  // The edit requests' menu items: enabled as the application's clipboard would perform them; 0 for one
  // of the four edit requests, 1 (not handled, enabled untouched) for any other notification.
  int EditCommandState(NotificationId id, bool& enabled) const;

  int GetCaret() const { return caret_; }
  int GetSelectionStart() const { return selectionStart_; }
  int GetSelectionLength() const { return selectionLength_; }
  int GetAnchor() const { return anchor_; }
  const RectT<float>& GetCaretRect() const { return caretRect_; }
  bool IsCaretOn() const { return caretOn_; }

  // The filter's set; an empty set lets every printable character through.
  String characterSet;
  // true: only characters of the set may be typed; false: characters of the set may not.
  bool characterSetAllows = true;

 protected:
  ~LTextBox() override = default;

 private:
  // The look of that index, or null: never another look in its place.
  const RCPtr<LLook>& LookAt(int index) const;
  // The length of the text in UTF-16 units.
  int Length() const;
  double Now() const;
  // Width of the text's first count units (0 for none), measured in the control's font.
  double MeasureWidth(const String& text) const;
  // The origin of look 0's laid-out line in control coordinates (the text rectangle's corner past the last).
  PointT<double> LineOrigin(int line) const;
  // Where line `line` of look 0's laid-out text starts in the text, and its text.
  int LineStart(int line, String& lineText) const;
  // The line that holds the index (the caret before a line feed ends its line), its start and its text.
  int LineOf(int index, int& start, String& lineText) const;
  // The selection overlay's region: the selected characters of each line, scrolled and cut to the text.
  void SelectionRegion(RectList& region) const;
  bool IsSpaceAt(int index) const;
  // The text with every character the filter refuses taken out.
  String Filtered(const String& text) const;
  [[nodiscard]] int Paste();
  int OnTypedCharacter(WCHAR character);
  void StartBlink();
  bool InLeftDrag() const;

  // The key table OnKey looks a key word up in: each key with its one action (TextBox.cpp).
  struct Keys;
  friend struct Keys;

  String label_;
  int caret_ = 0;
  int selectionStart_ = 0;
  int selectionLength_ = 0;
  int anchor_ = 0;
  RectT<float> caretRect_{0, 0, 0, 0};
  bool inScrollUpdate_ = false;
  bool caretOn_ = true;
  double nextBlink_ = 0;
  bool holdsIdle_ = false;
};

}  // namespace VL

VL_CLASS_NAME(VL::LTextBox);
