/*
 * Keeps a process-wide table of device interfaces, in registration order.
 * IoRegisterDeviceInterface builds the symbolic link from the node's instance id, the class GUID
 * and the reference string, adds a disabled record and writes its registry key;
 * IoSetDeviceInterfaceState turns it on or off. Only enabled records are found by user-mode opens
 * (FindEnabledInterface) and listed by DeviceInterfacePaths. The PnP side disables a node's
 * records on removal and erases them when the node goes. One mutex guards the table, and links
 * compare case-insensitively.
 */
#include "DeviceInterfaces.h"

#include <km/Pool.h>
#include <km/Registry.h>
#include <km/UserIo.h>
#include <km/Verifier.h>

#include <sim/RegistryStore.h>
#include <sim/Unicode.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "IoInternal.h"
#include "KernelRegistry.h"

namespace kernel {
namespace {

constexpr ULONG kLinkTag = 0x6B6E694C;  // "Link"
constexpr std::u16string_view kKernelPrefix = u"\\??\\";
constexpr std::u16string_view kUserPrefix = u"\\\\?\\";
constexpr std::u16string_view kClassesPath = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\DeviceClasses\\";

struct InterfaceRecord {
  DeviceNode* node;
  GUID interfaceClass;
  std::u16string reference;
  // The symbolic link without its prefix: "USB#VID_1234&PID_5678#1#{class}[\reference]".
  std::u16string name;
  // The interface's registry key (absolute).
  std::u16string keyPath;
  bool enabled;
};

class InterfaceTable {
 public:
  // Allocated on first use and never freed, so no static destructor takes the table away from code
  // still running at exit.
  static InterfaceTable& Get() {
    static InterfaceTable* table = new InterfaceTable;
    return *table;
  }

  std::mutex mutex;
  std::vector<std::unique_ptr<InterfaceRecord>> records;  // registration order

  // Caller holds the mutex.
  InterfaceRecord* FindByLink(std::u16string_view link) {
    if (link.substr(0, kKernelPrefix.size()) == kKernelPrefix || link.substr(0, kUserPrefix.size()) == kUserPrefix) {
      link.remove_prefix(kKernelPrefix.size());
    } else {
      return nullptr;
    }
    for (auto& record : records) {
      if (sim::EqualsIgnoreCase(record->name, link)) return record.get();
    }
    return nullptr;
  }
};

std::u16string LowerGuid(const GUID& guid) {
  std::u16string text = sim::FormatGuidW(guid);
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'F') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return text;
}

// Turns an instance id such as "USB\VID_1234&PID_5678\1" into "USB#VID_1234&PID_5678#1", so the
// whole id fits in one path component.
std::u16string Hashed(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c == u'\\') c = u'#';
  }
  return out;
}

// A null string, or a null buffer with zero length, gives an empty view and success; a null buffer
// with a nonzero length, an odd byte length or a length past MaximumLength fails.
bool ViewOf(PCUNICODE_STRING string, std::u16string_view& view) {
  if (string == nullptr || string->Buffer == nullptr) {
    view = {};
    return string == nullptr || string->Length == 0;
  }
  if (string->Length % sizeof(WCHAR) != 0 || string->Length > string->MaximumLength) return false;
  view = std::u16string_view(string->Buffer, string->Length / sizeof(WCHAR));
  return true;
}

// Makes the interface's keys with what the platform keeps there; failures leave the interface usable.
void WriteInterfaceKeys(const InterfaceRecord& record) {
  sim::RegistryStore& store = sim::RegistryStore::Instance();
  sim::RegHandle key;
  // Only the SymbolicLink value is written, in the user-prefix form, with its NUL counted in the
  // size.
  if (store.CreateKey(0, record.keyPath, KEY_ALL_ACCESS, sim::RegView::Native, key) != sim::RegStatus::Ok) return;
  std::u16string link = std::u16string(kUserPrefix) + record.name;
  store.SetValue(key, u"SymbolicLink", REG_SZ, link.c_str(), static_cast<uint32_t>((link.size() + 1) * sizeof(WCHAR)));
  store.CloseKey(key);
}

}  // namespace

// Picks the longest enabled name that equals the start of the path and ends at the path's end or
// at a backslash, so a name that is a prefix of another cannot take its opens. Example: with
// "A#{g}" and "A#{g}\ref" both enabled, "A#{g}\ref\x" matches both and gives the second,
// nameLength 9.
bool FindEnabledInterface(std::u16string_view path, DeviceNode*& node, std::u16string& reference,
                          size_t& nameLength) {
  InterfaceTable& table = InterfaceTable::Get();
  std::lock_guard lock(table.mutex);
  InterfaceRecord* best = nullptr;
  for (auto& record : table.records) {
    size_t length = record->name.size();
    if (!record->enabled || path.size() < length || (path.size() > length && path[length] != u'\\')) continue;
    if (!sim::EqualsIgnoreCase(path.substr(0, length), record->name)) continue;
    if (best == nullptr || length > best->name.size()) best = record.get();
  }
  if (best == nullptr) return false;
  node = best->node;
  reference = best->reference;
  nameLength = best->name.size();
  return true;
}

void DisableDeviceInterfaces(DeviceNode* node) {
  InterfaceTable& table = InterfaceTable::Get();
  std::lock_guard lock(table.mutex);
  for (auto& record : table.records) {
    if (record->node == node) record->enabled = false;
  }
}

