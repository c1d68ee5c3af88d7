/*
 * Serves the two configuration-manager calls for device interface lists from
 * sim::DeviceInterfaceList. The size call reports the list's length in WCHARs, counting the NUL
 * that ListOf appends. The list call copies exactly that many WCHARs. Each call builds the list
 * anew. Only present interfaces with no device id are served.
 */
#include <cfgmgr32.h>

#include <cstring>

#include "UserIo.h"

namespace {

// The list with its closing NUL, or CR_INVALID_FLAG / CR_INVALID_POINTER for a request this layer does
// not serve.
CONFIGRET ListOf(const GUID* interfaceClass, const WCHAR* deviceId, ULONG flags, std::u16string& list) {
  // Any other flag, or any device id at all, is refused before the class pointer is checked.
  if (flags != CM_GET_DEVICE_INTERFACE_LIST_PRESENT || deviceId != nullptr) return CR_INVALID_FLAG;
  if (interfaceClass == nullptr) return CR_INVALID_POINTER;
  list = sim::DeviceInterfaceList(*interfaceClass);
  list.push_back(u'\0');
  return CR_SUCCESS;
}

}  // namespace

CONFIGRET CM_Get_Device_Interface_List_SizeW(PULONG length, LPGUID interfaceClassGuid, DEVINSTID_W deviceId,
                                             ULONG flags) {
  if (length == nullptr) return CR_INVALID_POINTER;
  std::u16string list;
  CONFIGRET result = ListOf(interfaceClassGuid, deviceId, flags, list);
  if (result == CR_SUCCESS) *length = static_cast<ULONG>(list.size());
  return result;
}

CONFIGRET CM_Get_Device_Interface_ListW(LPGUID interfaceClassGuid, DEVINSTID_W deviceId, PZZWSTR buffer, ULONG length,
                                        ULONG flags) {
  if (buffer == nullptr) return CR_INVALID_POINTER;
  std::u16string list;
  CONFIGRET result = ListOf(interfaceClassGuid, deviceId, flags, list);
  if (result != CR_SUCCESS) return result;
  // length counts WCHARs, not bytes: a list of 10 units needs length 10 or more, or nothing is
  // written.
  if (list.size() > length) return CR_BUFFER_SMALL;
  std::memcpy(buffer, list.data(), list.size() * sizeof(WCHAR));
  return CR_SUCCESS;
}
