/*
 * Installs and registers the built Sarnel module, then loads it as a host would. Also writes or
 * removes the driver key's DriverName in a chosen registry view. SarnelLibrary's constructor looks
 * up the registered driver through Installed before the base module loads it.
 */
#include "SarnelHost.h"

#include <sim/Modules.h>
#include <sim/Fatal.h>

#include "ProductGuid.h"

namespace asiotest {

namespace {

asiohost::InstalledDriver Installed() {
  // Because this is a function-local static, install and registration run once per process. Every
  // later call reuses that result and still stops on failure.
  static const bool installed = sim::InstallModule(SARNEL_FILE, kSarnelPath) &&
                                asiohost::RegisterDriver({u"Vorlane ASIO", u"Vorlane ASIO", CLSID_VorlaneAsio, kSarnelPath});
  if (!installed) sim::Fatal("SarnelLibrary: %s cannot be installed", SARNEL_FILE);
  asiohost::InstalledDriver driver;
  if (!asiohost::FindDriver(u"Vorlane ASIO", &driver)) sim::Fatal("SarnelLibrary: the registered driver is not found");
  return driver;
}

}  // namespace

SarnelLibrary::SarnelLibrary() : asiohost::SarnelModule(Installed()) {
  if (!Loaded()) sim::Fatal("SarnelLibrary: the module does not load with its four exports");
}

void SetDriverName(const std::u16string* name, REGSAM view) {
  HKEY drivers;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Ostrand\\Audio\\Drivers", 0, nullptr, 0, KEY_ALL_ACCESS | view,
                      nullptr, &drivers, nullptr) != ERROR_SUCCESS)
    sim::Fatal("SetDriverName: the drivers key cannot be made");
  constexpr const char16_t* kProduct = u"{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}";
  if (name == nullptr) {
    // A null name removes the product's sub-key and everything under it, rather than only the
    // value.
    RegDeleteKeyW(drivers, kProduct);
  } else {
    HKEY key;
    RegCreateKeyExW(drivers, kProduct, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr);
    // The byte count includes the terminator, so "Ab" gives (2 + 1) * 2 = 6 bytes.
    RegSetValueExW(key, u"DriverName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name->c_str()),
                   DWORD((name->size() + 1) * 2));
    RegCloseKey(key);
  }
  RegCloseKey(drivers);
}

}  // namespace asiotest
