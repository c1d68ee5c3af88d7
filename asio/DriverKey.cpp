/*
 * Reads text values from the driver's registry key and builds installed-file paths from them.
 * ReadString is the one place that opens the key. ReadLastPath turns a 32-byte record into a
 * sub-key for it. The two path getters each keep one cached join of folder and file behind a
 * mutex.
 */
#include "DriverKey.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "ProductGuid.h"

bool DriverKey::ReadString(const char* subKey, const char* name, REGSAM view, char (&value)[kValueBytes]) {
  value[0] = 0;
  char path[kValueBytes];
  int length = std::snprintf(path, sizeof path, "Software\\Ostrand\\Audio\\Drivers\\%s%s%s", kProductGuidText,
                             subKey != nullptr ? "\\" : "", subKey != nullptr ? subKey : "");
  // A negative answer, or one of 260 or more, means the path was cut short, so nothing is opened.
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
  // Data that does not fit makes the query fail. Unterminated data of 260 bytes fits but leaves no
  // room for a terminator; unterminated "abc" (size 3) gets value[3] = 0.
  if (status != ERROR_SUCCESS || !text || (!terminated && size >= sizeof value)) {
    value[0] = 0;
    return false;
  }
  if (!terminated) value[size] = 0;
  return true;
}

bool DriverKey::ReadLastPath(const uint8_t (&record)[32], char (&path)[kValueBytes]) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  char subKey[32 + sizeof "\\Instances\\" + 32];
  char* out = subKey;
  for (int i = 0; i < 32; ++i) {
    // snprintf writes the 11 characters and a terminator and answers 11, so the next digit
    // overwrites the terminator. The 64 digits, 11 separator characters and the final 0 fill the
    // 76 characters exactly.
    if (i == 16) out += std::snprintf(out, 12, "\\Instances\\");
    *out++ = kDigits[record[i] >> 4];
    *out++ = kDigits[record[i] & 0xF];
  }
  *out = 0;
  return ReadString(subKey, "LastPath", KEY_WOW64_32KEY, path);
}

namespace {

// The folder and a file of the installation, joined once per process into a 261-byte buffer.
class InstalledFile {
 public:
  InstalledFile(const char* fileValue, REGSAM view) : fileValue_(fileValue), view_(view) {}

  const char* Path() {
    std::lock_guard<std::mutex> guard(lock_);
    // A non-empty path means an earlier call succeeded; a failure leaves it empty, so the next
    // call reads the registry again.
    if (path_[0] != 0) return path_;
    char folder[DriverKey::kValueBytes];
    char file[DriverKey::kValueBytes];
    if (!DriverKey::ReadString(nullptr, "SoftwarePath", view_, folder) ||
        !DriverKey::ReadString(nullptr, fileValue_, view_, file))
      return nullptr;
    int length = std::snprintf(path_, sizeof path_, "%s\\%s", folder, file);
    if (length < 0 || size_t(length) >= sizeof path_) {
      path_[0] = 0;
      return nullptr;
    }
    return path_;
  }

 private:
  const char* const fileValue_;
  const REGSAM view_;
  std::mutex lock_;
  char path_[DriverKey::kValueBytes + 1] = {};
};

}  // namespace

const char* DriverKey::HalvernLibraryPath() {
  static InstalledFile library("HalvernLib", 0);
  return library.Path();
}

const char* DriverKey::ControlPanelPath() {
  static InstalledFile panel("ControlPanelApp", KEY_WOW64_32KEY);
  return panel.Path();
}
