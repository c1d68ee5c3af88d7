// Window classes of user32 (RegisterClassW and friends) as the rest of the layer finds them.
#pragma once

#include "UserState.h"

namespace sim {

// By name (any case) or atom; null when not registered. Lock held.
WindowClass* FindClass(LPCWSTR name);
// The common controls' classes ("msctls_progress32"), once.
void RegisterCommonControlClasses();

}  // namespace sim
