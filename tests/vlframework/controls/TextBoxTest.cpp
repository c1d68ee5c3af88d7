// Text boxes on the fixture's manual clock with synthetic keys and mouse, text measured at 10 pixels a
// character and 12 a line: the key table, word moves, selection, typing through the filter (non-Latin
// letters too), cut/copy/paste through the application's clipboard, the validation order, the mouse
// (press, drag, Shift, double-click and Ctrl+click words, later lines), the caret and selection on later lines,
// the cue label, the blinking caret, the context menu, a tree taken from its window and put back.
#include <winuser.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlFixture.h"
#include "ControlBase/MenuItemUpdater.h"
#include "ControlBase/StringTable.h"
#include "Controls/MenuItemDescriptor.h"
#include "Controls/TextBox.h"
#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationNames.h"
#include "ObjectBase/WrapperStringable.h"
#include "RecordingRenderer.h"
#include "System/Clipboard.h"

namespace {

using test::NotificationLog;
using test::WindowTest;
using VL::ConstRCPtr;
using VL::KeyCode;
using VL::LTextBox;
using VL::RCPtr;
using String = VL::StringT<WCHAR, char>;

constexpr char16_t kTextBoxClass[] = u"Framework.TextBox";

std::string Narrow(const String& text) { return text.ToNarrow().GetText(); }

// Text, caret, selection start and length, anchor: "text|caret|start+length|anchor".
std::string State(const LTextBox& box) {
  return Narrow(box.GetText()) + "|" + std::to_string(box.GetCaret()) + "|" + std::to_string(box.GetSelectionStart()) +
         "+" + std::to_string(box.GetSelectionLength()) + "|" + std::to_string(box.GetAnchor());
}

class TextBoxTest : public WindowTest {
 protected:
  void SetUp() override {
    app->factory->RegisterControlClass(kTextBoxClass, &VL::CreateControl<LTextBox>);
    app->LoadStrings(
        "<StringTable ID=\"Test.Control|cued\"><String ID=\"LABEL\"><Locale LCID=\"0x0009\">Name</Locale></String>"
        "</StringTable>");
    descriptor = test::Describe(u"root", {test::OpaqueLook()});
    root = test::Create(descriptor);
    Attach(root, 300, 200);
    box = Add(u"box", 10, 10);
    log = NotificationLog::Create();
    log->Listen(box, {VL::NID_TEXTBOX_TEXT_CHANGE, VL::NID_TEXTBOX_VALIDATING, VL::NID_TEXTBOX_VALIDATED});
  }
  void TearDown() override {
    log->received.clear();  // the text-change entries hold the box
    box = nullptr;
    root = nullptr;
    log = nullptr;
    WindowTest::TearDown();
  }

  // A text box of twelve looks whose text fills them, 100 x 40 at (x, y).
  RCPtr<LTextBox> Add(const char16_t* name, double x, double y) {
    std::vector<RCPtr<VL::LLookDescriptor>> looks;
    for (int i = 0; i < LTextBox::kLookCount; ++i) looks.push_back(test::TextLook(0xFF000000u + static_cast<uint32_t>(i)));
    RCPtr<VL::LControlDescriptor> child = test::AddChild(descriptor, name, looks);
    child->className = kTextBoxClass;
    RCPtr<LTextBox> made(app->factory->CreateControl(child, root));
    if (made) test::Place(made, x, y, 100, 40);
    return made;
  }

  // The box's text with the caret at `caret` and `count` characters selected from `start`.
  void Prepare(const char16_t* text, int caret, int start = 0, int count = 0) {
    box->SetText(u"");  // an equal text would keep the last selection
    box->SetText(text);
    ASSERT_GE(box->SetCaret(caret, true), 0);
    if (count > 0) box->SetSelection(start, count, start);
  }
  int Key(int32_t code) { return box->OnKey(VL::LKeyParam::Create(KeyCode{code, 0, 0}, 0)); }
  int Type(char16_t character) { return box->OnKey(VL::LKeyParam::Create(KeyCode::FromCharacter(character, 0), 0)); }

