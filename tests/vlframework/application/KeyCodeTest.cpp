// Key codes: the code word built from the native window's modifier word, the sides, the comparisons,
// and the key-name tables with the shortcut texts of the skin's string tables.
#include <gtest/gtest.h>

#include "Application/KeyCode.h"
#include "Application/KeyNames.h"

using VL::KeyCode;
using VL::WideString;

namespace {

std::string Narrow(const WideString& text) { return text.ToNarrow().GetText(); }

TEST(KeyCode, FromVirtualKeyPacksKeyModifiersAndSides) {
  // Modifier word 0x19: shift (8) with its left side (0x10), control (1) without a side.
  KeyCode key = KeyCode::FromVirtualKey(0x41, true, 0, 0x19);
  EXPECT_EQ(key.code, 0x410000 | KeyCode::kKeyDown | KeyCode::kShift | KeyCode::kControl);
  EXPECT_EQ(key.sides, 1u);  // left control needs both 1 and 2
  EXPECT_EQ(key.repeat, 0);
  // Only the low byte of the key; alt, Windows and the extra flag; a key-up with repeat.
  key = KeyCode::FromVirtualKey(0x1FF, false, 1, 0x40 | 0x200 | 0x1000);
  EXPECT_EQ(key.code, 0xFF0000 | KeyCode::kAlt | KeyCode::kWindows | KeyCode::kExtra);
  EXPECT_EQ(key.repeat, 1);
}

TEST(KeyCode, TheControlsKeyWordsAreTheWordsOfKeysGoingDownInTheWindow) {
  using VL::InputModifiers;
  struct Row {
    uint32_t virtualKey;
    uint32_t modifiers;  // the window's modifier word, sides included
    int32_t codeBits;    // KeyCode's bits for them
  } rows[] = {
      {0x25, 0, 0},
      {0x0D, InputModifiers::kShift | InputModifiers::kLeftShift, KeyCode::kShift},
      {0x2E, InputModifiers::kControl | InputModifiers::kRightControl, KeyCode::kControl},
      {0x27, InputModifiers::kControl | InputModifiers::kShift, KeyCode::kControl | KeyCode::kShift},
      {0x1B, InputModifiers::kAlt | InputModifiers::kWindows, KeyCode::kAlt | KeyCode::kWindows},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.virtualKey);
    EXPECT_EQ(KeyCode::KeyDownWord(row.virtualKey, row.codeBits),
              KeyCode::FromVirtualKey(row.virtualKey, true, 0, row.modifiers).code);
  }
  EXPECT_NE(KeyCode::KeyDownWord(0x25), KeyCode::FromVirtualKey(0x25, false, 0, 0).code) << "a release is another word";
}

TEST(KeyCode, FromCharacterIsNeverKeyDown) {
  KeyCode key = KeyCode::FromCharacter(u'a', 0x41 | 0x80);
  EXPECT_EQ(key.code, u'a' | KeyCode::kControl | KeyCode::kAlt);
  EXPECT_EQ(key.sides, 0x10u);
  EXPECT_FALSE(KeyCode::IsVirtualKeyDown(key.code));
}

TEST(KeyCode, SidesCountOnlyWithTheirModifier) {
  struct Row {
    uint32_t modifiers;
    uint32_t sides;
  };
  const Row rows[] = {
      {0x10, 0},           // a side bit alone counts for nothing
      {0x8 | 0x10, 0x1},   // left shift
      {0x8 | 0x20, 0x2},   // right shift
      {0x1 | 0x2, 0x4},    // left control
      {0x1 | 0x4, 0x8},    // right control
      {0x40 | 0x80, 0x10}, // left alt
      {0x40 | 0x100, 0x20},
      {0x200 | 0x400, 0x40},
      {0x200 | 0x800, 0x80},
      {0xFFF, 0xFF},       // everything
  };
  for (const Row& row : rows)
    EXPECT_EQ(KeyCode::GetSidedModifiers(row.modifiers), row.sides) << std::hex << row.modifiers;
}

TEST(KeyCode, EqualsIgnoresControlAndShiftOnlyForCharacters) {
  const int32_t s = u's';
  const int32_t f5Down = 0x740000 | KeyCode::kKeyDown;
  EXPECT_TRUE(KeyCode::Equals(s, s | KeyCode::kControl | KeyCode::kShift));
  EXPECT_FALSE(KeyCode::Equals(s, s | KeyCode::kAlt));
  EXPECT_FALSE(KeyCode::Equals(f5Down, f5Down | KeyCode::kControl));  // a held modifier makes another key
  EXPECT_TRUE(KeyCode::Equals(f5Down, f5Down));
  EXPECT_FALSE(KeyCode::Equals(KeyCode::kNone | s, s));                // negative is never a key
}

TEST(KeyCode, VirtualKeyDownNeedsKeyDownVirtualKeyAndSign) {
  EXPECT_TRUE(KeyCode::IsVirtualKeyDown(KeyCode::FromVirtualKey(0x74, true, 0, 0).code));
  EXPECT_FALSE(KeyCode::IsVirtualKeyDown(KeyCode::FromVirtualKey(0x74, false, 1, 0).code));
  EXPECT_FALSE(KeyCode::IsVirtualKeyDown(KeyCode::FromCharacter(u'x', 0).code));
  EXPECT_FALSE(KeyCode::IsVirtualKeyDown(KeyCode::kNone));
  EXPECT_FALSE(KeyCode::IsVirtualKeyDown(KeyCode::kNone | 0x740000 | KeyCode::kKeyDown));
}

