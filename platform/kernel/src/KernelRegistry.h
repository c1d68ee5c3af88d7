// What the Zw* and Rtl* registry calls share: status translation, names from counted strings, and key
// creation with the kernel's rule that only the last name of a path is made.
#pragma once

#include <km/Registry.h>
#include <sim/RegistryStore.h>

#include <string>
#include <string_view>

namespace sim {

NTSTATUS StatusFromRegistry(RegStatus status);

// False for a malformed string (odd length, no buffer behind a length, length past the maximum).
bool ViewOf(PCUNICODE_STRING string, std::u16string_view& view);

// Opens or makes the key at `path` (relative to `parent`, or absolute when `parent` is 0). Unlike the
// store, the kernel makes only the last name: a missing parent is STATUS_OBJECT_NAME_NOT_FOUND.
NTSTATUS CreateKernelKey(RegHandle parent, std::u16string_view path, ACCESS_MASK access, RegHandle& key,
                         bool& created);

// What the PnP manager does for a device's own keys: makes the key at the absolute `path` with any
// missing parents, then opens a kernel handle to it (closed with ZwClose).
NTSTATUS OpenDeviceKey(std::u16string path, ACCESS_MASK access, PHANDLE key);

}  // namespace sim
