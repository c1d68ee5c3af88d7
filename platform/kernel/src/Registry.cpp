/*
 * The Zw registry calls are implemented here over the simulated RegistryStore. OpenOrCreate checks
 * the path rules, opens or creates the key, and wraps the result in a new handle. Each call that
 * takes a handle first acquires a KeyReference on it, then calls the store and maps the RegStatus
 * to an NTSTATUS. The query and enumerate calls share one size protocol. They always report the
 * full size in resultLength and fill the fixed header when it fits. They return
 * STATUS_BUFFER_OVERFLOW when the name or data does not fit.
 */
#include <km/Verifier.h>
#include <sim/HandleTable.h>
#include <sim/RegistryKeyHandle.h>

#include <cstddef>
#include <cstring>

#include "KernelRegistry.h"

namespace {

using sim::RegistryStore;
using sim::RegStatus;

// With a RootDirectory, the name must be relative, so "Sub" is accepted and "\\Sub" is rejected.
// Without one, the name must be non-empty and start with a backslash, as in
// "\\Registry\\Machine\\X".
NTSTATUS OpenOrCreate(const char* call, PHANDLE keyHandle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                      bool create, PULONG disposition) {
  kernel::VerifyIrqlAtMost(call, PASSIVE_LEVEL);
  std::u16string_view name;
  if (keyHandle == nullptr || attributes == nullptr || !sim::ViewOf(attributes->ObjectName, name))
    return STATUS_INVALID_PARAMETER;
  // The root reference stays held until return so that parent remains a valid key during the open.
  sim::KeyReference root;
  sim::RegHandle parent = 0;
  if (attributes->RootDirectory != nullptr) {
    if (NTSTATUS status = root.Acquire(attributes->RootDirectory); !NT_SUCCESS(status)) return status;
    parent = root.Key();
    if (!name.empty() && name[0] == u'\\') return STATUS_OBJECT_PATH_SYNTAX_BAD;
  } else if (name.empty() || name[0] != u'\\') {
    return STATUS_OBJECT_PATH_SYNTAX_BAD;
  }
  sim::RegHandle key;
  bool created = false;
  // Only the create path can set created. An open therefore always reports REG_OPENED_EXISTING_KEY
  // through disposition.
  NTSTATUS status = create ? sim::CreateKernelKey(parent, name, access, key, created)
                           : sim::StatusFromRegistry(
                                 RegistryStore::Instance().OpenKey(parent, name, access, sim::RegView::Native, key));
  if (!NT_SUCCESS(status)) return status;
  *keyHandle = sim::InsertKeyHandle(key);
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return STATUS_SUCCESS;
}

// Where a value record's variable parts start and what the whole record needs.
struct ValueLayout {
  ULONG fixed;   // bytes before the name or data
  ULONG dataAt;  // 0 when the record carries no data
};

// Data of a full record starts 8-aligned after the name, so 64-bit values can be read in place.
ULONG AlignData(ULONG offset) { return (offset + 7) & ~ULONG{7}; }

}  // namespace

NTSTATUS ZwOpenKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes) {
  return OpenOrCreate("ZwOpenKey", keyHandle, desiredAccess, objectAttributes, false, nullptr);
}

NTSTATUS ZwCreateKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes,
                     ULONG titleIndex, PUNICODE_STRING keyClass, ULONG createOptions, PULONG disposition) {
  return OpenOrCreate("ZwCreateKey", keyHandle, desiredAccess, objectAttributes, true, disposition);
}

