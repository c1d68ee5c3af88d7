/*
 * Read-only access to one registry key through Win32 calls. Each public operation runs inside an
 * OpenScope, which takes the object's critical section, opens the key if it is closed and closes
 * it again on the way out. QueryValue first asks for the value's size, then reads the data into a
 * WCHAR-aligned buffer. It turns REG_SZ into a string and hands every other type to the variant's
 * deserialiser. Sub-key names come from a count and enumeration by index; GetSubKey checks the
 * list before it builds a new key object. handle_ is shared state, and ReadSubKeyNames relies on
 * its caller holding an open scope.
 */
#include "Utilities/RegistryKey.h"

#include <windows.h>

#include <vector>

#include "Utilities/Storage/StringArrayT.h"

namespace VL {

using WideString = StringT<WCHAR, char>;

// One operation's frame: holds the lock, opens the key when it is closed and closes it again on the way
// out, also when the work throws.
class LRegistryKey::OpenScope {
 public:
  // The lock is taken before the open state is read, so opening and closing only happen under it.
  // Because a critical section can be re-entered, an inner scope on the same thread finds the key
  // open and leaves it open.
  explicit OpenScope(const LRegistryKey& key) : key_(key) {
    EnterCriticalSection(&key_.lock_);
    wasOpen_ = key_.IsOpen();
    if (!wasOpen_) key_.Open();
  }
  ~OpenScope() {
    // Only the scope that opened the key closes it. Resetting handle_ to kClosed keeps IsOpen
    // correct for the next operation.
    if (!wasOpen_ && key_.IsOpen()) {
      RegCloseKey(key_.handle_);
      key_.handle_ = kClosed;
    }
    LeaveCriticalSection(&key_.lock_);
  }
  OpenScope(const OpenScope&) = delete;
  OpenScope& operator=(const OpenScope&) = delete;

  bool IsOpen() const { return key_.IsOpen(); }

 private:
  const LRegistryKey& key_;
  bool wasOpen_;
};

ConstRCPtr<LRegistryKey> LRegistryKey::Create(int rootId, const WideString& path, int view64) {
  return ConstRCPtr<LRegistryKey>(new LRegistryKey(rootId, path, view64));
}

LRegistryKey::LRegistryKey(int rootId, const WideString& path, int view64)
    : rootId_(rootId), path_(path), view64_(view64) {
  InitializeCriticalSection(&lock_);
}

LRegistryKey::~LRegistryKey() {
  if (IsOpen()) RegCloseKey(handle_);
  DeleteCriticalSection(&lock_);
}

HKEY LRegistryKey::GetRootKey(int rootId) {
  switch (rootId) {
    case kClassesRoot:
      return HKEY_CLASSES_ROOT;
    case kCurrentUser:
      return HKEY_CURRENT_USER;
    case kLocalMachine:
      return HKEY_LOCAL_MACHINE;
    case kUsers:
      return HKEY_USERS;
    default:
      // An unknown root id maps to kClosed, which Open treats as a failure.
      return kClosed;
  }
}

HRESULT LRegistryKey::Open() const {
  if (IsOpen()) return 1;
  HKEY root = GetRootKey(rootId_);
  // Access is read-only; KEY_WOW64_64KEY is added only when view64_ is non-zero.
  REGSAM access = KEY_READ | (view64_ ? KEY_WOW64_64KEY : 0);
  // After a failed open, handle_ is set back to kClosed, so IsOpen reports the failure.
  if (root == kClosed || RegOpenKeyExW(root, path_.GetText(), 0, access, &handle_) != ERROR_SUCCESS) handle_ = kClosed;
  return IsOpen() ? S_OK : E_FAIL;
}

HRESULT LRegistryKey::QueryValue(const WideString& name, VariantEx& out) const {
  OpenScope scope(*this);
  if (!scope.IsOpen()) return E_FAIL;
  DWORD type = REG_NONE;
  DWORD size = 0;
  // The first call passes no buffer; it only learns the type and the size in bytes.
  if (RegQueryValueExW(handle_, name.GetText(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return E_FAIL;
  // Whole characters, so text data are aligned for reading as such.
  std::vector<WCHAR> data(size / sizeof(WCHAR) + 1);
  // The buffer holds at least size bytes: 5 bytes give 3 characters and 6 bytes give 4. The second
  // read is still bounded by that first size.
  BYTE* bytes = reinterpret_cast<BYTE*>(data.data());
  // The value may have changed since its size was asked: only what this read gave counts.
  if (RegQueryValueExW(handle_, name.GetText(), nullptr, &type, bytes, &size) != ERROR_SUCCESS) return E_FAIL;
  if (type == REG_SZ) {
    const WCHAR* text = data.data();
    // The length stops at the first NUL or at the end of the returned data, so text without a
    // terminator stays within the buffer.
    size_t units = size / sizeof(WCHAR);
    size_t length = 0;
    while (length < units && text[length] != 0) ++length;
    WideString value;
    value.Assign(text, static_cast<int>(length));
    out.SetString(value);
    return S_OK;
  }
  // Every type other than REG_SZ, including REG_EXPAND_SZ and REG_MULTI_SZ, goes to Deserialize as
  // raw bytes.
  return out.Deserialize(bytes, size);
}

HRESULT LRegistryKey::ReadSubKeyNames(IArray<WideString>& names) const {
  DWORD count = 0;
  // A failed query counts as no sub-keys, so names ends up empty and the result is S_OK.
  if (RegQueryInfoKeyW(handle_, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS) {
    count = 0;
  }
  names.SetCount(count);
  for (DWORD i = 0; i < count; ++i) {
    WCHAR name[256];
    // The 256-character buffer holds a 255-character key name plus its NUL; length counts
    // characters.
    DWORD length = 255;
    if (RegEnumKeyExW(handle_, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return E_FAIL;
    names[i] = WideString(name);
  }
  return S_OK;
}

HRESULT LRegistryKey::GetSubKeyNames(IArray<WideString>& names) const {
  OpenScope scope(*this);
  if (!scope.IsOpen()) return E_FAIL;
  return ReadSubKeyNames(names);
}

ConstRCPtr<LRegistryKey> LRegistryKey::GetSubKey(const WideString& name) const {
  OpenScope scope(*this);
  StringArrayT<WCHAR, char> names;
  // All sub-key names are read and searched before a new object is made, so only an existing name
  // gives a key.
  if (!scope.IsOpen() || ReadSubKeyNames(names) != S_OK || names.Find(name, true) < 0) return nullptr;
  // The new object starts closed and opens the key on its first operation.
  return Create(rootId_, path_ + WideString(u'\\') + name, view64_);
}

}  // namespace VL
