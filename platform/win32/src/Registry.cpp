// advapi32's registry calls of <winreg.h> over the machine's store.
//
// An opened HKEY carries the store's handle and the view it was opened in (the low bit), so a sub-key
// opened from it without a view flag stays in that view, as the platform keeps it.
#include <sim/RegistryStore.h>
#include <sim/Unicode.h>
#include <sim/Win32Process.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using sim::RegHandle;
using sim::RegStatus;
using sim::RegView;

sim::RegistryStore& Store() { return sim::RegistryStore::Instance(); }

// Maps each store status to its Win32 code; HasSubKeys shares ERROR_ACCESS_DENIED with
// AccessDenied. A value outside the enum's cases falls through the switch to ERROR_GEN_FAILURE.
LSTATUS ToStatus(RegStatus status) {
  switch (status) {
    case RegStatus::Ok: return ERROR_SUCCESS;
    case RegStatus::NotFound: return ERROR_FILE_NOT_FOUND;
    case RegStatus::MoreData: return ERROR_MORE_DATA;
    case RegStatus::NoMoreItems: return ERROR_NO_MORE_ITEMS;
    case RegStatus::InvalidHandle: return ERROR_INVALID_HANDLE;
    case RegStatus::InvalidName: return ERROR_BAD_PATHNAME;
    case RegStatus::InvalidParameter: return ERROR_INVALID_PARAMETER;
    case RegStatus::AccessDenied:
    case RegStatus::HasSubKeys: return ERROR_ACCESS_DENIED;
    case RegStatus::KeyDeleted: return ERROR_KEY_DELETED;
    case RegStatus::Corrupt: return ERROR_REGISTRY_CORRUPT;
    case RegStatus::IoError: return ERROR_CANTWRITE;
  }
  return ERROR_GEN_FAILURE;
}

// Only these four predefined handles count as roots. Any other value, nullptr included, returns
// false and leaves root unset.
bool PredefinedRoot(HKEY key, sim::RegRoot& root) {
  if (key == HKEY_CLASSES_ROOT) root = sim::RegRoot::ClassesRoot;
  else if (key == HKEY_CURRENT_USER) root = sim::RegRoot::CurrentUser;
  else if (key == HKEY_LOCAL_MACHINE) root = sim::RegRoot::LocalMachine;
  else if (key == HKEY_USERS) root = sim::RegRoot::Users;
  else return false;
  return true;
}

// The store handle is shifted up one bit and the view goes in the low bit. For example, handle 5
// in Wow32 gives (5 << 1) | 1 = 11, and HandleOf(11) is 5 while ViewOf(11) is Wow32.
HKEY ToKey(RegHandle handle, RegView view) {
  return reinterpret_cast<HKEY>((static_cast<ULONG_PTR>(handle) << 1) | (view == RegView::Wow32 ? 1 : 0));
}
RegHandle HandleOf(HKEY key) { return static_cast<RegHandle>(reinterpret_cast<ULONG_PTR>(key) >> 1); }
RegView ViewOf(HKEY key) { return (reinterpret_cast<ULONG_PTR>(key) & 1) != 0 ? RegView::Wow32 : RegView::Native; }

// A predefined root has no view bit of its own, so it takes the process's view: Wow32 for a 32-bit
// process, Native otherwise.
RegView DefaultView() { return sim::IsThirtyTwoBitProcess() ? RegView::Wow32 : RegView::Native; }

// The store's parent handle and path for a key and a sub-key path below it, and the view to open in.
struct Target {
  RegHandle parent = 0;
  std::u16string path;
  RegView view = RegView::Native;
};