// A null valueName queries the empty name. The layout picks where the data goes. Basic carries no
// data. Partial puts the data right at its Data field. Full puts the data after the name, rounded
// up to 8. With a 20-byte header, a 4-byte name gives dataAt 24 and a 6-byte name gives 26,
// rounded up to 32.
NTSTATUS ZwQueryValueKey(HANDLE keyHandle, PUNICODE_STRING valueName,
                         KEY_VALUE_INFORMATION_CLASS keyValueInformationClass, PVOID keyValueInformation,
                         ULONG length, PULONG resultLength) {
  kernel::VerifyIrqlAtMost("ZwQueryValueKey", PASSIVE_LEVEL);
  std::u16string_view name;
  if (resultLength == nullptr || (valueName != nullptr && !sim::ViewOf(valueName, name)))
    return STATUS_INVALID_PARAMETER;
  ULONG nameBytes = static_cast<ULONG>(name.size() * sizeof(WCHAR));
  ValueLayout layout;
  switch (keyValueInformationClass) {
    case KeyValueBasicInformation:
      layout = {offsetof(KEY_VALUE_BASIC_INFORMATION, Name), 0};
      break;
    case KeyValueFullInformation:
      layout = {offsetof(KEY_VALUE_FULL_INFORMATION, Name),
                AlignData(offsetof(KEY_VALUE_FULL_INFORMATION, Name) + nameBytes)};
      break;
    case KeyValuePartialInformation:
      layout = {offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data), offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data)};
      break;
    default:
      return STATUS_INVALID_INFO_CLASS;
  }
  sim::KeyReference key;
  if (NTSTATUS status = key.Acquire(keyHandle); !NT_SUCCESS(status)) return status;

  auto* bytes = static_cast<uint8_t*>(keyValueInformation);
  // Data is read straight into its place in the record only when the buffer reaches past dataAt.
  // Otherwise the store gets no buffer and reports the size alone.
  bool dataFits = bytes != nullptr && layout.dataAt != 0 && length > layout.dataAt;
  sim::RegValueInfo info;
  RegStatus status = RegistryStore::Instance().QueryValue(
      key.Key(), name, info, dataFits ? bytes + layout.dataAt : nullptr, dataFits ? length - layout.dataAt : 0);
  // MoreData is not an error here. info still carries the value's type and size, which the size
  // report and headers need.
  if (status != RegStatus::Ok && status != RegStatus::MoreData) return sim::StatusFromRegistry(status);
  // The stored name matches the asked one character for character, so its length is the same.
  ULONG needed = layout.dataAt != 0 ? layout.dataAt + info.size : layout.fixed + nameBytes;
  *resultLength = needed;
  // When the buffer cannot hold even the fixed header, nothing is written, but resultLength
  // already holds the full size.
  if (bytes == nullptr || length < layout.fixed) return STATUS_BUFFER_TOO_SMALL;

  switch (keyValueInformationClass) {
    case KeyValueBasicInformation: {
      auto* record = static_cast<PKEY_VALUE_BASIC_INFORMATION>(keyValueInformation);
      *record = {0, info.type, nameBytes, {}};
      // The header is written before the overflow check, so a caller with a short buffer still
      // learns the type and name length.
      if (length < needed) return STATUS_BUFFER_OVERFLOW;
      std::memcpy(record->Name, info.name.data(), nameBytes);
      break;
    }
    case KeyValueFullInformation: {
      auto* record = static_cast<PKEY_VALUE_FULL_INFORMATION>(keyValueInformation);
      *record = {0, info.type, layout.dataAt, info.size, nameBytes, {}};
      // As with Basic, DataOffset and DataLength are filled even when the name does not fit. The
      // data itself was already placed by QueryValue when it fit.
      if (length < needed) return STATUS_BUFFER_OVERFLOW;
      std::memcpy(record->Name, info.name.data(), nameBytes);
      break;
    }
    // Partial writes its data through QueryValue at dataAt, so only the header is filled here.
    default: {
      auto* record = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(keyValueInformation);
      record->TitleIndex = 0;
      record->Type = info.type;
      record->DataLength = info.size;
      if (length < needed) return STATUS_BUFFER_OVERFLOW;
      break;
    }
  }
  return STATUS_SUCCESS;
}