  void Press(int x, int y, int modifiers = 0, bool doubleClick = false) {
    services.mouseButtons |= 1;
    box->OnMouseDown(VL::LMouseButtonParam::Create(1, {x, y}, modifiers, doubleClick, services.mouseButtons));
  }
  void Release(int x, int y, int modifiers = 0, bool doubleClick = false) {
    services.mouseButtons &= ~1;
    box->OnMouseUp(VL::LMouseButtonParam::Create(1, {x, y}, modifiers, doubleClick, services.mouseButtons));
  }
  void Move(int x, int y) { box->OnMouseMove(VL::LPointWithModifiersParam::Create({x, y}, 0)); }
  // The lines a whole paint of the window draws: the caret is one.
  std::vector<std::string> PaintedLines() {
    RCPtr<test::RecordingRenderer> renderer = test::RecordingRenderer::Create();
    VL::RectList whole;
    whole.AddRect({0, 0, 300, 200});
    window->Paint(renderer, whole);
    return renderer->lines;
  }

  void PutOnClipboard(const char16_t* text) {
    RCPtr<VL::LClipboard>(app->GetClipboard())->WriteSystemClipboard(VL::MakeStringable(text));
  }
  std::u16string ClipboardText() {
    ConstRCPtr<VL::LTaggableObject> value = RCPtr<VL::LClipboard>(app->GetClipboard())->ReadSystemClipboard();
    const auto* text = dynamic_cast<const VL::LStringWrapper*>(value.Get());
    return text ? std::u16string(text->GetText()) : u"<none>";
  }

