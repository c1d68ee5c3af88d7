/*
 * The Rtl registry helpers are built here on the same store as the Zw calls. RtlKey turns a
 * RelativeTo and Path pair into a key. It either borrows a caller's handle or opens or creates the
 * key by absolute path and closes it in its destructor. RtlQueryRegistryValues serves only direct
 * table entries. It checks the whole table, opens the key, and then for each entry reads the value
 * or its default, applies the type check and stores the result into EntryContext.
 * RtlWriteRegistryValue and RtlCheckRegistryKey reuse RtlKey for a single set or open.
 */
#include <km/Pool.h>
#include <km/Verifier.h>
#include <sim/RegistryKeyHandle.h>
#include <wincrt.h>

#include <cstring>
#include <string>
#include <vector>

#include "KernelRegistry.h"

namespace {

using sim::RegistryStore;
using sim::RegStatus;

// Strings the query allocates for its caller.
constexpr ULONG kQueryTag = 0x67657255;  // "Ureg"

// The table is indexed by the RTL_REGISTRY_* base. The empty first entry means the path must
// itself be absolute.
constexpr std::u16string_view kRelativeBases[RTL_REGISTRY_MAXIMUM] = {
    u"",
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Services",
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Control",
    u"\\Registry\\Machine\\Software\\Microsoft\\Windows NT\\CurrentVersion",
    u"\\Registry\\Machine\\Hardware\\DeviceMap",
    u"",  // the current user: filled in from the store's root names
};

// The key of an Rtl call: a handle the caller passed (RTL_REGISTRY_HANDLE) or a key opened from
// RelativeTo and Path for the length of the call.
class RtlKey {
 public:
  RtlKey() = default;
  // Only a key this object opened itself is closed. A borrowed handle is never passed to CloseKey.
  ~RtlKey() {
    if (owned_ != 0) RegistryStore::Instance().CloseKey(owned_);
  }
  RtlKey(const RtlKey&) = delete;
  RtlKey& operator=(const RtlKey&) = delete;

  // With RTL_REGISTRY_HANDLE, path actually carries a handle. Otherwise the OPTIONAL bit is
  // stripped and the path is joined to its base. For example, RTL_REGISTRY_SERVICES with "MyDrv"
  // gives "...\\Services\\MyDrv", while RTL_REGISTRY_ABSOLUTE with "MyDrv" stays relative and is
  // rejected.
  NTSTATUS Open(ULONG relativeTo, PCWSTR path, ACCESS_MASK access, bool create) {
    if (relativeTo & RTL_REGISTRY_HANDLE) return handle_.Acquire(const_cast<PWSTR>(path));
    ULONG base = relativeTo & ~ULONG{RTL_REGISTRY_OPTIONAL};
    if (base >= RTL_REGISTRY_MAXIMUM || path == nullptr) return STATUS_INVALID_PARAMETER;
    std::u16string full(base == RTL_REGISTRY_USER ? sim::RegRootPath(sim::RegRoot::CurrentUser)
                                                  : kRelativeBases[base]);
    // A separator is added only between a non-empty base and a path that lacks one, so "\\MyDrv"
    // does not become a double backslash.
    if (!full.empty() && path[0] != 0 && path[0] != u'\\') full += u'\\';
    full += path;
    if (full.empty() || full[0] != u'\\') return STATUS_OBJECT_PATH_SYNTAX_BAD;
    bool created;
    // Parent 0 makes the store resolve full from the root. A key opened or created here is kept in
    // owned_ until destruction.
    return create ? sim::CreateKernelKey(0, full, access, owned_, created)
                  : sim::StatusFromRegistry(
                        RegistryStore::Instance().OpenKey(0, full, access, sim::RegView::Native, owned_));
  }

  // An opened key takes precedence. When none was opened, the key comes from the borrowed handle.
  sim::RegHandle Key() const { return owned_ != 0 ? owned_ : handle_.Key(); }

