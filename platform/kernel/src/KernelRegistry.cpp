/*
 * Connects the kernel's registry calls to the RegistryStore singleton. RegStatus results become
 * NTSTATUS codes, counted strings are checked and turned into string views, and key creation is
 * wrapped so that it follows kernel rules. CreateKernelKey narrows the store by refusing to make
 * missing parents. OpenDeviceKey widens it: it makes the whole path, then opens the key again
 * through ZwOpenKey to return a kernel handle.
 */
#include "KernelRegistry.h"

namespace sim {

NTSTATUS StatusFromRegistry(RegStatus status) {
  switch (status) {
    case RegStatus::Ok:
      return STATUS_SUCCESS;
    case RegStatus::NotFound:
      return STATUS_OBJECT_NAME_NOT_FOUND;
    case RegStatus::MoreData:
      return STATUS_BUFFER_OVERFLOW;
    case RegStatus::NoMoreItems:
      return STATUS_NO_MORE_ENTRIES;
    case RegStatus::InvalidHandle:
      return STATUS_INVALID_HANDLE;
    case RegStatus::InvalidName:
      return STATUS_OBJECT_NAME_INVALID;
    case RegStatus::InvalidParameter:
      return STATUS_INVALID_PARAMETER;
    case RegStatus::AccessDenied:
      return STATUS_ACCESS_DENIED;
    case RegStatus::KeyDeleted:
      return STATUS_KEY_DELETED;
    case RegStatus::HasSubKeys:
      return STATUS_CANNOT_DELETE;
    case RegStatus::Corrupt:
      return STATUS_REGISTRY_CORRUPT;
    case RegStatus::IoError:
      return STATUS_REGISTRY_IO_FAILED;
  }
  // Reached only for a RegStatus value outside the listed cases.
  return STATUS_UNSUCCESSFUL;
}

bool ViewOf(PCUNICODE_STRING string, std::u16string_view& view) {
  if (string == nullptr || string->Length % sizeof(WCHAR) != 0 || string->Length > string->MaximumLength ||
      (string->Length > 0 && string->Buffer == nullptr))
    return false;
  // Length counts bytes, so a Length of 10 gives a 5-character view. A zero Length with a null
  // Buffer is accepted as empty.
  view = std::u16string_view(string->Buffer, string->Length / sizeof(WCHAR));
  return true;
}

NTSTATUS CreateKernelKey(RegHandle parent, std::u16string_view path, ACCESS_MASK access, RegHandle& key,
                         bool& created) {
  RegistryStore& store = RegistryStore::Instance();
  std::u16string_view trimmed = path;
  while (!trimmed.empty() && trimmed.back() == u'\\') trimmed.remove_suffix(1);
  size_t cut = trimmed.find_last_of(u'\\');
  // A cut of 0 means the only separator leads the path (for example "\Key"), so there is no parent
  // to check. Otherwise the parent is opened with access 0 only to prove it exists, and is closed
  // at once.
  if (cut != std::u16string_view::npos && cut > 0) {
    RegHandle above;
    RegStatus status = store.OpenKey(parent, trimmed.substr(0, cut), 0, RegView::Native, above);
    if (status != RegStatus::Ok) return StatusFromRegistry(status);
    store.CloseKey(above);
  }
  // Passes the original path, trailing backslashes included, to the store.
  return StatusFromRegistry(store.CreateKey(parent, path, access, RegView::Native, key, &created));
}

NTSTATUS OpenDeviceKey(std::u16string path, ACCESS_MASK access, PHANDLE key) {
  RegHandle made;
  // Parent 0 makes the path absolute, and the store creates any missing parents. Any failure is
  // reported as STATUS_OBJECT_NAME_NOT_FOUND.
  if (RegistryStore::Instance().CreateKey(0, path, KEY_ALL_ACCESS, RegView::Native, made) != RegStatus::Ok) {
    return STATUS_OBJECT_NAME_NOT_FOUND;
  }
  // The store handle is closed, and a kernel handle is opened anew through ZwOpenKey, so the
  // caller closes it with ZwClose.
  RegistryStore::Instance().CloseKey(made);
  UNICODE_STRING name;
  // path is taken by value, so this buffer stays alive until ZwOpenKey returns.
  name.Buffer = path.data();
  name.Length = static_cast<USHORT>(path.size() * sizeof(WCHAR));
  name.MaximumLength = name.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  return ZwOpenKey(key, access, &attributes);
}

}  // namespace sim