  test::FixedTextMeasurer measurer;
  RCPtr<VL::LControlDescriptor> descriptor;
  RCPtr<test::TestControl> root;
  RCPtr<LTextBox> box;
  RCPtr<NotificationLog> log;
};

// ---- keys ----

TEST_F(TextBoxTest, KeysMoveTheCaretSelectAndDeleteAsTheKeyTableSays) {
  struct Row {
    const char16_t* text;
    int caret, start, count;  // before; count 0: no selection
    int32_t key;
    const char* after;        // State() after the key
    int result;
  };
  const Row rows[] = {
      // Caret moves drop the selection and stop at the ends.
      {u"abcde", 2, 0, 0, 0x20250000, "abcde|1|0+0|1", 0},
      {u"abcde", 3, 1, 2, 0x20250000, "abcde|2|0+0|2", 0},
      {u"abcde", 0, 0, 0, 0x20250000, "abcde|0|0+0|0", 0},
      {u"abcde", 2, 0, 0, 0x20270000, "abcde|3|0+0|3", 0},
      {u"abcde", 5, 0, 0, 0x20270000, "abcde|5|0+0|5", 0},
      {u"abcde", 1, 0, 0, 0x20240000, "abcde|0|0+0|0", 0},
      {u"abcde", 1, 0, 0, 0x20230000, "abcde|5|0+0|5", 0},
      // Up and Down, with or without Shift and Control, are the parent's.
      {u"abcde", 2, 0, 0, 0x20260000, "abcde|2|0+0|2", 1},
      {u"abcde", 2, 0, 0, 0x22280000, "abcde|2|0+0|2", 1},
      {u"abcde", 2, 0, 0, 0x21260000, "abcde|2|0+0|2", 1},
      {u"abcde", 2, 0, 0, 0x23280000, "abcde|2|0+0|2", 1},
      // Words: a three-letter word, two spaces and a second word.
      {u"abc  def", 0, 0, 0, 0x21270000, "abc  def|5|0+0|5", 0},
      {u"abc  def", 5, 0, 0, 0x21250000, "abc  def|0|0+0|0", 0},
      {u"abc  def", 8, 0, 0, 0x21250000, "abc  def|5|0+0|5", 0},
      // From inside the blanks the next word starts where the blanks end; it is not skipped too.
      {u"abc  def  gh", 4, 0, 0, 0x21270000, "abc  def  gh|5|0+0|5", 0},
      {u"abc  def  gh", 4, 0, 0, 0x23270000, "abc  def  gh|5|4+1|4", 0},
      {u"abc  ", 4, 0, 0, 0x21270000, "abc  |5|0+0|5", 0},
      {u"abc  def", 0, 0, 0, 0x23270000, "abc  def|5|0+5|0", 0},
      {u"abc  def", 8, 0, 0, 0x23250000, "abc  def|5|5+3|8", 0},
      // Shift+Home and Shift+End select from the anchor.
      {u"abcde", 3, 0, 0, 0x22240000, "abcde|0|0+3|3", 0},
      {u"abcde", 1, 0, 0, 0x22230000, "abcde|5|1+4|1", 0},
      {u"abcde", 0, 0, 0, 0x22240000, "abcde|0|0+0|0", 0},
      // Deleting: Backspace and Shift+Delete before the caret, Delete after it, Ctrl+Delete to the end;
      // each takes the selection when there is one.
      {u"abcde", 3, 0, 0, 0x20080000, "abde|2|0+0|2", 0},
      {u"abcde", 3, 0, 0, 0x222E0000, "abde|2|0+0|2", 0},
      {u"abcde", 3, 1, 2, 0x20080000, "ade|1|0+0|1", 0},
      {u"abcde", 0, 0, 0, 0x20080000, "abcde|0|0+0|0", 0},
      {u"abcde", 1, 0, 0, 0x202E0000, "acde|1|0+0|1", 0},
      {u"abcde", 5, 0, 0, 0x202E0000, "abcde|5|0+0|5", 0},
      {u"abcde", 2, 0, 0, 0x212E0000, "ab|2|0+0|2", 0},
      {u"abcde", 3, 1, 2, 0x212E0000, "ade|1|0+0|1", 0},
      // Keys the box does not know: character keys going down are taken (their characters follow),
      // releases are taken, other keys going down are not.
      {u"abcde", 2, 0, 0, 0x20410000, "abcde|2|0+0|2", 0},
      {u"abcde", 2, 0, 0, 0x20200000, "abcde|2|0+0|2", 0},
      {u"abcde", 2, 0, 0, 0x00250000, "abcde|2|0+0|2", 0},
      {u"abcde", 2, 0, 0, 0x21410000, "abcde|2|0+0|2", 1},
      {u"abcde", 2, 0, 0, 0x20700000, "abcde|2|0+0|2", 1},
  };
  for (const Row& row : rows) {
    Prepare(row.text, row.caret, row.start, row.count);
    EXPECT_EQ(Key(row.key), row.result) << std::hex << row.key;
    EXPECT_EQ(State(*box), row.after) << std::hex << "key " << row.key << " on " << Narrow(row.text) << std::dec
                                      << " caret " << row.caret;
  }
}

TEST_F(TextBoxTest, ShiftArrowsGrowAndShrinkTheSelectionAtTheCaretsEnd) {
  Prepare(u"abcde", 1);
  Key(0x22270000);
  Key(0x22270000);
  EXPECT_EQ(State(*box), "abcde|3|1+2|1") << "characters 1 and 2";
  Key(0x22250000);
  EXPECT_EQ(State(*box), "abcde|2|1+1|1") << "character 1 left";
  Key(0x22250000);
  Key(0x22250000);
  EXPECT_EQ(State(*box), "abcde|0|0+1|1") << "past the anchor the selection grows at its start";
}

// ---- typing ----

TEST_F(TextBoxTest, TypingReplacesTheSelectionAndLetsNonLatinLettersThrough) {
  Prepare(u"xyz", 1, 1, 1);
  EXPECT_EQ(Type(u'a'), 0);
  EXPECT_EQ(State(*box), "xaz|2|0+0|2");

  // Letters outside ASCII are printable characters like any other.
  Prepare(u"", 0);
  EXPECT_EQ(Type(u'\u00e9'), 0);
  EXPECT_EQ(Type(u'\u0436'), 0);
  EXPECT_EQ(Type(u'\u4e2d'), 0);
  EXPECT_TRUE(box->GetText() == u"\u00e9\u0436\u4e2d");
  EXPECT_EQ(box->GetCaret(), 3);

  // Control characters and Tab are not the box's.
  EXPECT_EQ(Type(u'\t'), 1);
  EXPECT_EQ(Type(u'\u0007'), 1);
  EXPECT_EQ(box->GetText().GetLength(), 3);
}

TEST_F(TextBoxTest, TheCharacterSetLetsThroughOrRefusesWhatItHolds) {
  box->characterSet = u"0123456789";
  EXPECT_EQ(Type(u'7'), 0);
  EXPECT_EQ(Type(u'x'), 0) << "a refused printable character is still taken";
  EXPECT_EQ(Type(u'\t'), 1);
  EXPECT_TRUE(box->GetText() == u"7");

  box->characterSetAllows = false;
  EXPECT_EQ(Type(u'8'), 0);
  EXPECT_EQ(Type(u'x'), 0);
  EXPECT_TRUE(box->GetText() == u"7x");
}

TEST_F(TextBoxTest, EveryTextChangeIsAnnouncedOnceAndAnEqualTextNotAtAll) {
  box->SetText(u"abc");
  box->SetText(u"abc");
  Type(u'd');
  Key(0x20080000);
  EXPECT_EQ(log->Take(), "box NID_TEXTBOX_TEXT_CHANGE; box NID_TEXTBOX_TEXT_CHANGE; box NID_TEXTBOX_TEXT_CHANGE");
  ASSERT_FALSE(log->received.empty());
  EXPECT_EQ(log->received.back().parameter.Get(), static_cast<const VL::LRefCountedObject*>(box.Get()));
}

// ---- clipboard ----

TEST_F(TextBoxTest, CutCopyPasteAndDeleteGoThroughTheApplicationsClipboard) {
  Prepare(u"abcde", 3, 1, 2);
  EXPECT_EQ(box->PerformEdit(VL::LClipboard::kEditCut), 0);
  EXPECT_EQ(State(*box), "ade|1|0+0|1");
  EXPECT_EQ(ClipboardText(), u"bc");

  Prepare(u"abcde", 3, 1, 2);
  EXPECT_EQ(box->PerformEdit(VL::LClipboard::kEditCopy), 0);
  EXPECT_EQ(State(*box), "abcde|3|1+2|1") << "copy changes nothing";

  PutOnClipboard(u"XY");
  Prepare(u"abcde", 3, 1, 2);
  EXPECT_TRUE(box->CanPerformEdit(VL::LClipboard::kEditPaste));
  EXPECT_EQ(box->PerformEdit(VL::LClipboard::kEditPaste), 0);
  EXPECT_EQ(State(*box), "aXYde|3|0+0|3");
  Prepare(u"abc", 1);
  EXPECT_EQ(box->PerformEdit(VL::LClipboard::kEditPaste), 0);
  EXPECT_EQ(State(*box), "aXYbc|3|0+0|3");

  Prepare(u"abcde", 3, 1, 2);
  EXPECT_EQ(box->PerformEdit(VL::LClipboard::kEditDelete), 0);
  EXPECT_EQ(State(*box), "ade|1|0+0|1");
}

TEST_F(TextBoxTest, EditsWithNothingToActOnFailAndChangeNothing) {
  Prepare(u"abc", 1);
  for (int operation : {VL::LClipboard::kEditDelete, VL::LClipboard::kEditCut, VL::LClipboard::kEditCopy}) {
    EXPECT_FALSE(box->CanPerformEdit(operation)) << operation;
    EXPECT_EQ(box->PerformEdit(operation), E_FAIL) << operation;
  }
  EXPECT_EQ(box->PerformEdit(7), E_FAIL);
  RCPtr<VL::LClipboard>(app->GetClipboard())->WriteSystemClipboard(VL::MakeStringable(String(u"x")));
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  EXPECT_FALSE(box->CanPerformEdit(VL::LClipboard::kEditPaste)) << "another program emptied the clipboard";
  EXPECT_EQ(box->PerformEdit(VL::LClipboard::kEditPaste), E_FAIL);
  EXPECT_EQ(State(*box), "abc|1|0+0|1");
}

TEST_F(TextBoxTest, PastedTextPassesTheTypingFilter) {
  box->characterSet = u"0123456789";
  PutOnClipboard(u"1a\t2\n3");
  Prepare(u"", 0);
  EXPECT_EQ(box->PerformEdit(VL::LClipboard::kEditPaste), 0);
  EXPECT_EQ(State(*box), "123|3|0+0|3");

  PutOnClipboard(u"abc");
  EXPECT_EQ(box->PerformEdit(VL::LClipboard::kEditPaste), E_FAIL) << "nothing of it may be typed";
  Prepare(u"123", 2, 0, 2);
  EXPECT_EQ(box->PerformEdit(VL::LClipboard::kEditPaste), E_FAIL);
  EXPECT_EQ(State(*box), "123|2|0+2|0") << "the selection stays as it was";
}

TEST_F(TextBoxTest, TheClipboardsEditRequestsReachTheFocusedBox) {
  RCPtr<VL::LClipboard> clipboard(app->GetClipboard());
  ASSERT_EQ(clipboard->Initialize(), 0);
  app->activeWindow = window;
  EXPECT_GE(box->SetFocus(true), 0);
  Prepare(u"abcde", 4, 1, 3);
  VL::GetDefaultNotificationCenter()->Notify(VL::LNotification::Create(VL::NID_EDIT_COPY_REQ, nullptr));
  EXPECT_EQ(ClipboardText(), u"bcd");
  Prepare(u"ab", 2);
  VL::GetDefaultNotificationCenter()->Notify(VL::LNotification::Create(VL::NID_EDIT_PASTE_REQ, nullptr));
  EXPECT_EQ(State(*box), "abbcd|5|0+0|5");

  bool enabled = true;
  EXPECT_EQ(box->EditCommandState(VL::NotificationIdFromName(VL::NID_EDIT_CUT_REQ), enabled), 0);
  EXPECT_FALSE(enabled) << "nothing selected to cut";
  EXPECT_EQ(box->EditCommandState(VL::NotificationIdFromName(VL::NID_EDIT_PASTE_REQ), enabled), 0);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(box->EditCommandState(VL::NotificationIdFromName(VL::NID_IDLE), enabled), 1);
  app->activeWindow = nullptr;
}

TEST_F(TextBoxTest, TheContextMenuMadeOnJoiningAWindowEnablesCutOnlyWithASelection) {
  RCPtr<VL::LClipboard> clipboard(app->GetClipboard());
  ASSERT_EQ(clipboard->Initialize(), 0);
  app->SetFrameworkStringTable(VL::LStringTable::Create(
      {{u"EDIT_CUT", u"Cut"}, {u"EDIT_COPY", u"Copy"}, {u"EDIT_PASTE", u"Paste"}}));
  EXPECT_FALSE(box->GetContextMenu()) << "made when the box joins a window, when there were no strings yet";
  // A box made under a parent already in its window joins that window as it is made.
  box = Add(u"edit", 10, 60);
  ASSERT_TRUE(box);
  const VL::ConstRCPtr<VL::LMenuDescriptor> menu = box->GetContextMenu();
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->GetItemCount(), 4);
  const struct {
    const char16_t* label;
    const WCHAR* command;
  } items[] = {{u"Cut", VL::NID_EDIT_CUT_REQ}, {u"Copy", VL::NID_EDIT_COPY_REQ}, {u"Paste", VL::NID_EDIT_PASTE_REQ},
               {u"", VL::NID_EDIT_DELETE_REQ}};  // a label missing from the strings stays empty
  for (uint32_t i = 0; i < 4; ++i) {
    using Text = VL::StringT<WCHAR, char>;
    EXPECT_TRUE(menu->GetItem(i)->text == Text(items[i].label)) << i;
    EXPECT_TRUE(menu->GetItem(i)->commandId == Text(items[i].command)) << i;
  }