// A predefined root becomes parent 0 with an absolute path, and an empty sub-key names the root
// itself. An opened key stays the parent, the path stays relative to it, and the view comes from
// the key's low bit.
LSTATUS Resolve(HKEY key, std::u16string_view subKey, REGSAM desired, Target& target) {
  bool wow64 = (desired & KEY_WOW64_64KEY) != 0, wow32 = (desired & KEY_WOW64_32KEY) != 0;
  if (wow64 && wow32) return ERROR_INVALID_PARAMETER;
  sim::RegRoot root;
  if (PredefinedRoot(key, root)) {
    target.parent = 0;
    target.path = sim::RegRootPath(root);
    if (!subKey.empty()) target.path.append(u"\\").append(subKey);
    target.view = DefaultView();
  } else if (key != nullptr) {
    target.parent = HandleOf(key);
    target.path = subKey;
    target.view = ViewOf(key);
  } else {
    return ERROR_INVALID_HANDLE;
  }
  // An explicit view flag overrides both the default view and the view inherited from the key;
  // asking for both flags was already refused above.
  if (wow64) target.view = RegView::Native;
  if (wow32) target.view = RegView::Wow32;
  return ERROR_SUCCESS;
}

// Strips both view flags so the store receives only access rights; the view travels separately in
// Target.
REGSAM StoreAccess(REGSAM desired) { return desired & ~KEY_WOW64_RES; }

// A key handle for one call: the handle itself, or a predefined root opened for the call's length.
class CallKey {
 public:
  // A non-root handle is borrowed, never closed here, and nullptr yields ERROR_INVALID_HANDLE. A
  // predefined root is opened in the default view with the given access and closed by the
  // destructor.
  CallKey(HKEY key, REGSAM access) {
    sim::RegRoot root;
    if (!PredefinedRoot(key, root)) {
      status_ = key != nullptr ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
      handle_ = HandleOf(key);
      return;
    }
    status_ = ToStatus(Store().OpenKey(0, sim::RegRootPath(root), access, DefaultView(), handle_));
    // Marked owned only after a successful open, so the destructor never closes a handle the store
    // did not hand out.
    owned_ = status_ == ERROR_SUCCESS;
  }
  ~CallKey() {
    if (owned_) Store().CloseKey(handle_);
  }
  // Copies are deleted so an owned root handle is closed exactly once.
  CallKey(const CallKey&) = delete;
  CallKey& operator=(const CallKey&) = delete;

  LSTATUS Status() const { return status_; }
  RegHandle Handle() const { return handle_; }

 private:
  RegHandle handle_ = 0;
  LSTATUS status_;
  bool owned_ = false;
};

// A null narrow name becomes an empty string, which View then treats the same way it treats a null
// wide name.
std::u16string Wide(LPCSTR text) { return text != nullptr ? sim::Utf8ToUtf16(text) : std::u16string(); }
std::u16string_view View(LPCWSTR text) { return text != nullptr ? std::u16string_view(text) : std::u16string_view(); }

// Values of these three types hold UTF-16 text, which RegQueryValueExA converts to UTF-8.
bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Hands out a value: the size (and type) always, the bytes when the buffer holds them.
LSTATUS GiveValue(DWORD valueType, const void* bytes, DWORD size, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  // When dataSize is null, only the type is reported.
  if (type != nullptr) *type = valueType;
  if (dataSize == nullptr) return ERROR_SUCCESS;
  DWORD capacity = *dataSize;
  *dataSize = size;
  // When the size is needed, dataSize gets it even if the bytes do not fit. For example, size 10
  // with capacity 8 sets *dataSize to 10, returns ERROR_MORE_DATA and copies nothing.
  if (data == nullptr) return ERROR_SUCCESS;
  if (size > capacity) return ERROR_MORE_DATA;
  std::memcpy(data, bytes, size);
  return ERROR_SUCCESS;
}

}  // namespace

// The options argument is not used. The returned key carries the resolved view, so sub-keys opened
// from it stay in that view.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  Target target;
  if (LSTATUS status = Resolve(key, View(subKey), desired, target); status != ERROR_SUCCESS) return status;
  RegHandle handle;
  RegStatus status = Store().OpenKey(target.parent, target.path, StoreAccess(desired), target.view, handle);
  if (status != RegStatus::Ok) return ToStatus(status);
  *result = ToKey(handle, target.view);
  return ERROR_SUCCESS;
}

