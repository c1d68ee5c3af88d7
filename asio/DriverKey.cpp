#include "DriverKey.h"

#include <cstdio>

#include "ProductGuid.h"

bool DriverKey::ReadString(const char* subKey, const char* name, REGSAM view, char (&value)[kValueBytes]) {
  value[0] = 0;
  char path[kValueBytes];
  int length = std::snprintf(path, sizeof path, "Software\\Ostrand\\Audio\\Drivers\\%s%s%s", kProductGuidText,
                             subKey != nullptr ? "\\" : "", subKey != nullptr ? subKey : "");
  if (length < 0 || size_t(length) >= sizeof path) return false;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = sizeof value;
  LSTATUS status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  bool text = type == REG_SZ || type == REG_EXPAND_SZ;
  // The stored data may or may not end in its terminator; either way it must fit with one.
  bool terminated = size > 0 && value[size - 1] == 0;
  if (status != ERROR_SUCCESS || !text || (!terminated && size >= sizeof value)) {
    value[0] = 0;
    return false;
  }
  if (!terminated) value[size] = 0;
  return true;
}