  app->activeWindow = window;
  EXPECT_EQ(box->SetFocus(true), 0);  // the clipboard edits the focused edit target
  EXPECT_EQ(window->GetFocusControl().Get(), box.Get());
  const VL::ConstRCPtr<VL::LMenuItemUpdater> updater = box->GetMenuItemUpdater();
  auto cutEnabled = [&] {
    VL::MenuItemState state;
    EXPECT_EQ(menu->GetItemState(0, state), 0);
    EXPECT_EQ(updater->UpdateMenuItemState(menu, 0, menu->GetItem(0)->commandId, state), 0);
    return state.enabled;
  };
  Prepare(u"abc", 3);
  EXPECT_FALSE(cutEnabled());
  Prepare(u"abc", 2, 1, 1);
  EXPECT_TRUE(cutEnabled());
  VL::MenuItemState other{true, false, VL::StringT<WCHAR, char>(u"Other")};
  EXPECT_EQ(updater->UpdateMenuItemState(menu, 4, VL::StringT<WCHAR, char>(u"NID_OTHER"), other), 1);
  EXPECT_TRUE(other.enabled);
  app->SetFrameworkStringTable(nullptr);
  app->activeWindow = nullptr;
}

TEST_F(TextBoxTest, ABoxInsideAPartMadeUnderAWindowsTreeGetsItsContextMenuToo) {
  app->SetFrameworkStringTable(VL::LStringTable::Create({{u"EDIT_CUT", u"Cut"}}));
  RCPtr<VL::LControlDescriptor> part = test::AddChild(descriptor, u"part", {test::OpaqueLook()});
  part->className = test::kTestClass;
  RCPtr<VL::LControlDescriptor> inner = test::AddChild(part, u"inner", {test::TextLook(0xFF000000u)});
  inner->className = kTextBoxClass;
  ConstRCPtr<VL::LControl> made = app->factory->CreateControl(part, root);
  ASSERT_TRUE(made);
  RCPtr<LTextBox> edit(made->FindChildByName(u"inner"));
  ASSERT_TRUE(edit);
  ASSERT_TRUE(edit->GetContextMenu());
  EXPECT_EQ(edit->GetContextMenu()->GetItemCount(), 4);
  app->SetFrameworkStringTable(nullptr);
}

