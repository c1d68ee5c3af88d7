/*
 * Installs the product as its installer would: it copies the device library into the software
 * folder as Halvern.dll and Sarnel to its ASIO path, writes the driver key's values, then
 * registers Sarnel as an ASIO driver named kDriverName. Each step runs only after the ones before
 * it succeed, so a failure leaves the later steps undone and sets *error, which must not be null.
 */
#include "ProductInstall.h"

#include <HalvernInterface.h>
#include <ProductGuid.h>
#include <sim/Modules.h>
#include <windows.h>

#include "SarnelModule.h"

namespace asiohost {

namespace {

// In the build's own registry view, or the 32-bit one (KEY_WOW64_32KEY).
bool WriteDriverKey(const char16_t* name, const std::u16string& value, REGSAM view = 0) {
  HKEY key = nullptr;
  // The view flag is combined with KEY_ALL_ACCESS; a view of 0 keeps the process's own registry
  // view.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDriverRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  // The byte count includes the terminating null, as REG_SZ requires: a 5-character value writes
  // 12 bytes.
  bool written = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                DWORD((value.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
  RegCloseKey(key);
  return written;
}

}  // namespace

bool InstallProduct(const std::string& sarnelFile, const std::string& halvernFile, std::string* error) {
  const std::u16string halvernPath = std::u16string(kSoftwareFolder) + u"\\Halvern.dll";
  std::string reason;
  if (!sim::InstallModule(halvernFile, halvernPath, &reason))
    return *error = "cannot install " + halvernFile + " in the machine's folder: " + reason, false;
  if (!sim::InstallModule(sarnelFile, kSarnelPath, &reason))
    return *error = "cannot install " + sarnelFile + " in the machine's folder: " + reason, false;
  // DriverName goes only to the 32-bit view, while the other two values go to the build's own
  // view.
  if (!WriteDriverKey(kSoftwarePathValue, kSoftwareFolder) || !WriteDriverKey(kHalvernLibValue, u"Halvern.dll") ||
      !WriteDriverKey(u"DriverName", u"Vorlane", KEY_WOW64_32KEY))
    return *error = "cannot write the driver key", false;
  if (!RegisterDriver({kDriverName, kDriverName, CLSID_VorlaneAsio, kSarnelPath}))
    return *error = "cannot register the ASIO driver", false;
  return true;
}

}  // namespace asiohost
