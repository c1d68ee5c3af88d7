// Sarnel as an ASIO host holds it (asiohost::SarnelModule), installed and registered at a Windows path of
// the machine.
#pragma once

#include <iasiodrv.h>
#include <objbase.h>
#include <windows.h>

#include <string>

#include "SarnelModule.h"

namespace asiotest {

constexpr const char16_t* kSarnelPath = u"C:\\Program Files\\Ostrand\\ASIO\\Sarnel.dll";

// Installs the built module at kSarnelPath and registers it as the installer does (once per process), then
// loads it as a host loads a registered driver.
struct SarnelLibrary : asiohost::SarnelModule {
  SarnelLibrary();
};

// Writes or removes the driver key's "DriverName" in one registry view (KEY_WOW64_32KEY or
// KEY_WOW64_64KEY).
void SetDriverName(const std::u16string* name, REGSAM view);

}  // namespace asiotest
