// The machine's registry: one store behind the kernel's Zw*/Rtl* registry calls and user mode's Reg*
// calls, so a value the driver writes under \Registry\Machine\... is the value a program reads under
// HKEY_LOCAL_MACHINE\..., in this process and in any other process on the same machine root.
//
// Keys are named by kernel paths ("\Registry\Machine\Software\...", "\Registry\User\<sid>\..."); the
// user-mode roots map onto them (RegRootPath). Key and value names are case-insensitive and keep the
// case they were created with; the empty value name is the key's default value. Sub-keys enumerate in
// case-insensitive name order, values in the order they were first set.
//
// The 32-bit view: opened with RegView::Wow32, "\Registry\Machine\Software" and everything below it
// resolve to "\Registry\Machine\Software\Wow6432Node\...", unless the path already goes through
// Wow6432Node. The native view sees the paths as written, so 32-bit values are reached natively by their
// explicit Wow6432Node path, as the kernel does.
//
// Persistence: the store lives in <machine root>/registry as text (the same text Import takes). Every
// call takes a lock shared by all processes of the machine and reloads when another process changed the
// store, so a change is seen by every process at its next call. Calls are thread-safe.
//
// Handles name a key by its path: a handle whose key was deleted answers KeyDeleted (also after a key of
// that name was made again by someone else).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace sim {

enum class RegStatus {
  Ok,
  NotFound,         // key or value missing
  MoreData,         // the data did not fit; RegValueInfo holds the size needed
  NoMoreItems,      // enumeration index past the end
  InvalidHandle,    // not an open handle of this store
  InvalidName,      // empty or over-long key name, '\' or control characters in a key name, bad path
  InvalidParameter, // a malformed argument (seed text, null output)
  AccessDenied,     // the handle lacks the access the call needs, or the key cannot be changed
  KeyDeleted,       // the handle's key no longer exists
  HasSubKeys,       // a key with sub-keys cannot be deleted
  Corrupt,          // the persisted store cannot be read
  IoError,          // the persisted store cannot be written
};

enum class RegView { Native, Wow32 };

enum class RegRoot { ClassesRoot, CurrentUser, LocalMachine, Users };

// 0 is never a handle.
using RegHandle = uint32_t;

struct RegValueInfo {
  std::u16string name;  // the stored case
  uint32_t type = 0;    // REG_*
  uint32_t size = 0;    // data bytes
};

struct RegKeyInfo {
  std::u16string path;  // full kernel path in the stored case
  uint32_t subKeys = 0;
  uint32_t maxSubKeyNameLength = 0;  // characters
  uint32_t values = 0;
  uint32_t maxValueNameLength = 0;  // characters
  uint32_t maxValueSize = 0;        // bytes
};

// The kernel path of a user-mode root: HKEY_LOCAL_MACHINE is \Registry\Machine, HKEY_USERS is
// \Registry\User, HKEY_CURRENT_USER is the current user's key below it and HKEY_CLASSES_ROOT is
// \Registry\Machine\Software\Classes.
std::u16string_view RegRootPath(RegRoot root);

class RegistryStore {
 public:
  static RegistryStore& Instance();

  // `parent` 0 takes an absolute kernel path ("\Registry\..."); otherwise `path` is relative to the
  // parent's key (empty: the parent's key again). `access` is a KEY_* / GENERIC_* mask; the WOW64 bits
  // are ignored (the view says which view). Query calls need KEY_QUERY_VALUE, EnumKey needs
  // KEY_ENUMERATE_SUB_KEYS, SetValue and DeleteValue KEY_SET_VALUE, DeleteKey DELETE.
  RegStatus OpenKey(RegHandle parent, std::u16string_view path, uint32_t access, RegView view, RegHandle& key);
  // Opens the key, making it and its missing parents first; `created` tells whether it was made.
  RegStatus CreateKey(RegHandle parent, std::u16string_view path, uint32_t access, RegView view, RegHandle& key,
                      bool* created = nullptr);
  RegStatus CloseKey(RegHandle key);

  // Size probes: with `data` null only `info` is filled (Ok); with a buffer smaller than the value the
  // answer is MoreData, `info` filled and nothing copied.
  RegStatus QueryValue(RegHandle key, std::u16string_view name, RegValueInfo& info, void* data, uint32_t capacity);
  RegStatus EnumValue(RegHandle key, uint32_t index, RegValueInfo& info, void* data, uint32_t capacity);
  RegStatus SetValue(RegHandle key, std::u16string_view name, uint32_t type, const void* data, uint32_t size);
  RegStatus DeleteValue(RegHandle key, std::u16string_view name);

  RegStatus EnumKey(RegHandle key, uint32_t index, std::u16string& name);
  RegStatus QueryKey(RegHandle key, RegKeyInfo& info);
  // Deletes the handle's key, which must have no sub-keys; the handle stays open (answering KeyDeleted)
  // until closed. The roots \Registry, \Registry\Machine and \Registry\User cannot be deleted.
  RegStatus DeleteKey(RegHandle key);

  // Seeding: merges keys and values written in the store's text form (one transaction; nothing changes
  // when the text is malformed, and `error` then says where). Key lines take kernel paths or the
  // user-mode root names (HKEY_LOCAL_MACHINE\...):
  //   ; comment
  //   [HKEY_LOCAL_MACHINE\Software\Ostrand]
  //   "Text"="a \"quoted\" \\ text"       REG_SZ; escapes \\ \" \uXXXX (one UTF-16 unit)
  //   @="default value"                    the key's default value
  //   "Count"=dword:00000005               REG_DWORD
  //   "Big"=qword:0000000100000000         REG_QWORD
  //   "Path"=expand:"%SystemRoot%\x"       REG_EXPAND_SZ
  //   "List"=multi:"one","two"             REG_MULTI_SZ
  //   "Blob"=hex:00,01,ff                  REG_BINARY
  //   "Raw"=hex(7):61,00,00,00             any type by its number (hexadecimal), raw bytes
  RegStatus Import(std::string_view text, std::string* error = nullptr);
  // The text of the key at an absolute kernel path and everything below it.
  RegStatus Export(std::u16string_view path, std::string& text);

  // Handles open in this process, for leak checks.
  size_t OpenKeyCount();

  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

 private:
  RegistryStore();
  ~RegistryStore();
  struct State;
  class Transaction;
  std::unique_ptr<State> state_;
};

}  // namespace sim