// A null valueName sets the value with the empty name.
NTSTATUS ZwSetValueKey(HANDLE keyHandle, PUNICODE_STRING valueName, ULONG titleIndex, ULONG type, PVOID data,
                       ULONG dataSize) {
  kernel::VerifyIrqlAtMost("ZwSetValueKey", PASSIVE_LEVEL);
  std::u16string_view name;
  if (valueName != nullptr && !sim::ViewOf(valueName, name)) return STATUS_INVALID_PARAMETER;
  sim::KeyReference key;
  if (NTSTATUS status = key.Acquire(keyHandle); !NT_SUCCESS(status)) return status;
  return sim::StatusFromRegistry(RegistryStore::Instance().SetValue(key.Key(), name, type, data, dataSize));
}

// Only KeyBasicInformation is served. The size protocol is the same as in ZwQueryValueKey, with
// the subkey at index taken from EnumKey.
NTSTATUS ZwEnumerateKey(HANDLE keyHandle, ULONG index, KEY_INFORMATION_CLASS keyInformationClass,
                        PVOID keyInformation, ULONG length, PULONG resultLength) {
  kernel::VerifyIrqlAtMost("ZwEnumerateKey", PASSIVE_LEVEL);
  if (resultLength == nullptr) return STATUS_INVALID_PARAMETER;
  if (keyInformationClass != KeyBasicInformation) return STATUS_INVALID_INFO_CLASS;
  sim::KeyReference key;
  if (NTSTATUS status = key.Acquire(keyHandle); !NT_SUCCESS(status)) return status;
  std::u16string name;
  RegStatus status = RegistryStore::Instance().EnumKey(key.Key(), index, name);
  if (status != RegStatus::Ok) return sim::StatusFromRegistry(status);
  ULONG nameBytes = static_cast<ULONG>(name.size() * sizeof(WCHAR));
  ULONG needed = offsetof(KEY_BASIC_INFORMATION, Name) + nameBytes;
  *resultLength = needed;
  if (keyInformation == nullptr || length < offsetof(KEY_BASIC_INFORMATION, Name)) return STATUS_BUFFER_TOO_SMALL;
  auto* record = static_cast<PKEY_BASIC_INFORMATION>(keyInformation);
  // No write time is kept, so it is reported as zero.
  record->LastWriteTime.QuadPart = 0;
  record->TitleIndex = 0;
  record->NameLength = nameBytes;
  if (length < needed) return STATUS_BUFFER_OVERFLOW;
  std::memcpy(record->Name, name.data(), nameBytes);
  return STATUS_SUCCESS;
}

NTSTATUS ZwDeleteValueKey(HANDLE keyHandle, PUNICODE_STRING valueName) {
  kernel::VerifyIrqlAtMost("ZwDeleteValueKey", PASSIVE_LEVEL);
  std::u16string_view name;
  if (valueName != nullptr && !sim::ViewOf(valueName, name)) return STATUS_INVALID_PARAMETER;
  sim::KeyReference key;
  if (NTSTATUS status = key.Acquire(keyHandle); !NT_SUCCESS(status)) return status;
  return sim::StatusFromRegistry(RegistryStore::Instance().DeleteValue(key.Key(), name));
}

NTSTATUS ZwDeleteKey(HANDLE keyHandle) {
  kernel::VerifyIrqlAtMost("ZwDeleteKey", PASSIVE_LEVEL);
  sim::KeyReference key;
  if (NTSTATUS status = key.Acquire(keyHandle); !NT_SUCCESS(status)) return status;
  return sim::StatusFromRegistry(RegistryStore::Instance().DeleteKey(key.Key()));
}

// Any handle known to sim::CloseHandle is closed. An unknown one yields STATUS_INVALID_HANDLE.
NTSTATUS ZwClose(HANDLE handle) {
  kernel::VerifyIrqlAtMost("ZwClose", PASSIVE_LEVEL);
  return sim::CloseHandle(handle) ? STATUS_SUCCESS : STATUS_INVALID_HANDLE;
}
