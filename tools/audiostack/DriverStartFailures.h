// Why a unit's driver did not start, found where the operating system shows it to a user: the
// configuration manager's device nodes of the USB enumerator that carry CM_PROB_FAILED_START, with the
// driver's failure status, and the words the driver left in the device's hardware key.
#pragma once

#include <string>
#include <vector>

namespace audiostack {

// One line per unit whose start failed, in the order the system lists them: "the interface's driver did
// not start: <the driver's reason>", or "the interface's driver did not start (status 0xC0000182)" when
// it left none. Empty when no unit failed to start.
std::vector<std::string> DriverStartFailures();

// The lines joined with "; ", for a message that has room for one line.
std::string DriverStartFailureText();

}  // namespace audiostack
