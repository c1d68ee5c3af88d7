// Sarnel as an ASIO host holds it: the module loaded by its Windows path with LoadLibraryW, its four
// exports found by name, and the driver made through the class factory of the product GUID, exactly as a
// host that found the driver in the registry does.
#pragma once

#include <iasiodrv.h>
#include <objbase.h>
#include <windows.h>

#include <string>

namespace asiohost {

// An ASIO driver as the registry lists it: HKEY_LOCAL_MACHINE\Software\ASIO\<name> holds "CLSID" (the class
// as text) and "Description"; the class's "InprocServer32" key holds the module's path.
struct InstalledDriver {
  std::u16string name;
  std::u16string description;
  CLSID clsid{};
  std::u16string modulePath;
};

// What an installer writes for a driver; false when the registry refuses it.
bool RegisterDriver(const InstalledDriver& driver);
// Reads the driver registered under `name`; false when any part is missing or malformed.
bool FindDriver(const std::u16string& name, InstalledDriver* driver);

class SarnelModule {
 public:
  // Loads the module; Loaded() tells whether that and finding the exports worked.
  explicit SarnelModule(const InstalledDriver& driver);
  // Unloads it: its process-wide state goes with it.
  ~SarnelModule();
  SarnelModule(const SarnelModule&) = delete;
  SarnelModule& operator=(const SarnelModule&) = delete;

  bool Loaded() const { return getClassObject != nullptr; }
  // The factory for the product GUID, CreateInstance for IID_IUnknown, then the product GUID queried for
  // IASIO. Null when any step fails.
  IASIO* CreateDriver() const;

  const CLSID clsid;

  HMODULE module = nullptr;
  LPFNGETCLASSOBJECT getClassObject = nullptr;
  LPFNCANUNLOADNOW canUnloadNow = nullptr;
  LPFNREGISTERSERVER registerServer = nullptr;
  LPFNREGISTERSERVER unregisterServer = nullptr;
};

}  // namespace asiohost
