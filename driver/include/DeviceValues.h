// The values the driver keeps in its device's hardware key (the "Device Parameters" key of the device's
// instance, which a user-mode program reads through the configuration manager's instance id). Included
// unchanged by user mode.
#pragma once

#include <winnt.h>

// REG_SZ: why the driver refused to start the device, in words for the user ("its output endpoint is
// serviced every 4 microframes; the driver needs a packet every microframe"). Present only while the last
// start was refused for a reason the driver could name.
inline constexpr WCHAR kDeviceValueStartFailure[] = u"StartFailure";