// The window forgets its focus without telling the controls when its content is taken away; content put
// back is shown again and starts without a focus, so the box can take it (and the keys) anew.
TEST_F(TextBoxTest, ABoxTakesTheFocusAgainAfterItsTreeLeftTheWindowAndCameBack) {
  for (bool focusedBefore : {true, false}) {
    SCOPED_TRACE(focusedBefore);
    if (focusedBefore) {
      ASSERT_EQ(box->SetFocus(true), 0);
    }
    window->SetRootControl(nullptr);
    window->SetRootControl(root);
    EXPECT_TRUE(root->IsVisible(0));
    EXPECT_FALSE(box->HasFocus());
    EXPECT_FALSE(root->ContainsFocus());
    EXPECT_EQ(box->GetIdleRequestCount(), 0) << "no caret blinks for a focus the window does not know";
    EXPECT_EQ(box->SetFocus(true), 0);
    EXPECT_EQ(window->GetFocusControl().Get(), box.Get());
    EXPECT_TRUE(box->HasFocus());
    box->SetText(u"");
    window->OnKey(VL::LKeyParam::Create(KeyCode::FromCharacter(u'x', 0), 0));
    EXPECT_EQ(Narrow(box->GetText()), "x") << "the keys reach it through the window";
  }
}

// ---- validation ----

