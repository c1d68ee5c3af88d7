// The user-mode pin creation call: a create relative to the filter's handle whose name carries the connect
// record and its format, as the KS create path expects them.
#include <ks.h>

#include <km/UserIo.h>
#include <sim/Win32Process.h>
#include <winerror.h>

#include <cstring>
#include <string>

DWORD KsCreatePin(HANDLE FilterHandle, PKSPIN_CONNECT Connect, ACCESS_MASK DesiredAccess, PHANDLE ConnectionHandle) {
  if (!Connect || !ConnectionHandle) return ERROR_INVALID_PARAMETER;
  KSDATAFORMAT format;
  std::memcpy(&format, Connect + 1, sizeof(format));
  if (format.FormatSize < sizeof(KSDATAFORMAT)) return ERROR_INVALID_PARAMETER;
  // The name holds whole WCHARs: an odd record length gets a zero byte.
  size_t recordBytes = sizeof(KSPIN_CONNECT) + format.FormatSize;
  std::u16string name = KSSTRING_Pin;
  name += u'\\';
  size_t offset = name.size();
  name.resize(offset + (recordBytes + 1) / sizeof(char16_t), 0);
  std::memcpy(name.data() + offset, Connect, recordBytes);
  kernel::UserCaller caller{sim::IsThirtyTwoBitProcess()};
  return kernel::Win32ErrorOf(kernel::UserCreateFile(name, FilterHandle, DesiredAccess, 0, caller, ConnectionHandle));
}