void ForgetDeviceInterfaces(DeviceNode* node) {
  InterfaceTable& table = InterfaceTable::Get();
  std::lock_guard lock(table.mutex);
  std::erase_if(table.records, [node](const auto& record) { return record->node == node; });
}

std::vector<std::u16string> DeviceInterfacePaths(const GUID& interfaceClass) {
  InterfaceTable& table = InterfaceTable::Get();
  std::lock_guard lock(table.mutex);
  std::vector<std::u16string> paths;
  for (auto& record : table.records) {
    if (record->enabled && IsEqualGUID(record->interfaceClass, interfaceClass)) {
      paths.push_back(std::u16string(kUserPrefix) + record->name);
    }
  }
  return paths;
}

}  // namespace kernel

using kernel::InterfaceTable;

NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT PhysicalDeviceObject, const GUID* InterfaceClassGuid,
                                   PUNICODE_STRING ReferenceString, PUNICODE_STRING SymbolicLinkName) {
  kernel::VerifyIrqlAtMost("IoRegisterDeviceInterface", PASSIVE_LEVEL);
  kernel::DeviceNode* node = kernel::DeviceNodeOf(PhysicalDeviceObject);
  if (node == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  std::u16string_view reference;
  // The reference string must be one path component, so any backslash in it is rejected.
  if (!kernel::ViewOf(ReferenceString, reference)) return STATUS_INVALID_PARAMETER;
  if (reference.find(u'\\') != std::u16string_view::npos) return STATUS_INVALID_PARAMETER;

  std::u16string guid = kernel::LowerGuid(*InterfaceClassGuid);
  std::u16string instance = kernel::Hashed(node->Description().instanceId);
  std::u16string name = instance + u"#" + guid;
  // Example: instance "ROOT\X\0", class {g} and reference "ref" give the name "ROOT#X#0#{g}\ref"
  // and the key path "...\DeviceClasses\{g}\##?#ROOT#X#0#{g}\#ref"; the key path is built before
  // the reference joins the name.
  std::u16string keyPath = std::u16string(kernel::kClassesPath) + guid + u"\\##?#" + name + u"\\#" + std::u16string(reference);
  if (!reference.empty()) name += u"\\" + std::u16string(reference);

  InterfaceTable& table = InterfaceTable::Get();
  {
    std::lock_guard lock(table.mutex);
    // Registering the same link again keeps the first record and its enabled state, though the
    // call still hands back a fresh copy of the link.
    if (table.FindByLink(std::u16string(kernel::kKernelPrefix) + name) == nullptr) {
      auto record = std::make_unique<kernel::InterfaceRecord>(
          kernel::InterfaceRecord{node, *InterfaceClassGuid, std::u16string(reference), name, keyPath, false});
      kernel::WriteInterfaceKeys(*record);
      table.records.push_back(std::move(record));
    }
  }
  std::u16string link = std::u16string(kernel::kKernelPrefix) + name;
  size_t bytes = (link.size() + 1) * sizeof(WCHAR);
  auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes, kernel::kLinkTag));
  if (buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  std::memcpy(buffer, link.c_str(), bytes);
  SymbolicLinkName->Buffer = buffer;
  SymbolicLinkName->Length = static_cast<USHORT>(bytes - sizeof(WCHAR));
  SymbolicLinkName->MaximumLength = static_cast<USHORT>(bytes);
  return STATUS_SUCCESS;
}

NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING SymbolicLinkName, BOOLEAN Enable) {
  kernel::VerifyIrqlAtMost("IoSetDeviceInterfaceState", PASSIVE_LEVEL);
  std::u16string_view link;
  if (!kernel::ViewOf(SymbolicLinkName, link)) return STATUS_INVALID_PARAMETER;
  InterfaceTable& table = InterfaceTable::Get();
  std::lock_guard lock(table.mutex);
  kernel::InterfaceRecord* record = table.FindByLink(link);
  if (record == nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
  bool enable = Enable != FALSE;
  // Setting the state it already has changes nothing and is not success: enabling again answers
  // STATUS_OBJECT_NAME_EXISTS, disabling again STATUS_OBJECT_NAME_NOT_FOUND.
  if (record->enabled == enable) return enable ? STATUS_OBJECT_NAME_EXISTS : STATUS_OBJECT_NAME_NOT_FOUND;
  // An interface of a node with no driver yet, or one surprise-removed or removed, cannot be
  // enabled.
  if (enable && !kernel::AcceptsOpens(record->node)) return STATUS_INVALID_DEVICE_STATE;
  record->enabled = enable;
  return STATUS_SUCCESS;
}

NTSTATUS IoOpenDeviceInterfaceRegistryKey(PUNICODE_STRING SymbolicLinkName, ACCESS_MASK DesiredAccess,
                                          PHANDLE DeviceInterfaceKey) {
  kernel::VerifyIrqlAtMost("IoOpenDeviceInterfaceRegistryKey", PASSIVE_LEVEL);
  std::u16string_view link;
  if (!kernel::ViewOf(SymbolicLinkName, link)) return STATUS_INVALID_PARAMETER;
  std::u16string path;
  {
    InterfaceTable& table = InterfaceTable::Get();
    std::lock_guard lock(table.mutex);
    kernel::InterfaceRecord* record = table.FindByLink(link);
    if (record == nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
    // The path is copied out under the mutex so the registry open runs without holding the table
    // lock.
    path = record->keyPath + u"\\Device Parameters";
  }
  return sim::OpenDeviceKey(std::move(path), DesiredAccess, DeviceInterfaceKey);
}
