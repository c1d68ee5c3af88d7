// What a host's machine holds for Sarnel to find its units: the Halvern stand-in installed where the driver
// key says, in scripted mode, listing units whose "LastPath" (written as the maker's software writes it)
// leads to a control filter's device path.
#pragma once

#include <string>

#include "HalvernTestSupport.h"

namespace asiotest {

class InstalledUnits {
 public:
  InstalledUnits() = default;
  ~InstalledUnits();
  InstalledUnits(const InstalledUnits&) = delete;
  InstalledUnits& operator=(const InstalledUnits&) = delete;

  // Installs and loads the library and names it in the driver key.
  void Install();
  // The library lists one more unit, after those listed so far; its "LastPath" is controlPath (none when
  // empty). Answers the unit's record.
  DeviceRecord List(const std::u16string& controlPath);

  test::ScriptedHalvern halvern;

 private:
  uint8_t next_ = 1;
};

}  // namespace asiotest