TEST_F(TextBoxTest, AValidatorsCorrectionIsShownBeforeTheTextIsDeclaredValid) {
  box->SetText(u"12345678");
  ASSERT_GE(box->SetCaret(8, true), 0);
  log->Take();
  log->onReceive = [](const ConstRCPtr<VL::LNotification>& notification) {
    if (notification->GetId() != VL::NotificationIdFromName(VL::NID_TEXTBOX_VALIDATING)) return;
    RCPtr<VL::LTextValidationParams> record{ConstRCPtr<VL::LTextValidationParams>(notification->GetParameter())};
    if (record->initialText == u"12345678") record->text = u"99";
  };
  EXPECT_EQ(Key(0x200D0000), 1) << "Enter in a valid box goes on to the parent";
  EXPECT_EQ(log->Take(), "box NID_TEXTBOX_VALIDATING; box NID_TEXTBOX_TEXT_CHANGE; box NID_TEXTBOX_VALIDATED");
  EXPECT_TRUE(box->GetText() == u"99");
  EXPECT_EQ(box->GetCaret(), 2) << "the caret stays inside the shorter text";
  EXPECT_EQ(Key(0x20250000), 0);
  EXPECT_EQ(box->GetCaret(), 1);
}

TEST_F(TextBoxTest, ARefusedTextKeepsTheFocusAndEnterCountsAsHandled) {
  RCPtr<LTextBox> other = Add(u"other", 10, 60);
  box->SetText(u"bad");
  EXPECT_GE(box->SetFocus(true), 0);
  ASSERT_TRUE(box->HasFocus());
  log->Take();
  log->onReceive = [](const ConstRCPtr<VL::LNotification>& notification) {
    if (notification->GetId() != VL::NotificationIdFromName(VL::NID_TEXTBOX_VALIDATING)) return;
    RCPtr<VL::LTextValidationParams> record{ConstRCPtr<VL::LTextValidationParams>(notification->GetParameter())};
    record->valid = false;
    record->text = u"changed";
  };
  EXPECT_EQ(Key(0x200D0000), 0);
  EXPECT_EQ(log->Take(), "box NID_TEXTBOX_VALIDATING");
  EXPECT_TRUE(box->GetText() == u"bad") << "a refused record applies nothing";
  EXPECT_FALSE(box->CanLoseFocus());
  EXPECT_EQ(other->SetFocus(true), E_FAIL);
  EXPECT_TRUE(box->HasFocus()) << "the focus stays while the text is refused";
  log->onReceive = nullptr;
  EXPECT_GE(other->SetFocus(true), 0);
  EXPECT_TRUE(other->HasFocus());
}

