// The driver's registry key, HKEY_LOCAL_MACHINE\Software\Ostrand\Audio\Drivers\{product GUID}, where the
// installer writes the values Sarnel reads: "DriverName", "SoftwarePath", "HalvernLib", "ControlPanelApp",
// and each unit's "LastPath" below it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

class DriverKey {
 public:
  // Values are read into buffers of this size; key paths are built in buffers of this many characters.
  static constexpr size_t kValueBytes = MAX_PATH;

  // Reads a text value of the key, or of `subKey` below it (null for the key itself), as UTF-8 in the
  // given registry view (KEY_WOW64_32KEY, or 0 for the build's own). False, with `value` empty, when the
  // key or value is missing, is not text, or does not fit with its terminator.
  static bool ReadString(const char* subKey, const char* name, REGSAM view, char (&value)[kValueBytes]);

  // A unit's control-filter path: "LastPath" under "<first 16 record bytes>\Instances\<last 16>", each
  // half as 32 upper-case hexadecimal digits (32-bit view).
  static bool ReadLastPath(const uint8_t (&record)[32], char (&path)[kValueBytes]);

  // "SoftwarePath" + "\" + `fileValue` ("HalvernLib" in the build's own view, "ControlPanelApp" in the 32-bit
  // view), computed once per process; null while either value is missing (a later call tries again).
  static const char* HalvernLibraryPath();
  static const char* ControlPanelPath();
};
