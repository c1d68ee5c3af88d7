/*
 * Loads the built Sarnel module as an ASIO host would, and writes the registry value that names
 * the driver. The constructor installs the module once per process, loads it from kSarnelPath and
 * looks up the four COM exports. CreateDriver goes through the class factory, and the destructor
 * frees the module. SetDriverName creates the drivers key if needed, then writes or deletes the
 * product's subkey in the registry view it is given.
 */
#include "SarnelHost.h"

#include <sim/Modules.h>
#include <sim/Fatal.h>

#include "ProductGuid.h"

namespace asiotest {

SarnelLibrary::SarnelLibrary() {
  // The function-local static runs the install only once per process, however many libraries are
  // constructed. A failed install therefore stays failed for every later construction.
  static const bool installed = sim::InstallModule(SARNEL_FILE, kSarnelPath);
  if (!installed) sim::Fatal("SarnelLibrary: %s cannot be installed", SARNEL_FILE);
  module = LoadLibraryW(kSarnelPath);
  if (module == nullptr) sim::Fatal("SarnelLibrary: LoadLibraryW failed with %lu", (unsigned long)GetLastError());
  getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
  canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
  registerServer = reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(module, "DllRegisterServer"));
  unregisterServer = reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(module, "DllUnregisterServer"));
}

SarnelLibrary::~SarnelLibrary() { FreeLibrary(module); }

IASIO* SarnelLibrary::CreateDriver() {
  IClassFactory* factory = nullptr;
  if (getClassObject(CLSID_VorlaneAsio, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) return nullptr;
  IUnknown* unknown = nullptr;
  HRESULT created = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown));
  // The factory is released whether or not CreateInstance succeeded.
  factory->Release();
  if (created != S_OK) return nullptr;
  IASIO* driver = nullptr;
  HRESULT queried = unknown->QueryInterface(CLSID_VorlaneAsio, reinterpret_cast<void**>(&driver));
  unknown->Release();
  return queried == S_OK ? driver : nullptr;
}

void SetDriverName(const std::u16string* name, REGSAM view) {
  HKEY drivers;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Ostrand\\Audio\\Drivers", 0, nullptr, 0, KEY_ALL_ACCESS | view,
                      nullptr, &drivers, nullptr) != ERROR_SUCCESS)
    sim::Fatal("SetDriverName: the drivers key cannot be made");
  constexpr const char16_t* kProduct = u"{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}";
  if (name == nullptr) {
    RegDeleteKeyW(drivers, kProduct);
  } else {
    HKEY key;
    RegCreateKeyExW(drivers, kProduct, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr);
    // The byte count includes the terminator, at two bytes per UTF-16 unit. A five-character name
    // therefore writes 12 bytes.
    RegSetValueExW(key, u"DriverName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name->c_str()),
                   DWORD((name->size() + 1) * 2));
    RegCloseKey(key);
  }
  RegCloseKey(drivers);
}

}  // namespace asiotest
