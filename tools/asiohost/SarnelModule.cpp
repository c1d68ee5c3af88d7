/*
 * Reads and writes the registry entries that list an ASIO driver, and loads a driver module the
 * way a host does. RegisterDriver and FindDriver share one key layout under HKEY_LOCAL_MACHINE:
 * the CLSID as braced text under Software\ASIO\<name>, and the module path as the default value of
 * the class's InprocServer32 key. SarnelModule loads the module from that path and resolves its
 * exports, and CreateDriver builds the driver through the module's class factory.
 */
#include "SarnelModule.h"

#include <cstdio>

namespace asiohost {

namespace {

std::u16string ClsidText(const CLSID& id) {
  // 40 bytes hold the 38 characters of a braced GUID plus the terminating null.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(id.Data1),
                unsigned(id.Data2), unsigned(id.Data3), id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3],
                id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  // Each ASCII char widens to one char16_t, and taking exactly 38 leaves the null out.
  return std::u16string(text, text + 38);
}

bool ParseClsid(const std::u16string& text, CLSID* id) {
  // Only the 38-character braced form is accepted.
  if (text.size() != 38) return false;
  std::string narrow(text.begin(), text.end());
  unsigned parts[11];
  char close = 0;
  // All twelve conversions must succeed, and the %c after the last hex field must read the closing
  // brace.
  if (std::sscanf(narrow.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%c", &parts[0], &parts[1], &parts[2], &parts[3],
                  &parts[4], &parts[5], &parts[6], &parts[7], &parts[8], &parts[9], &parts[10], &close) != 12 ||
      close != '}')
    return false;
  id->Data1 = parts[0];
  id->Data2 = static_cast<uint16_t>(parts[1]);
  id->Data3 = static_cast<uint16_t>(parts[2]);
  for (int i = 0; i < 8; ++i) id->Data4[i] = static_cast<uint8_t>(parts[3 + i]);
  return true;
}

bool WriteText(const std::u16string& keyPath, const char16_t* name, const std::u16string& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  bool written = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                DWORD((value.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
  RegCloseKey(key);
  return written;
}

bool ReadText(const std::u16string& keyPath, const char16_t* name, std::u16string* value) {
  HKEY key = nullptr;
  // Lookup needs only query access.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  char16_t text[MAX_PATH + 1] = {};
  DWORD bytes = MAX_PATH * sizeof(char16_t);
  DWORD type = 0;
  LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
  RegCloseKey(key);
  // A missing value, or one of another type such as REG_EXPAND_SZ, counts as absent.
  if (status != ERROR_SUCCESS || type != REG_SZ) return false;
  *value = text;  // the buffer holds one character more than was read, so the text ends
  return true;
}

const std::u16string kAsioKey = u"Software\\ASIO\\";
const std::u16string kClassesKey = u"Software\\Classes\\CLSID\\";

}  // namespace

bool RegisterDriver(const InstalledDriver& driver) {
  std::u16string clsid = ClsidText(driver.clsid);
  // Writes stop at the first failure, so a false result can leave the ASIO key written without its
  // class entry; the empty value name writes the key's default value.
  return WriteText(kAsioKey + driver.name, u"CLSID", clsid) &&
         WriteText(kAsioKey + driver.name, u"Description", driver.description) &&
         WriteText(kClassesKey + clsid + u"\\InprocServer32", u"", driver.modulePath);
}

bool FindDriver(const std::u16string& name, InstalledDriver* driver) {
  std::u16string clsid;
  if (!ReadText(kAsioKey + name, u"CLSID", &clsid) || !ParseClsid(clsid, &driver->clsid)) return false;
  driver->name = name;
  // A missing description is not an error; it leaves driver->description as it was.
  ReadText(kAsioKey + name, u"Description", &driver->description);
  // The class key is built from the registry text as stored, not re-formatted from the parsed
  // GUID.
  return ReadText(kClassesKey + clsid + u"\\InprocServer32", u"", &driver->modulePath);
}

SarnelModule::SarnelModule(const InstalledDriver& driver) : clsid(driver.clsid) {
  module = LoadLibraryW(driver.modulePath.c_str());
  // If the load fails, every export pointer stays null, so Loaded() is false.
  if (module == nullptr) return;
  getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
  canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
  registerServer = reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(module, "DllRegisterServer"));
  unregisterServer = reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(module, "DllUnregisterServer"));
  // Loaded() tests only getClassObject, so clearing it marks the module unusable when any other
  // export is missing; the module itself stays loaded until the destructor.
  if (canUnloadNow == nullptr || registerServer == nullptr || unregisterServer == nullptr) getClassObject = nullptr;
}

SarnelModule::~SarnelModule() {
  if (module != nullptr) FreeLibrary(module);
}

IASIO* SarnelModule::CreateDriver() const {
  if (!Loaded()) return nullptr;
  IClassFactory* factory = nullptr;
  // Anything other than S_OK, other success codes included, counts as failure.
  if (getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) return nullptr;
  IUnknown* unknown = nullptr;
  HRESULT created = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown));
  // The factory is released before the result is checked, so it is freed on both paths.
  factory->Release();
  if (created != S_OK) return nullptr;
  IASIO* driver = nullptr;
  // The class GUID is passed as the interface ID; the caller owns the reference this returns,
  // while the IUnknown reference is released here.
  HRESULT queried = unknown->QueryInterface(clsid, reinterpret_cast<void**>(&driver));
  unknown->Release();
  return queried == S_OK ? driver : nullptr;
}

}  // namespace asiohost