 private:
  sim::KeyReference handle_;
  sim::RegHandle owned_ = 0;
};

bool IsText(ULONG type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The value's type and bytes, or the entry's default when there is no value (`found` false when neither).
NTSTATUS ReadEntry(sim::RegHandle key, const RTL_QUERY_REGISTRY_TABLE& entry, ULONG& type,
                   std::vector<uint8_t>& data, bool& found) {
  RegistryStore& store = RegistryStore::Instance();
  sim::RegValueInfo info;
  RegStatus status;
  // Another process may grow the value between the probe and the read.
  do {
    // The first query only probes the size. The second reads exactly that many bytes.
    status = store.QueryValue(key, entry.Name, info, nullptr, 0);
    if (status != RegStatus::Ok) break;
    data.resize(info.size);
    status = store.QueryValue(key, entry.Name, info, data.data(), info.size);
  } while (status == RegStatus::MoreData);
  if (status == RegStatus::Ok) {
    type = info.type;
    found = true;
    return STATUS_SUCCESS;
  }
  // Only a missing value falls back to the default. Any other store error ends the query.
  if (status != RegStatus::NotFound) return sim::StatusFromRegistry(status);
  // The type-check bits are masked off, leaving the default's own type. REG_NONE means the entry
  // has no default.
  type = entry.DefaultType & ~RTL_QUERY_REGISTRY_TYPECHECK_MASK;
  found = type != REG_NONE;
  if (!found) return STATUS_SUCCESS;
  size_t length = entry.DefaultLength;
  // A text default with zero DefaultLength is measured up to and including its NUL, so u"ab" gives
  // 6 bytes.
  if (length == 0 && IsText(type) && entry.DefaultData != nullptr)
    length = (wcslen(static_cast<const WCHAR*>(entry.DefaultData)) + 1) * sizeof(WCHAR);
  const auto* bytes = static_cast<const uint8_t*>(entry.DefaultData);
  // A null DefaultData yields empty data instead of a copy.
  data.assign(bytes, bytes != nullptr ? bytes + length : bytes);
  return STATUS_SUCCESS;
}

NTSTATUS StoreText(PUNICODE_STRING out, const std::vector<uint8_t>& data, ULONG type) {
  const auto* text = reinterpret_cast<const WCHAR*>(data.data());
  size_t chars = data.size() / sizeof(WCHAR);
  // A single string ends at its first NUL; a list keeps its inner NULs and drops its final one.
  if (type == REG_MULTI_SZ) {
    if (chars > 0 && text[chars - 1] == 0) --chars;
  } else {
    chars = wcsnlen(text, chars);
  }
  // For example, a REG_SZ value holding "abc" and a NUL gives 3 chars, 6 bytes and need 8.
  size_t bytes = chars * sizeof(WCHAR);
  size_t need = bytes + sizeof(WCHAR);
  // The string plus its terminator must fit a USHORT length.
  if (need > MAXUSHORT) return STATUS_BUFFER_TOO_SMALL;
  // A null Buffer is allocated from paged pool under kQueryTag and belongs to the caller. A given
  // Buffer must already have room for the string and its NUL.
  if (out->Buffer == nullptr) {
    out->Buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, need, kQueryTag));
    if (out->Buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    out->MaximumLength = static_cast<USHORT>(need);
  } else if (need > out->MaximumLength) {
    return STATUS_BUFFER_TOO_SMALL;
  }
  std::memcpy(out->Buffer, text, bytes);
  out->Buffer[chars] = 0;
  out->Length = static_cast<USHORT>(bytes);
  return STATUS_SUCCESS;
}

// Text goes to a UNICODE_STRING. Other data of up to 4 bytes is copied raw. Larger data reads the
// context's first LONG. A negative value means a raw buffer of that many bytes, so -8 receives an
// 8-byte QWORD as is. A non-negative value is the total room for a length, a type and the data, so
// 16 receives length 8, the type, then the data at offset 8.
NTSTATUS StoreDirect(const RTL_QUERY_REGISTRY_TABLE& entry, ULONG type, const std::vector<uint8_t>& data) {
  if (IsText(type)) return StoreText(static_cast<PUNICODE_STRING>(entry.EntryContext), data, type);
  auto* out = static_cast<uint8_t*>(entry.EntryContext);
  if (data.size() <= sizeof(ULONG)) {
    std::memcpy(out, data.data(), data.size());
    return STATUS_SUCCESS;
  }
  LONG size;
  std::memcpy(&size, out, sizeof size);
  if (size < 0) {
    // The negation is widened to 64 bits so that the most negative LONG does not overflow.
    if (data.size() > static_cast<ULONG>(-static_cast<int64_t>(size))) return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(out, data.data(), data.size());
    return STATUS_SUCCESS;
  }
  if (2 * sizeof(ULONG) + data.size() > static_cast<ULONG>(size)) return STATUS_BUFFER_TOO_SMALL;
  ULONG length = static_cast<ULONG>(data.size());
  std::memcpy(out, &length, sizeof length);
  std::memcpy(out + sizeof(ULONG), &type, sizeof type);
  std::memcpy(out + 2 * sizeof(ULONG), data.data(), data.size());
  return STATUS_SUCCESS;
}

// The table ends at the first entry that has neither a routine nor a name.
bool IsLast(const RTL_QUERY_REGISTRY_TABLE& entry) { return entry.QueryRoutine == nullptr && entry.Name == nullptr; }

}  // namespace