TEST(KeyNames, TablesHoldEveryNameAndDisplayName) {
  struct Row {
    const char16_t* name;
    uint32_t key;
    const char* display;
  };
  const Row rows[] = {
      {u"VKEY_BACK", 0x08, ""},  // back-space and tab have no display name
      {u"VKEY_TAB", 0x09, ""},
      {u"VKEY_PAGEUP", 0x21, "Page Up"},
      {u"VKEY_PAGEDN", 0x22, "Page Down"},
      {u"VKEY_KANA", 0x15, "Kana"},  // of three names the first display name stays
      {u"VKEY_HANGUL", 0x15, "Kana"},
      {u"VKEY_KANJI", 0x19, "Hanja"},
      {u"VKEY_OEM_FJ_JISHO", 0x92, "NEC Equal"},
      {u"VKEY_0", 0x30, "0"},
      {u"VKEY_Z", 0x5A, "Z"},
      {u"VKEY_NUMPAD0", 0x60, "Numpad 0"},
      {u"VKEY_NUMPAD9", 0x69, "Numpad 9"},
      {u"VKEY_F1", 0x70, "F1"},
      {u"VKEY_F24", 0x87, "F24"},
      {u"VKEY_DELETE", 0x2E, "Del"},
      {u"VKEY_MULTIPLY", 0x6A, "*"},
      {u"VKEY_LAUNCH_APP2", 0xB7, "Launch App 2"},
      {u"vkey_f5", 0, ""},  // names match case-sensitively
      {u"VKEY_NOSUCH", 0, ""},
  };
  for (const Row& row : rows) {
    uint32_t key = VL::GetKeyCodeFromName(WideString(row.name));
    EXPECT_EQ(key, row.key) << Narrow(WideString(row.name));
    if (key) {
      EXPECT_EQ(Narrow(VL::GetKeyDisplayName(key)), row.display) << Narrow(WideString(row.name));
    }
  }
  // 145 keys have names, all but two of them a display name.
  int named = 0, displayed = 0;
  for (uint32_t key = 1; key < 256; ++key) {
    displayed += VL::GetKeyDisplayName(key).IsEmpty() ? 0 : 1;
  }
  for (const char16_t* special : {u"VKEY_BACK", u"VKEY_TAB"}) named += VL::GetKeyCodeFromName(WideString(special)) ? 1 : 0;
  EXPECT_EQ(displayed, 143);
  EXPECT_EQ(named + displayed, 145);
}

TEST(KeyNames, ShortcutTextsParse) {
  struct Row {
    const char16_t* text;
    int32_t code;
  };
  const int32_t down = KeyCode::kKeyDown;
  const Row rows[] = {
      {u"Ctrl+VKEY_F5", 0x740000 | down | KeyCode::kControl},
      {u"ctrl+vkey_f5", 0x740000 | down | KeyCode::kControl},  // upper-cased before the lookup
      {u"Shift+Alt+VKEY_P", 0x500000 | down | KeyCode::kShift | KeyCode::kAlt},
      {u"VKEY_NOSUCH", down},                                  // key-down of virtual key 0
      {u"Alt+[65]", 65 | KeyCode::kAlt},                       // a character, no key-down
      {u"Ctrl+Shift+[9]", 9},                                  // control and shift are not carried
      {u"[abc]", 0},                                           // no digits read as 0
      {u"Ctrl+[65", down},                                     // "[" without "]": nothing parsed
      {u"Ctrl+s", u's'},                                       // the last character, as written
      {u"Ctrl+", u'+'},                                        // a text ending in a modifier
      {u"Alt+x", u'x' | KeyCode::kAlt},
      {u"", down},
  };
  for (const Row& row : rows) {
    KeyCode key = VL::ShortcutStringToKeyCode(WideString(row.text));
    EXPECT_EQ(key.code, row.code) << Narrow(WideString(row.text));
    EXPECT_EQ(key.sides, 0u);
    EXPECT_EQ(key.repeat, 0);
  }
}

TEST(KeyNames, KeyCodesReadAsShortcutTexts) {
  VL::GetKeyCodeFromName(WideString(u"VKEY_F5"));  // fills the tables
  struct Row {
    int32_t code;
    const char* text;
  };
  const Row rows[] = {
      {KeyCode::FromVirtualKey(0x74, true, 0, 0x1).code, "Ctrl+F5"},
      {KeyCode::FromVirtualKey(u'P', true, 0, 0x8 | 0x40).code, "Alt+Shift+P"},
      {KeyCode::FromVirtualKey(0x09, true, 0, 0x200).code, "Cmd+"},       // tab has no display name
      {KeyCode::FromCharacter(1, 0x1).code, "Ctrl+Ctrl+A"},              // control-A typed with control
      {KeyCode::FromCharacter(u'~', 0).code, "~"},
      {KeyCode::FromCharacter(u' ', 0).code, ""},                         // not printable here
      {KeyCode::kNone | KeyCode::kControl | 0x740000, "Ctrl+"},           // none: modifiers only
  };
  for (const Row& row : rows) EXPECT_EQ(Narrow(VL::KeyCodeToShortcutString(row.code)), row.text) << std::hex << row.code;
}

TEST(KeyNames, ShortcutTextsRoundTrip) {
  for (const char16_t* text : {u"Ctrl+VKEY_F5", u"Alt+VKEY_HOME", u"Ctrl+Alt+Shift+VKEY_Z"}) {
    KeyCode key = VL::ShortcutStringToKeyCode(WideString(text));
    KeyCode again = VL::ShortcutStringToKeyCode(WideString(text));
    EXPECT_EQ(key.code, again.code);
    WideString shown = VL::KeyCodeToShortcutString(key.code);
    EXPECT_FALSE(shown.IsEmpty());
    EXPECT_GE(shown.Find(VL::GetKeyDisplayName(KeyCode::VirtualKeyOf(key.code))), 0) << Narrow(shown);
  }
}

}  // namespace
