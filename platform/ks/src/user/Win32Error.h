// The Win32 error user mode reports for a kernel status, as the system's own conversion gives it.
#pragma once

#include <winnt.h>

namespace ks::user {

DWORD Win32ErrorOf(NTSTATUS status);

}  // namespace ks::user
