/*
 * Serves the configuration-manager device-node calls over the records sim::DeviceNodes returns,
 * comparing instance ids without regard to ASCII case. CM_Locate_DevNodeW ties a handle to an id:
 * the first time an id is located, it is appended to a process-wide list under a lock, and later
 * locations of that id return the same handle. The status and property calls look up the handle's
 * id among the current nodes on every call. So a handle whose node has gone gives
 * CR_NO_SUCH_DEVNODE, not CR_INVALID_DEVNODE. The id-list calls build a multi-string, filtered by
 * enumerator prefix when asked.
 */
#include <cfgmgr32.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "UserIo.h"

namespace {

// Only ASCII letters are folded, so any other pair of letters compares exactly.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool SameId(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// Handles are 1 + an index into the ids located so far: a handle names its id for the process's life,
// whether the node is there or not.
std::mutex& HandlesLock() {
  static std::mutex lock;
  return lock;
}
std::vector<std::u16string>& Located() {
  static std::vector<std::u16string> ids;
  return ids;
}

std::optional<sim::DeviceNodeRecord> NodeOf(std::u16string_view id) {
  for (sim::DeviceNodeRecord& node : sim::DeviceNodes()) {
    // The first node whose id matches wins; a later node with the same id is never reached.
    if (SameId(node.instanceId, id)) return std::move(node);
  }
  return std::nullopt;
}

// CR_SUCCESS with the node the handle names, which exists now.
CONFIGRET NodeOf(DEVINST devInst, sim::DeviceNodeRecord* node) {
  std::u16string id;
  {
    std::lock_guard lock(HandlesLock());
    // Handle 0, and any handle past the ids located so far, is invalid; handle 3 names
    // Located()[2].
    if (devInst == 0 || devInst > Located().size()) return CR_INVALID_DEVNODE;
    id = Located()[devInst - 1];
  }
  // The handles lock is released before the nodes are queried, so it is never held across that
  // query.
  std::optional<sim::DeviceNodeRecord> found = NodeOf(id);
  if (!found) return CR_NO_SUCH_DEVNODE;
  *node = std::move(*found);
  return CR_SUCCESS;
}

CONFIGRET IdList(const WCHAR* filter, ULONG flags, std::u16string& list) {
  if (flags != CM_GETIDLIST_FILTER_NONE && flags != CM_GETIDLIST_FILTER_ENUMERATOR) return CR_INVALID_FLAG;
  std::u16string prefix;
  if (flags == CM_GETIDLIST_FILTER_ENUMERATOR) {
    if (filter == nullptr) return CR_INVALID_POINTER;
    // A filter of "USB" keeps ids that begin with "USB\" in any ASCII case, such as "usb\x", but
    // not "USBHUB\x".
    prefix = std::u16string(filter) + u'\\';
  }
  for (const sim::DeviceNodeRecord& node : sim::DeviceNodes()) {
    const std::u16string_view id(node.instanceId);
    // The length check comes first, so substr never asks for more characters than the id has.
    if (!prefix.empty() && (id.size() < prefix.size() || !SameId(id.substr(0, prefix.size()), prefix))) continue;
    list += node.instanceId;
    list.push_back(u'\0');
  }
  // This closes the multi-string: two ids give "A\0B\0\0", and no ids give a single NUL, length 1.
  list.push_back(u'\0');
  return CR_SUCCESS;
}

}  // namespace

CONFIGRET CM_Get_Device_ID_List_SizeW(PULONG length, const WCHAR* filter, ULONG flags) {
  if (length == nullptr) return CR_INVALID_POINTER;
  std::u16string list;
  const CONFIGRET result = IdList(filter, flags, list);
  if (result == CR_SUCCESS) *length = static_cast<ULONG>(list.size());
  return result;
}

CONFIGRET CM_Get_Device_ID_ListW(const WCHAR* filter, PZZWSTR buffer, ULONG length, ULONG flags) {
  if (buffer == nullptr) return CR_INVALID_POINTER;
  std::u16string list;
  const CONFIGRET result = IdList(filter, flags, list);
  if (result != CR_SUCCESS) return result;
  if (list.size() > length) return CR_BUFFER_SMALL;
  std::memcpy(buffer, list.data(), list.size() * sizeof(WCHAR));
  return CR_SUCCESS;
}

CONFIGRET CM_Locate_DevNodeW(PDEVINST devInst, DEVINSTID_W deviceId, ULONG flags) {
  if (devInst == nullptr || deviceId == nullptr) return CR_INVALID_POINTER;
  if (flags != CM_LOCATE_DEVNODE_NORMAL) return CR_INVALID_FLAG;
  std::optional<sim::DeviceNodeRecord> node = NodeOf(deviceId);
  if (!node) return CR_NO_SUCH_DEVNODE;
  std::lock_guard lock(HandlesLock());
  std::vector<std::u16string>& ids = Located();
  size_t at = 0;
  while (at < ids.size() && !SameId(ids[at], node->instanceId)) ++at;
  if (at == ids.size()) ids.push_back(node->instanceId);
  *devInst = static_cast<DEVINST>(at + 1);
  return CR_SUCCESS;
}

CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problemNumber, DEVINST devInst, ULONG flags) {
  if (status == nullptr || problemNumber == nullptr) return CR_INVALID_POINTER;
  if (flags != 0) return CR_INVALID_FLAG;
  sim::DeviceNodeRecord node;
  const CONFIGRET result = NodeOf(devInst, &node);
  if (result != CR_SUCCESS) return result;
  *status = (node.started ? DN_STARTED | DN_DRIVER_LOADED : 0) | (node.problem != 0 ? DN_HAS_PROBLEM : 0);
  *problemNumber = node.problem;
  return CR_SUCCESS;
}

CONFIGRET CM_Get_DevNode_PropertyW(DEVINST devInst, const DEVPROPKEY* propertyKey, DEVPROPTYPE* propertyType,
                                   PBYTE buffer, PULONG bufferSize, ULONG flags) {
  if (propertyKey == nullptr || propertyType == nullptr || bufferSize == nullptr) return CR_INVALID_POINTER;
  if (flags != 0) return CR_INVALID_FLAG;
  sim::DeviceNodeRecord node;
  const CONFIGRET result = NodeOf(devInst, &node);
  if (result != CR_SUCCESS) return result;
  const bool problemStatus = std::memcmp(&propertyKey->fmtid, &DEVPKEY_Device_ProblemStatus.fmtid, sizeof(GUID)) == 0 &&
                             propertyKey->pid == DEVPKEY_Device_ProblemStatus.pid;
  // Only the problem-status key is served, and only for a node that has a problem.
  if (!problemStatus || node.problem == 0) return CR_NO_SUCH_VALUE;
  *propertyType = DEVPROP_TYPE_NTSTATUS;
  const ULONG room = *bufferSize;
  *bufferSize = sizeof(LONG);
  if (buffer == nullptr || room < sizeof(LONG)) return CR_BUFFER_SMALL;
  std::memcpy(buffer, &node.problemStatus, sizeof(LONG));
  return CR_SUCCESS;
}
