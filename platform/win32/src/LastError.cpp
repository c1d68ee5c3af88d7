/*
 * Keeps a per-thread last-error value behind GetLastError and SetLastError, and turns host errno
 * values into Win32 error codes for failure paths to report.
 */
#include "LastError.h"

#include <windows.h>

#include <cerrno>

namespace {
// thread_local, so each thread sees only the errors its own calls set; a new thread starts at
// ERROR_SUCCESS.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}  // namespace

namespace sim {

// Several errno values fold into one code: EACCES, EPERM, EISDIR and EROFS all give
// ERROR_ACCESS_DENIED, and EMFILE and ENFILE both give ERROR_TOO_MANY_OPEN_FILES.
DWORD Win32ErrorFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC: return ERROR_DISK_FULL;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace sim

DWORD GetLastError(void) { return t_lastError; }

void SetLastError(DWORD error) { t_lastError = error; }