// ---- mouse ----

TEST_F(TextBoxTest, PressDragAndShiftPressSelectFromTheAnchor) {
  box->SetText(u"abcdefgh");
  box->OnMouseEnter();
  Press(12, 5);  // inside character 1, its left half
  EXPECT_EQ(State(*box), "abcdefgh|1|0+0|1");
  Move(38, 5);  // character 3, its right half
  EXPECT_EQ(State(*box), "abcdefgh|4|1+3|1");
  Move(-20, 5);  // left of the text: its start
  EXPECT_EQ(State(*box), "abcdefgh|0|0+1|1");
  Release(-20, 5);
  Press(55, 5, 8);  // Shift: from the anchor to character 5's right half
  EXPECT_EQ(State(*box), "abcdefgh|6|1+5|1");
  Release(55, 5, 8);
}

TEST_F(TextBoxTest, ADoubleClickOrACtrlClickSelectsTheWordWithoutItsTrailingSpace) {
  box->SetText(u"ab cd ef");
  box->OnMouseEnter();
  Press(45, 5, 0, true);
  Release(45, 5, 0, true);
  EXPECT_EQ(State(*box), "ab cd ef|5|3+2|3");
  Press(72, 5, 1);
  Release(72, 5, 1);
  EXPECT_EQ(State(*box), "ab cd ef|8|6+2|6");
  Press(12, 5);
  Release(12, 5);
  EXPECT_EQ(State(*box), "ab cd ef|1|0+0|1") << "a plain click selects nothing";
}

TEST_F(TextBoxTest, APointOnALaterLineLandsOnThatLinesCharacter) {
  box->SetText(u"abc\ndefgh");
  struct Case {
    double x, y;
    int index;
  };
  // Line 0 is 0..11, line 1 from 12; a character's left half is the caret before it.
  for (const Case& c : {Case{22, 5, 2}, Case{26, 5, 3}, Case{95, 5, 3}, Case{2, 15, 4}, Case{22, 15, 6},
                        Case{26, 15, 7}, Case{95, 39, 9}}) {
    EXPECT_EQ(box->IndexFromPoint({c.x, c.y}), c.index) << c.x << "," << c.y;
  }
}

// ---- looks and caret ----

