// Read-only access to one registry key, named by a predefined root and a path: a value into a variant, the
// names of the sub-keys, and sub-keys as key objects of their own.
//
// A key object does not stay open: every operation opens the system key when it is not open, does its work
// and closes it again, under the object's own lock, so two threads using one key object are serialised and
// no system handle outlives a call. No operation throws.
#pragma once

#include <synchapi.h>
#include <winreg.h>

#include "ObjectBase/ConstRCPtr.h"
#include "Utilities/Storage/IArray.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/VariantEx.h"

namespace VL {

class LRegistryKey : public virtual LRefCountedObject {
 public:
  // Root ids.
  static constexpr int kClassesRoot = 0;
  static constexpr int kCurrentUser = 1;
  static constexpr int kLocalMachine = 2;
  static constexpr int kUsers = 3;

  // A closed key object; any other root id makes every operation fail. view64 non-zero opens the key in
  // the 64-bit view, else in the process's own view (the 32-bit view for a 32-bit process).
  static ConstRCPtr<LRegistryKey> Create(int rootId, const StringT<WCHAR, char>& path, int view64);

  // S_OK with out set: a REG_SZ value as its UTF-8 text (type 9; the text up to its first NUL), any other
  // type as the one variant element record its data hold. E_FAIL, leaving out unchanged, when the key or
  // the value is missing, the value cannot be read, or its data are no element record.
  HRESULT QueryValue(const StringT<WCHAR, char>& name, VariantEx& out) const;
  // A new, closed key object for path + '\' + name with this key's root and view when a sub-key has
  // exactly that name (letter case counts); else null.
  ConstRCPtr<LRegistryKey> GetSubKey(const StringT<WCHAR, char>& name) const;
  // The sub-keys' names in the system's order; S_OK, or E_FAIL when the key cannot be opened or a name
  // cannot be read (the entries not read stay empty).
  HRESULT GetSubKeyNames(IArray<StringT<WCHAR, char>>& names) const;

  int GetRootId() const { return rootId_; }
  const StringT<WCHAR, char>& GetPath() const { return path_; }
  int GetView64() const { return view64_; }

 private:
  class OpenScope;

  LRegistryKey(int rootId, const StringT<WCHAR, char>& path, int view64);
  ~LRegistryKey() override;

  // 1 when already open, S_OK when opened, E_FAIL when it cannot be.
  HRESULT Open() const;
  bool IsOpen() const { return handle_ != kClosed; }
  HRESULT ReadSubKeyNames(IArray<StringT<WCHAR, char>>& names) const;
  static HKEY GetRootKey(int rootId);

  static inline const HKEY kClosed = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(-1));

  mutable HKEY handle_ = kClosed;
  int rootId_;
  StringT<WCHAR, char> path_;
  int view64_;
  mutable CRITICAL_SECTION lock_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LRegistryKey);
