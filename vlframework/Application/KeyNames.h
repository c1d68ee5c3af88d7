// Key names: the shortcut texts of the skin's string tables ("Ctrl+VKEY_F5", "Alt+[65]", "Ctrl+s") read
// into key codes, and key codes written as the texts menus show ("Ctrl+F5").
//
// Two process-wide tables: "VKEY_" names -> virtual key (149 names for 145 keys) and virtual key ->
// display name (143 keys; back-space and tab have none). Both are filled together by the first
// GetKeyCodeFromName; GetKeyDisplayName alone finds nothing before that. UI thread only.
#pragma once

#include "Application/KeyCode.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

// The virtual key of a "VKEY_" name (exact, case-sensitive match); 0 when there is none.
uint32_t GetKeyCodeFromName(const StringT<WCHAR, char>& name);
// The display name of a virtual key; empty when it has none or the tables are not filled yet.
StringT<WCHAR, char> GetKeyDisplayName(uint32_t virtualKey);
// "Ctrl+", "Alt+", "Shift+", "Cmd+" as set, then the key's display name or the printable character.
StringT<WCHAR, char> KeyCodeToShortcutString(int32_t code);
// The key a shortcut text stands for (see KeyNames.cpp for the rules).
KeyCode ShortcutStringToKeyCode(const StringT<WCHAR, char>& text);

}  // namespace VL
