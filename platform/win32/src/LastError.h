// The thread's last error, and the Win32 errors of host failures.
#pragma once

#include <winbase.h>

namespace sim {

// The Win32 error for a host errno value (ENOENT: ERROR_FILE_NOT_FOUND ...); unknown values give
// ERROR_GEN_FAILURE.
DWORD Win32ErrorFromErrno(int error);

// Sets the last error and returns `result`, so failure paths read as one statement.
template <typename T>
T FailWith(DWORD error, T result) {
  SetLastError(error);
  return result;
}

}  // namespace sim
