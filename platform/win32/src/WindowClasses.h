// Window classes of user32 (RegisterClassW and friends) as the rest of the layer finds them.
#pragma once

#include "UserState.h"

namespace sim {

// By name (any case) or atom; null when not registered. Lock held.
WindowClass* FindClass(LPCWSTR name);
// A test refuses windows of the class (sim/UserFaults.h). Lock held.
bool WindowCreationRefused(LPCWSTR className);
// The common controls' classes ("msctls_progress32"), once.
void RegisterCommonControlClasses();

}  // namespace sim