// The narrow sub-key is read as UTF-8 and then follows the wide path.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
  std::u16string wide = Wide(subKey);
  return RegOpenKeyExW(key, wide.c_str(), options, desired, result);
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM desired,
                        const SECURITY_ATTRIBUTES* securityAttributes, PHKEY result, LPDWORD disposition) {
  // Only non-volatile keys are created. keyClass, reserved and securityAttributes are accepted but
  // not used.
  if (result == nullptr || subKey == nullptr || options != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
  Target target;
  if (LSTATUS status = Resolve(key, subKey, desired, target); status != ERROR_SUCCESS) return status;
  RegHandle handle;
  bool created = false;
  RegStatus status =
      Store().CreateKey(target.parent, target.path, StoreAccess(desired), target.view, handle, &created);
  if (status != RegStatus::Ok) return ToStatus(status);
  *result = ToKey(handle, target.view);
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

// Predefined roots are never store handles in the caller's hands, since CallKey closes its own, so
// closing one succeeds without touching the store.
LSTATUS RegCloseKey(HKEY key) {
  sim::RegRoot root;
  if (PredefinedRoot(key, root)) return ERROR_SUCCESS;
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  return ToStatus(Store().CloseKey(HandleOf(key)));
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
  Target target;
  // Desired access 0 means no view override, so the key's own or default view applies.
  if (LSTATUS status = Resolve(key, subKey, 0, target); status != ERROR_SUCCESS) return status;
  RegHandle handle;
  RegStatus status = Store().OpenKey(target.parent, target.path, DELETE, target.view, handle);
  if (status != RegStatus::Ok) return ToStatus(status);
  // The delete goes through a handle opened with DELETE. That handle is closed whether or not the
  // delete worked, and the delete's status is the one returned.
  status = Store().DeleteKey(handle);
  Store().CloseKey(handle);
  return ToStatus(status);
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  // A buffer without a size is refused.
  if (reserved != nullptr || (data != nullptr && dataSize == nullptr)) return ERROR_INVALID_PARAMETER;
  CallKey call(key, KEY_QUERY_VALUE);
  if (call.Status() != ERROR_SUCCESS) return call.Status();
  sim::RegValueInfo info;
  // With no buffer the capacity is 0, so the store only reports the value's type and size.
  uint32_t capacity = data != nullptr ? *dataSize : 0;
  RegStatus status = Store().QueryValue(call.Handle(), View(valueName), info, data, capacity);
  // MoreData still fills in type and size, letting the caller grow its buffer and retry.
  if (status != RegStatus::Ok && status != RegStatus::MoreData) return ToStatus(status);
  if (type != nullptr) *type = info.type;
  if (dataSize != nullptr) *dataSize = info.size;
  return ToStatus(status);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  if (reserved != nullptr || (data != nullptr && dataSize == nullptr)) return ERROR_INVALID_PARAMETER;
  CallKey call(key, KEY_QUERY_VALUE);
  if (call.Status() != ERROR_SUCCESS) return call.Status();
  std::u16string name = Wide(valueName);
  // The whole value is read first: a text's narrow size is known only from its characters. Another
  // process may grow it between the size probe and the read, so the read repeats until it fits.
  sim::RegValueInfo info;
  std::vector<BYTE> bytes;
  RegStatus status = Store().QueryValue(call.Handle(), name, info, nullptr, 0);
  // The loop runs only while the last query returned Ok. Each pass sizes the buffer to the size
  // last reported, and a MoreData answer means the value grew, so the pass repeats with the new
  // size.
  while (status == RegStatus::Ok) {
    bytes.resize(info.size);
    status = Store().QueryValue(call.Handle(), name, info, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (status == RegStatus::MoreData) status = RegStatus::Ok;
    else break;
  }
  if (status != RegStatus::Ok) return ToStatus(status);
  // Trims the buffer when the value shrank between the probe and the read.
  bytes.resize(info.size);
  if (!IsTextType(info.type))
    return GiveValue(info.type, bytes.data(), static_cast<DWORD>(bytes.size()), type, data, dataSize);
  // Two bytes make one UTF-16 character, and an odd last byte is dropped. Stored terminators
  // convert too: REG_SZ "ab" with its zero is 6 bytes, becomes 3 characters and then 3 UTF-8
  // bytes, so *dataSize is 3.
  std::u16string wide(bytes.size() / 2, u'\0');
  std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
  std::string narrow = sim::Utf16ToUtf8(wide);
  return GiveValue(info.type, narrow.data(), static_cast<DWORD>(narrow.size()), type, data, dataSize);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize) {
  // A null buffer is allowed only with size 0. The type is passed to the store unchecked.
  if (reserved != 0 || (data == nullptr && dataSize != 0)) return ERROR_INVALID_PARAMETER;
  CallKey call(key, KEY_SET_VALUE);
  if (call.Status() != ERROR_SUCCESS) return call.Status();
  return ToStatus(Store().SetValue(call.Handle(), View(valueName), type, data, dataSize));
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                         LPDWORD maxValueLength, LPDWORD securityDescriptorSize, PFILETIME lastWriteTime) {
  // A class buffer needs its length pointer, as in the other query and enumeration calls.
  if (reserved != nullptr || (keyClass != nullptr && classLength == nullptr)) return ERROR_INVALID_PARAMETER;
  CallKey call(key, KEY_QUERY_VALUE);
  if (call.Status() != ERROR_SUCCESS) return call.Status();
  sim::RegKeyInfo info;
  if (RegStatus status = Store().QueryKey(call.Handle(), info); status != RegStatus::Ok) return ToStatus(status);
  // Class, security descriptor size and write time have no store counterpart here, so they come
  // back empty or zero. The empty class's terminator is written only when there is room for it.
  if (keyClass != nullptr && *classLength > 0) keyClass[0] = 0;
  if (classLength != nullptr) *classLength = 0;
  if (subKeys != nullptr) *subKeys = info.subKeys;
  if (maxSubKeyLength != nullptr) *maxSubKeyLength = info.maxSubKeyNameLength;
  if (maxClassLength != nullptr) *maxClassLength = 0;
  if (values != nullptr) *values = info.values;
  if (maxValueNameLength != nullptr) *maxValueNameLength = info.maxValueNameLength;
  if (maxValueLength != nullptr) *maxValueLength = info.maxValueSize;
  if (securityDescriptorSize != nullptr) *securityDescriptorSize = 0;
  if (lastWriteTime != nullptr) *lastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR keyClass,
                      LPDWORD classLength, PFILETIME lastWriteTime) {
  // name and nameLength are required here, whereas the class pair stays optional.
  if (name == nullptr || nameLength == nullptr || reserved != nullptr || (keyClass != nullptr && classLength == nullptr))
    return ERROR_INVALID_PARAMETER;
  CallKey call(key, KEY_ENUMERATE_SUB_KEYS);
  if (call.Status() != ERROR_SUCCESS) return call.Status();
  std::u16string subKey;
  if (RegStatus status = Store().EnumKey(call.Handle(), index, subKey); status != RegStatus::Ok) return ToStatus(status);
  // On input nameLength counts the terminator; on output it does not. For "Run", a length of 3
  // returns ERROR_MORE_DATA and leaves nameLength at 3, while a length of 4 copies the name and
  // sets it to 3.
  if (subKey.size() + 1 > *nameLength) return ERROR_MORE_DATA;
  subKey.copy(name, subKey.size());
  name[subKey.size()] = 0;
  *nameLength = static_cast<DWORD>(subKey.size());
  if (keyClass != nullptr && *classLength > 0) keyClass[0] = 0;
  if (classLength != nullptr) *classLength = 0;
  // The write time is always zero, as in RegQueryInfoKeyW.
  if (lastWriteTime != nullptr) *lastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}
