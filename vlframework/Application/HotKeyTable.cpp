/*
 * Keeps command notification ids with the keys bound to each, matches incoming keys against them,
 * and loads bindings from string-table entries.
 */
#include "Application/HotKeyTable.h"

#include "Application/KeyNames.h"
#include "ControlBase/StringTable.h"

namespace VL {
namespace {

// A virtual key or the negative "none": such codes match only themselves.
constexpr uint32_t kExactBits = 0x80FF0000;
constexpr int32_t kIgnoredForCharacters = KeyCode::kControl | KeyCode::kShift;

}  // namespace

// A word with a virtual key or the sign bit must match exactly. Otherwise control and shift are
// masked off, so Ctrl+'a' (0x1000061) matches plain 'a' (0x61), while alt still has to agree.
bool HotKeyTable::Matches(int32_t a, int32_t b) {
  if ((static_cast<uint32_t>(a) & kExactBits) || (static_cast<uint32_t>(b) & kExactBits)) return a == b;
  return (a & ~kIgnoredForCharacters) == (b & ~kIgnoredForCharacters);
}

const Array<KeyCode>* HotKeyTable::Find(const WideString& command) const {
  if (command.IsEmpty()) return nullptr;
  // Interning an unknown name would only grow the process's table; a bound command is interned already.
  for (const auto& [id, keys] : bindings_)
    if (command == id) return &keys;
  return nullptr;
}

Array<KeyCode> HotKeyTable::GetKeys(const WideString& command) const {
  const Array<KeyCode>* keys = Find(command);
  return keys ? *keys : Array<KeyCode>();
}

KeyCode HotKeyTable::GetFirstKeyCode(const WideString& command) const {
  const Array<KeyCode>* keys = Find(command);
  if (keys && keys->GetCount() > 0) return (*keys)[0];
  KeyCode none;
  none.code = KeyCode::kNone;
  return none;
}

// Goes through the commands in id order and each command's keys from the last, and returns the
// first match it finds.
WideString HotKeyTable::FindCommand(const KeyCode& key) const {
  for (const auto& [id, keys] : bindings_)
    for (int i = keys.GetCount() - 1; i >= 0; --i)
      if (Matches(keys[static_cast<uint32_t>(i)].code, key.code)) return GetNotificationName(id);
  return WideString();
}

bool HotKeyTable::HasCommand(const WideString& command) const { return Find(command) != nullptr; }

int HotKeyTable::AddBinding(const KeyCode& key, const WideString& command) {
  if (command.IsEmpty()) return E_INVALIDARG;
  WideString bound = FindCommand(key);
  // A key that already matches a binding is not added again: the answer is 1 for the same command
  // and E_INVALIDARG for another, so a key's first binding wins.
  if (!bound.IsEmpty()) return NotificationIdFromName(bound.GetText()) == NotificationIdFromName(command.GetText()) ? 1 : E_INVALIDARG;
  NotificationId id = NotificationIdFromName(command.GetText());
  if (!id) return E_INVALIDARG;
  bindings_[id].Add(key);
  return 0;
}

int HotKeyTable::LoadBindings(const LStringTable* strings, const WideString& prefix) {
  if (!strings) return E_INVALIDARG;
  WideString pattern = prefix + WideString(u".");
  for (const auto& [identifier, text] : strings->GetStrings()) {
    // An entry is used only when its identifier starts with "<prefix>.". The command is the text
    // after the last dot. A shortcut that fails to parse gives a negative code and is skipped, and
    // AddBinding's refusals are ignored.
    if (identifier.Find(pattern) != 0) continue;
    WideString command = identifier.Mid(identifier.ReverseFind(u'.') + 1);
    KeyCode key = ShortcutStringToKeyCode(text);
    if (key.code >= 0) AddBinding(key, command);
  }
  return 0;
}

}  // namespace VL