NTSTATUS RtlQueryRegistryValues(ULONG relativeTo, PCWSTR path, PRTL_QUERY_REGISTRY_TABLE queryTable, PVOID context,
                                PVOID environment) {
  kernel::VerifyIrqlAtMost("RtlQueryRegistryValues", PASSIVE_LEVEL);
  if (queryTable == nullptr) return STATUS_INVALID_PARAMETER;
  constexpr ULONG kDirectFlags = RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_REQUIRED |
                                 RTL_QUERY_REGISTRY_NOEXPAND | RTL_QUERY_REGISTRY_TYPECHECK;
  // The whole table is checked before the key is opened, so an unsupported entry fails the call
  // before any context is written.
  for (PRTL_QUERY_REGISTRY_TABLE entry = queryTable; !IsLast(*entry); ++entry) {
    if (entry->QueryRoutine != nullptr || !(entry->Flags & RTL_QUERY_REGISTRY_DIRECT) ||
        (entry->Flags & ~kDirectFlags) != 0)
      return STATUS_NOT_IMPLEMENTED;
    if (entry->Name == nullptr || entry->EntryContext == nullptr) return STATUS_INVALID_PARAMETER;
  }
  RtlKey key;
  if (NTSTATUS status = key.Open(relativeTo, path, KEY_QUERY_VALUE, false); !NT_SUCCESS(status)) return status;
  for (PRTL_QUERY_REGISTRY_TABLE entry = queryTable; !IsLast(*entry); ++entry) {
    ULONG type = REG_NONE;
    std::vector<uint8_t> data;
    bool found = false;
    if (NTSTATUS status = ReadEntry(key.Key(), *entry, type, data, found); !NT_SUCCESS(status)) return status;
    // When an entry has no value and no default, it fails the call only if it is required.
    // Otherwise its context is left untouched.
    if (!found) {
      if (entry->Flags & RTL_QUERY_REGISTRY_REQUIRED) return STATUS_OBJECT_NAME_NOT_FOUND;
      continue;
    }
    // The context's shape follows the type: a value of another type would be written as something else.
    if ((entry->Flags & RTL_QUERY_REGISTRY_TYPECHECK) &&
        type != entry->DefaultType >> RTL_QUERY_REGISTRY_TYPECHECK_SHIFT) {
      // The expected type sits in the upper bits of DefaultType, above
      // RTL_QUERY_REGISTRY_TYPECHECK_SHIFT.
      return STATUS_OBJECT_TYPE_MISMATCH;
    }
    if (NTSTATUS status = StoreDirect(*entry, type, data); !NT_SUCCESS(status)) return status;
  }
  return STATUS_SUCCESS;
}

NTSTATUS RtlWriteRegistryValue(ULONG relativeTo, PCWSTR path, PCWSTR valueName, ULONG valueType, PVOID valueData,
                               ULONG valueLength) {
  kernel::VerifyIrqlAtMost("RtlWriteRegistryValue", PASSIVE_LEVEL);
  RtlKey key;
  // The key is opened with create set, so a missing key path is created before the value is set. A
  // null valueName writes the empty name.
  if (NTSTATUS status = key.Open(relativeTo, path, KEY_SET_VALUE, true); !NT_SUCCESS(status)) return status;
  std::u16string_view name = valueName != nullptr ? std::u16string_view(valueName) : std::u16string_view();
  return sim::StatusFromRegistry(
      RegistryStore::Instance().SetValue(key.Key(), name, valueType, valueData, valueLength));
}

NTSTATUS RtlCheckRegistryKey(ULONG relativeTo, PWSTR path) {
  kernel::VerifyIrqlAtMost("RtlCheckRegistryKey", PASSIVE_LEVEL);
  RtlKey key;
  // Only the open's status is returned. The key is closed again when RtlKey goes out of scope.
  return key.Open(relativeTo, path, KEY_READ, false);
}
