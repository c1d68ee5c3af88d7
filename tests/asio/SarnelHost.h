// Sarnel as an ASIO host holds it: installed at a Windows path of the machine, loaded with LoadLibraryW,
// its exports found by name and the driver made through the class factory of the product GUID.
#pragma once

#include <iasiodrv.h>
#include <objbase.h>
#include <windows.h>

#include <string>

namespace asiotest {

constexpr const char16_t* kSarnelPath = u"C:\\Program Files\\Ostrand\\ASIO\\Sarnel.dll";

struct SarnelLibrary {
  // Installs the built module at kSarnelPath (once per process) and loads it.
  SarnelLibrary();
  // Unloads it: its process-wide state goes with it.
  ~SarnelLibrary();
  SarnelLibrary(const SarnelLibrary&) = delete;
  SarnelLibrary& operator=(const SarnelLibrary&) = delete;

  // The driver as a host makes it: the factory for the product GUID, CreateInstance for IID_IUnknown,
  // then the product GUID queried for IASIO. Null when any step fails.
  IASIO* CreateDriver();

  HMODULE module = nullptr;
  LPFNGETCLASSOBJECT getClassObject = nullptr;
  LPFNCANUNLOADNOW canUnloadNow = nullptr;
  LPFNREGISTERSERVER registerServer = nullptr;
  LPFNREGISTERSERVER unregisterServer = nullptr;
};

// Writes or removes the driver key's "DriverName" in one registry view (KEY_WOW64_32KEY or
// KEY_WOW64_64KEY).
void SetDriverName(const std::u16string* name, REGSAM view);

}  // namespace asiotest
