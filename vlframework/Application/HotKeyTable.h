// Hot keys: key codes bound to command names. A command name is a notification identifier (interned,
// compared by pointer), so a bound key raises the notification of that name. One key is bound to at
// most one command. Bindings come from string-table entries "<prefix>.<command>" whose text is a
// shortcut ("GHK.NID_TOGGLE" = "Ctrl+VKEY_T"): controls load "LHK", root windows and the application
// "GHK".
//
// Keys match on the code word alone: when either has a virtual key (or is the negative "none") they
// must be equal; two characters match when they are equal apart from control and shift. UI thread only.
#pragma once

#include <map>

#include "Application/KeyCode.h"
#include "Notification/NotificationId.h"
#include "Utilities/Storage/Array.h"

namespace VL {

class LStringTable;

class HotKeyTable {
 public:
  static bool Matches(int32_t a, int32_t b);

  // The command's keys in binding order; empty for an empty name or an unbound command.
  Array<KeyCode> GetKeys(const StringT<WCHAR, char>& command) const;
  // The command's first key; KeyCode::kNone (sides 0, repeat 0) when it has none.
  KeyCode GetFirstKeyCode(const StringT<WCHAR, char>& command) const;
  // The command bound to a key matching `key`, or the empty string.
  StringT<WCHAR, char> FindCommand(const KeyCode& key) const;
  bool HasCommand(const StringT<WCHAR, char>& command) const;
  // 0 bound; 1 when the command has a matching key already (nothing added); E_INVALIDARG for an empty
  // name or a key that another command has.
  int AddBinding(const KeyCode& key, const StringT<WCHAR, char>& command);
  // Binds every "<prefix>.<command>" entry of the table whose text parses to a key (a key bound
  // already keeps its first command): 0, or E_INVALIDARG without a table.
  int LoadBindings(const LStringTable* strings, const StringT<WCHAR, char>& prefix);
  void Clear() { bindings_.clear(); }
  bool IsEmpty() const { return bindings_.empty(); }

 private:
  // The command's entry, or null; never interns a new name.
  const Array<KeyCode>* Find(const StringT<WCHAR, char>& command) const;

  std::map<NotificationId, Array<KeyCode>> bindings_;
};

}  // namespace VL
