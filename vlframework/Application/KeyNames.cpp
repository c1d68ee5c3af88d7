/*
 * Builds two process-wide lookup tables from the key lists below on first use, then answers
 * lookups and conversions from them. Fill inserts every list into both maps in one fixed order;
 * std::map::emplace keeps an entry that already exists, so that order decides which display name a
 * shared key keeps. GetKeyCodeFromName fills the tables before it looks up a name.
 * GetKeyDisplayName, and so KeyCodeToShortcutString, only read the tables. ShortcutStringToKeyCode
 * upper-cases a shortcut text and turns it into a KeyCode by a virtual key name, a bracketed
 * number or its last character.
 */
#include "Application/KeyNames.h"

#include <map>

#include <wincrt.h>

#include "Utilities/ProcessObject.h"

namespace VL {
namespace {

// One named key, in the order the names are inserted. Where several names share a key, the first
// display name inserted stays.
struct NamedKey {
  const WCHAR* name;     // after "VKEY_"
  uint8_t virtualKey;
  const WCHAR* display;  // null: no display name
};

// KANA, HANGEUL and HANGUL all share 0x15. Each gets a name entry, but only the first display text
// ("Kana") reaches byKey.
constexpr NamedKey kLeadingKeys[] = {
    {u"BACK", 0x08, nullptr},
    {u"TAB", 0x09, nullptr},
    {u"CLEAR", 0x0C, u"Clear"},
    {u"RETURN", 0x0D, u"Return"},
    {u"SHIFT", 0x10, u"Shift"},
    {u"CONTROL", 0x11, u"Control"},
    {u"MENU", 0x12, u"Menu"},
    {u"PAUSE", 0x13, u"Pause"},
    {u"CAPITAL", 0x14, u"Capital"},
    {u"KANA", 0x15, u"Kana"},
    {u"HANGEUL", 0x15, u"Hangeul"},
    {u"HANGUL", 0x15, u"Hangul"},
    {u"JUNJA", 0x17, u"Junja"},
    {u"FINAL", 0x18, u"Final"},
    {u"HANJA", 0x19, u"Hanja"},
    {u"KANJI", 0x19, u"Kanji"},
    {u"ESCAPE", 0x1B, u"Escape"},
    {u"CONVERT", 0x1C, u"Convert"},
    {u"NONCONVERT", 0x1D, u"Non-convert"},
    {u"ACCEPT", 0x1E, u"Accept"},
    {u"MODECHANGE", 0x1F, u"Mode Change"},
    {u"SPACE", 0x20, u"Space"},
    {u"PAGEUP", 0x21, u"Page Up"},
    {u"PAGEDN", 0x22, u"Page Down"},
    {u"END", 0x23, u"End"},
    {u"HOME", 0x24, u"Home"},
    {u"LEFT", 0x25, u"Left Arrow"},
    {u"UP", 0x26, u"Up Arrow"},
    {u"RIGHT", 0x27, u"Right Arrow"},
    {u"DOWN", 0x28, u"Down Arrow"},
    {u"SELECT", 0x29, u"Select"},
    {u"PRINT", 0x2A, u"Print"},
    {u"EXECUTE", 0x2B, u"Execute"},
    {u"SNAPSHOT", 0x2C, u"Snapshot"},
    {u"INSERT", 0x2D, u"Insert"},
    {u"DELETE", 0x2E, u"Del"},
    {u"HELP", 0x2F, u"Help"},
};
// After the digits and letters.
constexpr NamedKey kWindowsKeys[] = {
    {u"LWIN", 0x5B, u"Left Win"},
    {u"RWIN", 0x5C, u"Right Win"},
    {u"APPS", 0x5D, u"Apps"},
    {u"SLEEP", 0x5F, u"Sleep"},
};
// After the numeric pad's digits.
constexpr NamedKey kNumericPadKeys[] = {
    {u"MULTIPLY", 0x6A, u"*"},
    {u"ADD", 0x6B, u"+"},
    {u"SEPARATOR", 0x6C, u"Separator"},
    {u"SUBTRACT", 0x6D, u"-"},
    {u"DECIMAL", 0x6E, u"."},
    {u"DIVIDE", 0x6F, u"/"},
};
// After the function keys.
constexpr NamedKey kTrailingKeys[] = {
    {u"NUMLOCK", 0x90, u"Numlock"},
    {u"SCROLL", 0x91, u"Scroll"},
    {u"OEM_NEC_EQUAL", 0x92, u"NEC Equal"},
    {u"OEM_FJ_JISHO", 0x92, u"Jisho"},
    {u"OEM_FJ_MASSHOU", 0x93, u"Masshou"},
    {u"OEM_FJ_TOUROKU", 0x94, u"Touroku"},
    {u"OEM_FJ_LOYA", 0x95, u"Loya"},
    {u"OEM_FJ_ROYA", 0x96, u"Roya"},
    {u"LSHIFT", 0xA0, u"Left Shift"},
    {u"RSHIFT", 0xA1, u"Right Shift"},
    {u"LCONTROL", 0xA2, u"Left Control"},
    {u"RCONTROL", 0xA3, u"Right Control"},
    {u"LMENU", 0xA4, u"Left Menu"},
    {u"RMENU", 0xA5, u"Right Menu"},
    {u"BROWSER_BACK", 0xA6, u"Browser Back"},
    {u"BROWSER_FORWARD", 0xA7, u"Browser Forward"},
    {u"BROWSER_REFRESH", 0xA8, u"Browser Refresh"},
    {u"BROWSER_STOP", 0xA9, u"Browser Stop"},
    {u"BROWSER_SEARCH", 0xAA, u"Browser Search"},
    {u"BROWSER_FAVORITES", 0xAB, u"Browser Favorites"},
    {u"BROWSER_HOME", 0xAC, u"Browser Home"},
    {u"VOLUME_MUTE", 0xAD, u"Volume Mute"},
    {u"VOLUME_DOWN", 0xAE, u"Volume Down"},
    {u"VOLUME_UP", 0xAF, u"Volume Up"},
    {u"MEDIA_NEXT_TRACK", 0xB0, u"Media Next Track"},
    {u"MEDIA_PREV_TRACK", 0xB1, u"Media Prev Track"},
    {u"MEDIA_STOP", 0xB2, u"Media Stop"},
    {u"MEDIA_PLAY_PAUSE", 0xB3, u"Media Play Pause"},
    {u"LAUNCH_MAIL", 0xB4, u"Launch Mail"},
    {u"LAUNCH_MEDIA_SELECT", 0xB5, u"Launch Media Select"},
    {u"LAUNCH_APP1", 0xB6, u"Launch App 1"},
    {u"LAUNCH_APP2", 0xB7, u"Launch App 2"},
};

// byName keys carry the "VKEY_" prefix; byKey holds only the keys given a display text; filled
// lets Fill run once.
struct KeyNameMaps {
  bool filled = false;
  std::map<WideString, uint32_t> byName;
  std::map<uint32_t, WideString> byKey;

