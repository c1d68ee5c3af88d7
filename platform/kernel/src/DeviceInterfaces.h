// The device interfaces of the machine's device nodes (IoRegisterDeviceInterface and friends in km/Pnp.h).
#pragma once

#include <km/PnpManager.h>

#include <string_view>

namespace kernel {

// The enabled interface a user-mode path starts with: its node, its reference string and how many
// characters of the path (after the "\\?\" prefix) its name takes. False when no enabled interface matches.
bool FindEnabledInterface(std::u16string_view pathAfterPrefix, DeviceNode*& node, std::u16string& reference,
                          size_t& nameLength);

// Removal turns a node's interfaces off; a node that goes forgets them.
void DisableDeviceInterfaces(DeviceNode* node);
void ForgetDeviceInterfaces(DeviceNode* node);

}  // namespace kernel