TEST_F(TextBoxTest, AnEmptyUnfocusedBoxShowsItsCueLabelAndTheFocusShowsTheBlinkingCaret) {
  RCPtr<LTextBox> cued = Add(u"cued", 10, 60);
  ASSERT_TRUE(cued);
  EXPECT_TRUE(cued->GetLabel() == u"Name");
  EXPECT_TRUE(cued->GetText().IsEmpty()) << "the label is no text";
  cued->UpdateLooks();
  EXPECT_EQ(cued->GetActiveLookIndex(), LTextBox::kCueBaseLook);
  EXPECT_EQ(cued->GetLookWeight(LTextBox::kCueLabelLook), 1.0f);

  app->elapsedSeconds = 10;
  EXPECT_GE(cued->SetFocus(true), 0);
  EXPECT_EQ(cued->GetActiveLookIndex(), LTextBox::kFocusLook);
  EXPECT_EQ(cued->GetLookWeight(LTextBox::kCueLabelLook), 0.0f);
  struct Step {
    double at;
    bool on;
  };
  // Shown 0.5 s, hidden 0.3 s, each change met on the first idle pass at or after it.
  for (const Step& step : {Step{10.49, true}, Step{10.5, false}, Step{10.79, false}, Step{10.801, true},
                           Step{11.29, true}, Step{11.302, false}}) {
    app->elapsedSeconds = step.at;
    window->ProcessNotifications(true);
    EXPECT_EQ(cued->IsCaretOn(), step.on) << "at " << step.at;
  }
  EXPECT_GE(box->SetFocus(true), 0);
  EXPECT_FALSE(cued->IsCaretOn());
  EXPECT_EQ(cued->GetIdleRequestCount(), 0) << "the blink stops with the focus";
  EXPECT_EQ(cued->GetActiveLookIndex(), LTextBox::kCueBaseLook);
}

TEST_F(TextBoxTest, TheFocusedBoxShowsItsSelectionOverTheTextAndDrawsTheCaretAtIt) {
  box->SetText(u"abcdef");
  EXPECT_GE(box->SetFocus(true), 0);
  box->SetSelection(1, 2, 1);
  EXPECT_EQ(box->GetActiveLookIndex(), LTextBox::kFocusLook);
  EXPECT_EQ(box->GetLookWeight(LTextBox::kSelectionLook), 1.0f);
  ASSERT_GE(box->SetCaret(3, false), 0);
  EXPECT_FLOAT_EQ(box->GetCaretRect().x, 29.0f);
  EXPECT_FLOAT_EQ(box->GetCaretRect().height, 12.0f);

  EXPECT_EQ(PaintedLines(), std::vector<std::string>{"(39,10)-(39,22) ff000000"});
}

// Line 0 is "abc" at y 0, line 1 "defgh" at y 12: the caret and the selection measure along the line that
// holds them, from that line's start.
TEST_F(TextBoxTest, OnALaterLineTheCaretAndTheSelectionStandOverThatLinesCharacters) {
  box->SetText(u"abc\ndefgh");
  EXPECT_GE(box->SetFocus(true), 0);
  ASSERT_GE(box->SetCaret(6, false), 0);  // before the f
  EXPECT_FLOAT_EQ(box->GetCaretRect().x, 19.0f);
  EXPECT_FLOAT_EQ(box->GetCaretRect().y, 12.0f);
  const VL::RectT<double> f = box->GetCharRect(6);
  EXPECT_EQ((std::vector<double>{f.x, f.y, f.width, f.height}), (std::vector<double>{20, 12, 9, 12}));
  ASSERT_GE(box->SetCaret(3, false), 0);  // before the line feed: the end of line 0
  EXPECT_FLOAT_EQ(box->GetCaretRect().x, 29.0f);
  EXPECT_FLOAT_EQ(box->GetCaretRect().y, 0.0f);

  // c, the line feed, d and e: the c on line 0 and d e on line 1, nothing else.
  box->SetSelection(2, 4, 2);
  ASSERT_GE(box->SetCaret(6, false), 0);
  ASSERT_EQ(box->GetLookWeight(LTextBox::kSelectionLook), 1.0f);
  const VL::RectList& region = box->GetLook(LTextBox::kSelectionLook)->GetPaintRegion();
  VL::RectList::Rect bounds;
  ASSERT_TRUE(region.GetBounds(bounds));
  EXPECT_EQ(bounds, (VL::RectList::Rect{0, 0, 29, 24}));
  EXPECT_TRUE(region.Intersects({20, 0, 21, 1})) << "c";
  EXPECT_FALSE(region.Intersects({0, 0, 20, 12})) << "a and b";
  EXPECT_TRUE(region.Intersects({0, 12, 1, 13})) << "d";
  EXPECT_TRUE(region.Intersects({18, 23, 19, 24})) << "e";
  EXPECT_FALSE(region.Intersects({20, 12, 100, 24})) << "f g h";

  EXPECT_EQ(PaintedLines(), std::vector<std::string>{"(29,22)-(29,34) ff000000"}) << "the caret on line 1";
}

}  // namespace
