/*
 * Scans the configuration manager's device IDs under the USB enumerator for nodes whose problem is
 * CM_PROB_FAILED_START, and builds one message per such node. The reason comes first from a string
 * value under the device's Device Parameters key. When there is none, the node's problem status
 * goes into the text in hex, and when that cannot be read either, the bare sentence stands.
 * DriverStartFailureText joins the lines for a one-line message.
 */
#include "DriverStartFailures.h"

#include <windows.h>

#include <DeviceValues.h>
#include <cfgmgr32.h>

#include <cstdio>

namespace audiostack {
namespace {

// Converts UTF-16 to UTF-8 in two calls, one for the size and one to fill; a failed size call
// gives an empty string.
std::string Narrow(const std::u16string& text) {
  if (text.empty()) return {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
  std::string narrow(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), bytes, nullptr,
                        nullptr);
  }
  return narrow;
}

// The reason in the device's hardware key, or empty.
std::u16string ReasonOf(const std::u16string& instanceId) {
  const std::u16string path = u"SYSTEM\\CurrentControlSet\\Enum\\" + instanceId + u"\\Device Parameters";
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  DWORD type = 0;
  DWORD bytes = 0;
  std::u16string reason;
  if (RegQueryValueExW(key, kDeviceValueStartFailure, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
      type == REG_SZ && bytes >= sizeof(WCHAR)) {
    reason.resize(bytes / sizeof(WCHAR));
    // A failed second read leaves no partial text; any terminating nulls the stored value carries
    // are trimmed afterwards.
    if (RegQueryValueExW(key, kDeviceValueStartFailure, nullptr, &type, reinterpret_cast<BYTE*>(reason.data()),
                         &bytes) != ERROR_SUCCESS) {
      reason.clear();
    }
    while (!reason.empty() && reason.back() == u'\0') reason.pop_back();
  }
  RegCloseKey(key);
  return reason;
}

}  // namespace

std::vector<std::string> DriverStartFailures() {
  std::vector<std::string> lines;
  ULONG length = 0;
  if (CM_Get_Device_ID_List_SizeW(&length, u"USB", CM_GETIDLIST_FILTER_ENUMERATOR) != CR_SUCCESS) return lines;
  std::u16string ids(length, u'\0');
  if (CM_Get_Device_ID_ListW(u"USB", ids.data(), length, CM_GETIDLIST_FILTER_ENUMERATOR) != CR_SUCCESS) return lines;
  // Walks the null-separated ID list: each step moves past the current ID's terminator, and the
  // loop stops at the empty string that closes the list.
  for (size_t at = 0; at < ids.size() && ids[at] != u'\0'; at = ids.find(u'\0', at) + 1) {
    std::u16string id(ids.c_str() + at);
    DEVINST node;
    ULONG status = 0, problem = 0;
    // A failed lookup, a node without a problem, or a node with a different problem skips the ID.
    if (CM_Locate_DevNodeW(&node, id.data(), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS ||
        CM_Get_DevNode_Status(&status, &problem, node, 0) != CR_SUCCESS || (status & DN_HAS_PROBLEM) == 0 ||
        problem != CM_PROB_FAILED_START) {
      continue;
    }
    const std::u16string reason = ReasonOf(id);
    if (!reason.empty()) {
      lines.push_back("the interface's driver did not start: " + Narrow(reason));
      continue;
    }
    LONG failure = 0;
    DEVPROPTYPE type;
    ULONG size = sizeof failure;
    // Stays as it is when the problem status property cannot be read.
    char text[80] = "the interface's driver did not start";
    if (CM_Get_DevNode_PropertyW(node, &DEVPKEY_Device_ProblemStatus, &type, reinterpret_cast<PBYTE>(&failure), &size,
                                 0) == CR_SUCCESS) {
      std::snprintf(text, sizeof text, "the interface's driver did not start (status 0x%08X)",
                    static_cast<unsigned>(failure));
    }
    lines.push_back(text);
  }
  return lines;
}

std::string DriverStartFailureText() {
  std::string text;
  // The separator goes only between lines: lines A and B give "A; B".
  for (const std::string& line : DriverStartFailures()) text += (text.empty() ? "" : "; ") + line;
  return text;
}

}  // namespace audiostack