  // Neither emplace overwrites, so a repeated name or key keeps its first value.
  void Insert(const WideString& name, uint32_t virtualKey, const WideString* display) {
    byName.emplace(WideString(u"VKEY_") + name, virtualKey);
    if (display) byKey.emplace(virtualKey, *display);
  }
  void Insert(const NamedKey& key) {
    // The text is built from an empty string when there is no display name, so only a real text
    // reaches the WideString constructor; the null pointer passed below then keeps the key out of
    // byKey.
    WideString display(key.display ? key.display : u"");
    Insert(WideString(key.name), key.virtualKey, key.display ? &display : nullptr);
  }
  template <size_t N>
  void Insert(const NamedKey (&keys)[N]) {
    for (const NamedKey& key : keys) Insert(key);
  }
  // Keys named by a counter from firstNumber: "<prefix><n>" shown as "<displayPrefix><n>".
  void InsertNumbered(const WCHAR* prefix, const WCHAR* displayPrefix, uint32_t first, int firstNumber, int count) {
    // Function keys: first 0x70, firstNumber 1 and count 24 give "VKEY_F1" -> 0x70 shown "F1"
    // through "VKEY_F24" -> 0x87 shown "F24". The number pad starts at 0, so "VKEY_NUMPAD0" ->
    // 0x60 is shown as "Numpad 0".
    for (int i = 0; i < count; ++i) {
      WideString number = WideString::Format(u"%d", firstNumber + i);
      WideString display = WideString(displayPrefix) + number;
      Insert(WideString(prefix) + number, first + i, &display);
    }
  }
  // Keys named and shown by their own character.
  void InsertCharacters(WCHAR firstCharacter, uint32_t first, int count) {
    // The one-character text is both name and display, so "VKEY_A" maps to 0x41 and 0x41 shows as
    // "A"; the digits run the same way from '0' at 0x30.
    for (int i = 0; i < count; ++i) {
      WideString character(static_cast<WCHAR>(firstCharacter + i));
      Insert(character, first + i, &character);
    }
  }
  void Fill() {
    // The flag is set before anything is inserted and is never reset, so every later call returns
    // at once.
    if (filled) return;
    filled = true;
    // The lists go in ascending key order. The order only matters among codes that share a key,
    // where the earlier display text stays.
    Insert(kLeadingKeys);
    InsertCharacters(u'0', 0x30, 10);
    InsertCharacters(u'A', 0x41, 26);
    Insert(kWindowsKeys);
    InsertNumbered(u"NUMPAD", u"Numpad ", 0x60, 0, 10);
    Insert(kNumericPadKeys);
    InsertNumbered(u"F", u"F", 0x70, 1, 24);
    Insert(kTrailingKeys);
  }
};

KeyNameMaps& GetKeyNameMaps() {
  // A process-wide object registered under its row; every call answers the same maps.
  static ProcessObject<KeyNameMaps> maps(ProcessObjectRow::kKeyNameMaps);
  return *maps;
}
VL_BUILD_PROCESS_OBJECT(kKeyNameMaps, GetKeyNameMaps);

// Modifier code bit -> the text that opens a shortcut, in the order they are written.
struct ModifierText {
  int32_t bit;
  const WCHAR* text;
};
// Modifiers are written in this array's order, so control with shift always reads "Ctrl+Shift+",
// whatever the bit values.
constexpr ModifierText kModifierTexts[] = {
    {KeyCode::kControl, u"Ctrl+"},
    {KeyCode::kAlt, u"Alt+"},
    {KeyCode::kShift, u"Shift+"},
    {KeyCode::kWindows, u"Cmd+"},
};

}  // namespace

uint32_t GetKeyCodeFromName(const WideString& name) {
  KeyNameMaps& maps = GetKeyNameMaps();
  // Filling here is what lets GetKeyDisplayName find anything afterwards.
  maps.Fill();
  auto found = maps.byName.find(name);
  // The match is on the whole string, so a name with any text after it also answers 0.
  return found == maps.byName.end() ? 0 : found->second;
}

WideString GetKeyDisplayName(uint32_t virtualKey) {
  const KeyNameMaps& maps = GetKeyNameMaps();
  // There is no Fill here. Before the first GetKeyCodeFromName the map is empty and every key
  // answers an empty text.
  auto found = maps.byKey.find(virtualKey);
  return found == maps.byKey.end() ? WideString() : found->second;
}

WideString KeyCodeToShortcutString(int32_t code) {
  WideString text;
  for (const ModifierText& modifier : kModifierTexts)
    if (code & modifier.bit) text += WideString(modifier.text);
  // A negative code gets only the modifier text collected above, with no key part.
  if (code < 0) return text;
  if (KeyCode::HasVirtualKey(code)) return text + GetKeyDisplayName(KeyCode::VirtualKeyOf(code));
  // Otherwise the masked character decides. 19 gives "Ctrl+S" ('A' + 19 - 1). 'a' (97) is written
  // as itself. Space (32), 0 and anything above 126 add nothing.
  uint32_t character = static_cast<uint32_t>(code) & KeyCode::kCharacterMask;
  // A control character typed with control held reads as the letter it came from.
  if (character >= 1 && character <= 26) {
    text += WideString(u"Ctrl+");
    text += static_cast<WCHAR>(u'A' + character - 1);
  } else if (character >= 33 && character <= 126) {
    text += static_cast<WCHAR>(character);
  }
  return text;
}

KeyCode ShortcutStringToKeyCode(const WideString& text) {
  KeyCode key;
  key.code = KeyCode::kKeyDown;
  // The marker and modifier searches use this upper-cased copy; the last-character case below
  // reads the original text, so the character keeps its case.
  WideString upper = text.ToUpper();
  bool control = upper.Find(WideString(u"CTRL")) >= 0;
  bool alt = upper.Find(WideString(u"ALT")) >= 0;
  bool shift = upper.Find(WideString(u"SHIFT")) >= 0;
  // Alt is the only modifier that the bracket and character forms keep. Control and shift are
  // passed only with a virtual key name.
  uint32_t altModifier = alt ? 0x40 : 0;

  int name = upper.Find(WideString(u"VKEY_"));
  if (name >= 0) {
    uint32_t modifiers = (control ? 0x1 : 0) | altModifier | (shift ? 0x8 : 0);
    // Mid takes everything from "VKEY_" to the end, so "Ctrl+VKEY_F5" looks up "VKEY_F5".
    // Upper-casing lets the lookup match the upper-case table names. A miss passes 0 as the
    // virtual key.
    return KeyCode::FromVirtualKey(GetKeyCodeFromName(upper.Mid(name)), true, 0, modifiers);
  }
  int open = upper.Find(WideString(u"["));
  if (open >= 0) {
    // Without any "]" the result is the bare key-down code, with no key.
    if (upper.Find(WideString(u"]")) < 0) return key;
    // The leading digits after the "[" end at the "]" that follows them, wherever the first "]" is.
    return KeyCode::FromCharacter(static_cast<uint32_t>(_wtoi(upper.GetText() + open + 1)), altModifier);
  }
  // With no marker, the last character of the original text is the key, so "Ctrl+s" gives 's'. An
  // empty text gives the bare key-down code.
  int length = text.GetLength();
  if (length == 0) return key;
  return KeyCode::FromCharacter(text.GetText()[length - 1], altModifier);
}

}  // namespace VL
